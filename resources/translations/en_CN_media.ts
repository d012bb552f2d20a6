<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>请您在存储区域中选择要播放的内容!</source>
        <translation>Please select the content you want to play in the storage area!</translation>
    </message>
    <message>
        <source>已经是最后一个了</source>
        <translation>It&apos;s the last one</translation>
    </message>
    <message>
        <source>已经第一个了</source>
        <translation>It&apos;s the first one</translation>
    </message>
    <message>
        <source>播放地址%1异常!</source>
        <translation>The playback address %1 is abnormal!</translation>
    </message>
    <message>
        <source>请您选择保存的位置</source>
        <translation>Please choose a save location</translation>
    </message>
    <message>
        <source>选择目录</source>
        <translation>Select Directory</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认要删除这些录制文件吗?</source>
        <translation>Are you sure you want to delete these recording file?</translation>
    </message>
</context>
<context>
    <name>Item</name>
    <message>
        <source>下载失败,请重试: %1</source>
        <translation>Download failed, please try again: %1</translation>
    </message>
    <message>
        <source>下载完成,是否前往文件所在文件夹?</source>
        <translation>Download completed, proceed to the folder where the file is located?</translation>
    </message>
    <message>
        <source>前往</source>
        <translation>Proceed to</translation>
    </message>
    <message>
        <source>否</source>
        <translation>Nope</translation>
    </message>
    <message>
        <source>文件[%1]删除错误,请重试</source>
        <translation>File[%1] deletion error, please try again</translation>
    </message>
</context>
<context>
    <name>ListWidget</name>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delect</translation>
    </message>
</context>
<context>
    <name>FFmpegWidget</name>
    <message>
        <source>播放本地文件</source>
        <translation>Playing Local Files</translation>
    </message>
    <message>
        <source>网络拉流地址</source>
        <translation>Network streaming address</translation>
    </message>
    <message>
        <source>选择视频文件</source>
        <translation>Select Video File</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>视频文件 (%1)</source>
        <translation>Video files (%1)</translation>
    </message>
    <message>
        <source>请输入拉流的网络地址.</source>
        <translation>Please enter the network address of the stream.</translation>
    </message>
</context>
</TS>
