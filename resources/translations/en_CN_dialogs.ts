<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Inputui</name>
    <message>
        <source>请输入</source>
        <translation>Please enter</translation>
    </message>
</context>
<context>
    <name>messageBox</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>确定并保留配置</source>
        <translation>Confirm and save the configuration</translation>
    </message>
    <message>
        <source>Esc</source>
        <extracomment>Key name: keep it as it is</extracomment>
        <translation>Esc</translation>
    </message>
    <message>
        <source>Return</source>
        <extracomment>Key name: keep it as it is</extracomment>
        <translation>Return</translation>
    </message>
</context>
<context>
    <name>operatelog_Threads</name>
    <message>
        <source>线程数</source>
        <translation>Number of threads</translation>
    </message>
</context>
</TS>
