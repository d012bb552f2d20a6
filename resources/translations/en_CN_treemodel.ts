<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>TreeModel</name>
    <message>
        <location filename="../../ui/treemodel.cpp" line="117"/>
        <source>重启设备</source>
        <translation>Restart the device</translation>
    </message>
    <message>
        <location filename="../../ui/treemodel.cpp" line="119"/>
        <source>发现新固件可升级</source>
        <translation>New firmware available to upgrade</translation>
    </message>
    <message>
        <location filename="../../ui/treemodel.cpp" line="125"/>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <location filename="../../ui/treemodel.cpp" line="127"/>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
</context>
</TS>
