<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>控制 HB 失败,请重试!</source>
        <translation>Failed to control HB, please try again!</translation>
    </message>
    <message>
        <source>控制 HX2 失败,请重试!</source>
        <translation>Failed to control HX2, please try again!</translation>
    </message>
    <message>
        <source>控制 HX3 失败,请重试!</source>
        <translation>Failed to control HX3, please try again!</translation>
    </message>
    <message>
        <source>控制 H264 失败,请重试!</source>
        <translation>Failed to control H264, please try again!</translation>
    </message>
    <message>
        <source>控制 %1 失败,请重试!</source>
        <translation>Control %1 failed, please try again!</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>Activate</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>解码成功</source>
        <translation>Succeed to decode</translation>
    </message>
    <message>
        <source>解码失败%1,请重试!</source>
        <translation>Failed to decode %1, please try again!</translation>
    </message>
    <message>
        <source>停止录制失败,请重试.</source>
        <translation>Failed to stop recording, please try again.</translation>
    </message>
    <message>
        <source>录制完成,是否现在查看 [%1]</source>
        <translation>Recording completed, view it now?[%1]</translation>
    </message>
</context>
<context>
    <name>setui</name>
    <message>
        <source>请输入地址 :</source>
        <translation>Please enter the address :</translation>
    </message>
    <message>
        <source>流 ID :</source>
        <translation>Stream ID :</translation>
    </message>
    <message>
        <source>请输入端口 :</source>
        <translation>Please enter the port :</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭解码</source>
        <translation>Close decoding</translation>
    </message>
    <message>
        <source>开启解码</source>
        <translation>Activate decoding</translation>
    </message>
    <message>
        <source>关闭直播</source>
        <translation>Close live streaming</translation>
    </message>
    <message>
        <source>开启直播</source>
        <translation>Activate live streaming</translation>
    </message>
    <message>
        <source>请输入正确的url</source>
        <translation>Please enter the correct url</translation>
    </message>
    <message>
        <source>请输入正确的端口号</source>
        <translation>Please enter the correct port number</translation>
    </message>
    <message>
        <source>请选择您要解码的源</source>
        <translation>Please select the source you want to decode</translation>
    </message>
</context>
</TS>
