<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>Corvane</name>
    <message>
        <source>电脑IP地址:</source>
        <translation>PC Ip Address:</translation>
    </message>
    <message>
        <source>192.168.1.1</source>
        <translation>192.168.1.1</translation>
    </message>
    <message>
        <source>更新固件</source>
        <translation>Firmware Upgrade</translation>
    </message>
    <message>
        <source>获取文件md5值</source>
        <translation>Retrieve the MD5 value of the file</translation>
    </message>
    <message>
        <source>MD5</source>
        <translation>MD5</translation>
    </message>
    <message>
        <source>语言选择</source>
        <translation>Language Selection</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>设备列表</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Device Refresh</translation>
    </message>
    <message>
        <source>设备信息:</source>
        <translation>Device Information:</translation>
    </message>
    <message>
        <source>监控区域:</source>
        <translation>Monitoring Area:</translation>
    </message>
    <message>
        <source>展开配置区域</source>
        <translation>Unfold the Configuration area</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>已完成%p%</source>
        <translation>Completed%p%</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>存储区域:</source>
        <translation>Storage Area:</translation>
    </message>
    <message>
        <source>配置区域:</source>
        <translation>Configuration Area :</translation>
    </message>
    <message>
        <source>折叠配置区域</source>
        <translation>Fold Configuration Area</translation>
    </message>
    <message>
        <source>NDI流名称 :</source>
        <translation>NDI Stream Name:</translation>
    </message>
    <message>
        <source>NDI HX编码质量 :</source>
        <translation>NDI HX Encoding Quality:</translation>
    </message>
    <message>
        <source>很高</source>
        <translation>Very High</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Middle</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>很低</source>
        <translation>Very Low</translation>
    </message>
    <message>
        <source>画质级别 :</source>
        <translation>Image Quality Level:</translation>
    </message>
    <message>
        <source>码率控制 :</source>
        <translation>Rate Control:</translation>
    </message>
    <message>
        <source>Gop长度 (0~200) :</source>
        <translation>Gop Length(0~200) :</translation>
    </message>
    <message>
        <source>比特率 (0~120) Mbps :</source>
        <translation>Bit Rate (0~120)Mbps :</translation>
    </message>
    <message>
        <source>DHCP :</source>
        <translation>DHCP :</translation>
    </message>
    <message>
        <source>静态IP地址 :</source>
        <translation>Static IP Address :</translation>
    </message>
    <message>
        <source>静态子网掩码 :</source>
        <translation>Static Subnet Mask :</translation>
    </message>
    <message>
        <source>NTP服务器地址 :</source>
        <translation>NTP Server Address :</translation>
    </message>
    <message>
        <source>Color颜色模式</source>
        <translation>Color Precision</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>控制区域:</source>
        <translation>Control Area:</translation>
    </message>
    <message>
        <source>NDI | HB :</source>
        <translation>NDI| HB :</translation>
    </message>
    <message>
        <source>NDI | HX2 :</source>
        <translation>NDI | HX2 :</translation>
    </message>
    <message>
        <source>NDI | HX3 :</source>
        <translation>NDI | HX3 :</translation>
    </message>
    <message>
        <source>HX 编码类型 :</source>
        <translation>HX Encoding Type :</translation>
    </message>
    <message>
        <source>SDI音量 (0~32)</source>
        <translation>SDI Volume (0~32)</translation>
    </message>
    <message>
        <source>嵌入音量 (0~32)</source>
        <translation>Embedded Volume (0~32)</translation>
    </message>
    <message>
        <source>嵌入音量延时(0~341)ms</source>
        <translation>Embedded Volume Delay(0~341)ms</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>开始推流</source>
        <translation>Start Streaming</translation>
    </message>
    <message>
        <source>解码控制</source>
        <translation>Decoding control</translation>
    </message>
    <message>
        <source>直播服务控制</source>
        <translation>Live Sever Control</translation>
    </message>
    <message>
        <source>正在对MIREL升级固件,请勿关闭软件.</source>
        <translation>Firmware is upgrading,please do not shut down the software.</translation>
    </message>
</context>
</TS>
