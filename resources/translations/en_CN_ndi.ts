<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>NDI 源 (%1)</source>
        <translation>NDI sources (%1)</translation>
    </message>
    <message>
        <source>NDI 源 (%1, %2 条提示)</source>
        <translation>NDI sources (%1, %2 marked)</translation>
    </message>
    <message>
        <source>网络上已有源使用此 NDI 名称: %1</source>
        <translation>A source on the network already uses this NDI name: %1</translation>
    </message>
</context>
<context>
    <name>NdiRules</name>
    <message>
        <source>%1 个源使用同一名称,接收端会随机选择其中一个</source>
        <translation>%1 sources announce the same name; receivers pick one of them at random</translation>
    </message>
    <message>
        <source>NDI 输出已开启,但网络上没有它的源“%1”</source>
        <translation>NDI output is on, but its source "%1" is not announced on the network</translation>
    </message>
    <message>
        <source>设备 %1 在列表中离线,它的源可能已失效</source>
        <translation>Device %1 is offline in the list; its source may be stale</translation>
    </message>
</context>
<context>
    <name>NdiSourceModel</name>
    <message>
        <source>未通告</source>
        <translation>not announced</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>主机</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>出现时间</source>
        <translation>Appeared</translation>
    </message>
    <message>
        <source>MIREL 设备</source>
        <translation>MIREL device</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Marks</translation>
    </message>
</context>
<context>
    <name>NdiView</name>
    <message>
        <source>NDI 源</source>
        <translation>NDI sources</translation>
    </message>
    <message>
        <source>筛选 (名称、主机、地址、设备、提示)</source>
        <translation>Filter (name, host, address, device, marks)</translation>
    </message>
    <message>
        <source>没有 mDNS 服务响应,看不到 NDI 源: 请安装并启动 avahi-daemon</source>
        <translation>No mDNS daemon answers, so no NDI source can be seen: install and start avahi-daemon</translation>
    </message>
    <message>
        <source>%1 个源, %2 条提示, 显示 %3 行</source>
        <translation>%1 sources, %2 marked, %3 rows shown</translation>
    </message>
</context>
</TS>
