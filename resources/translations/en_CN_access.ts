<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>开启直播服务成功</source>
        <translation>Succeed to start live streaming service</translation>
    </message>
    <message>
        <source>开启直播服务失败</source>
        <translation>Failed to activate live streaming service</translation>
    </message>
    <message>
        <source>关闭直播服务成功</source>
        <translation>Succeed to close live streaming service</translation>
    </message>
</context>
</TS>
