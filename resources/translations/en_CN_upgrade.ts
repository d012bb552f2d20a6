<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>请您在设备列表中选择要升级固件的设备!</source>
        <translation>Please select the devices need to be upgraded in the device list!</translation>
    </message>
    <message>
        <source>选择固件</source>
        <translation>Select firmware</translation>
    </message>
    <message>
        <source>固件包文件 (%1)</source>
        <translation>Firmware package file (%1)</translation>
    </message>
    <message>
        <source>选择固件(*.dat)</source>
        <translation>Select firmware(*.dat)</translation>
    </message>
    <message>
        <source>请您拖拽一个固件包文件到此处!</source>
        <translation>Please drag a firmware package to here!</translation>
    </message>
    <message>
        <source>请您拖拽一个有效的固件升级包到此处</source>
        <translation>Please drag a valid firmware upgrade package to here</translation>
    </message>
    <message>
        <source>即将对您选择的%1个MIREL进行升级固件操作,是否确认?</source>
        <translation>About to do firmware upgrade for %1 MIREL you selected,confirm or not?</translation>
    </message>
    <message>
        <source>升级中,升级期间请不要关闭电源或者操作MIREL.共[%1]个,成功[%2]个,未知[%3]个</source>
        <translation>Being upgraded,do not turn off the power or operate the MIREL.Total[%1] units,Successed[%2]units,Unknown[%3]units</translation>
    </message>
    <message>
        <source>全部升级完成,MIREL即将重启完成固件升级.成功[%1]个</source>
        <translation>Upgrade completed totally, Mirel will restart to finish the process.Successed[%1] units</translation>
    </message>
    <message>
        <source>部分升级完成,MIREL即将重启完成固件升级.成功[%1]个,未知[%2]个</source>
        <translation>Upgrade completed partially, those Mirel being successfully upgraded will restart to finish the process.Successed[%1] units, Unknown[%2] units</translation>
    </message>
    <message>
        <source>%1 恢复设置成功,MIREL设备正在重启.</source>
        <translation>%1 restore settings successfully,Mirel is restarting.</translation>
    </message>
    <message>
        <source>%1 恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备.</source>
        <translation>%1 Setting restoration failed.Already tried to restore but still failed. Please check the Mirel device.</translation>
    </message>
    <message>
        <source>文件打开失败! </source>
        <translation>Failed to open the file! </translation>
    </message>
    <message>
        <source>发现新版本,是否立即升级?</source>
        <translation>New firmware discovered,upgrade immediately?</translation>
    </message>
    <message>
        <source>%1 的设置读取失败,升级后无法恢复.是否不保留设置升级该设备?</source>
        <translation>Reading the settings of %1 failed, so they cannot be restored after the upgrade. Upgrade this device without keeping its settings?</translation>
    </message>
    <message>
        <source>%1 恢复设置失败,升级前保存的设置不完整.</source>
        <translation>%1 Setting restoration failed: the settings kept before the upgrade are incomplete.</translation>
    </message>
    <message>
        <source>升级包不是Debian软件包,未安装: %1</source>
        <translation>The update package is not a Debian package, not installed: %1</translation>
    </message>
    <message>
        <source>升级包在下载后被改变,未安装: %1</source>
        <translation>The update package was changed after its download, not installed: %1</translation>
    </message>
    <message>
        <source>升级程序启动失败: %1</source>
        <translation>The updater could not be started: %1</translation>
    </message>
</context>
<context>
    <name>Item</name>
    <message>
        <source>开始上传固件(%1)</source>
        <translation>Start uploading firmware(%1)</translation>
    </message>
    <message>
        <source>上传固件 成功</source>
        <translation>Upload firmware successfully</translation>
    </message>
    <message>
        <source>开始更新固件</source>
        <translation>Start firmware update</translation>
    </message>
    <message>
        <source>上传固件 失败 原因 : </source>
        <translation>Firmware uploading failed reason : </translation>
    </message>
    <message>
        <source>更新固件 成功</source>
        <translation>Update firmware succeed</translation>
    </message>
    <message>
        <source>更新固件 未知</source>
        <translation>Update firmware unknown</translation>
    </message>
    <message>
        <source>重新开始上传固件(%1)</source>
        <translation>Restart uploading firmware(%1)</translation>
    </message>
    <message>
        <source>读取设置失败</source>
        <translation>Reading the settings failed</translation>
    </message>
    <message>
        <source>未升级</source>
        <translation>Not upgraded</translation>
    </message>
</context>
</TS>
