<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>硬件版本</source>
        <translation>Hardware version</translation>
    </message>
    <message>
        <source>NDI SDK版本</source>
        <translation>NDI SDK version</translation>
    </message>
    <message>
        <source>剩余磁盘空间</source>
        <translation>Remaining disk space</translation>
    </message>
    <message>
        <source>MAC地址</source>
        <translation>MAC Address</translation>
    </message>
    <message>
        <source>请您在设备列表中选择要操作的设备!</source>
        <translation>Please select the device need to be operated in the device list!</translation>
    </message>
    <message>
        <source>DHCP已关闭,请输入有效的静态IP地址和子网掩码.</source>
        <translation>DHCP is off: please enter a valid static IP address and subnet mask.</translation>
    </message>
    <message>
        <source>设置参数部分失败,请检查MIREL网络状态后重试.</source>
        <translation>Failed to set some parameters. Please check the MIREL network status and try again.</translation>
    </message>
    <message>
        <source>设置参数成功.</source>
        <translation>Parameters configurated successfully.</translation>
    </message>
    <message>
        <source>设置成功,正在重启MIREL软件.</source>
        <translation>Settings succeed, Mirel software is restarting.</translation>
    </message>
    <message>
        <source>设置成功,正在重启MIREL设备.</source>
        <translation>Settings succeed, Mirel device is restarting.</translation>
    </message>
    <message>
        <source>尝试重新连接 </source>
        <translation>Attempting to reconnect </translation>
    </message>
</context>
</TS>
