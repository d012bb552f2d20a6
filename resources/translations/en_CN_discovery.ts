<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>确认要重启MIREL设备吗? </source>
        <translation>Are you sure you want to restart the MIREL device? </translation>
    </message>
</context>
</TS>
