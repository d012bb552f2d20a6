<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_CN" sourcelanguage="zh_CN">
<context>
    <name>AddressRange</name>
    <message>
        <source>请输入地址、地址范围或网络.</source>
        <translation>Please enter an address, a range or a network.</translation>
    </message>
    <message>
        <source>无效的网络地址: %1</source>
        <translation>Invalid network address: %1</translation>
    </message>
    <message>
        <source>无效的网络前缀: %1</source>
        <translation>Invalid network prefix: %1</translation>
    </message>
    <message>
        <source>网络太大(最大 /22, 1024 个地址): %1</source>
        <translation>Network too large (at most /22, 1024 addresses): %1</translation>
    </message>
    <message>
        <source>不能探测的地址: %1</source>
        <translation>Address that cannot be probed: %1</translation>
    </message>
    <message>
        <source>无效的起始地址: %1</source>
        <translation>Invalid start address: %1</translation>
    </message>
    <message>
        <source>无效的结束地址: %1</source>
        <translation>Invalid end address: %1</translation>
    </message>
    <message>
        <source>范围的结束地址小于起始地址: %1</source>
        <translation>The range ends before it starts: %1</translation>
    </message>
    <message>
        <source>范围太大(最多 1024 个地址): %1</source>
        <translation>Range too large (at most 1024 addresses): %1</translation>
    </message>
    <message>
        <source>无效的地址: %1</source>
        <translation>Invalid address: %1</translation>
    </message>
    <message>
        <source>地址太多: 所有条目合计最多 %1 个地址(一个 /22), 现在是 %2 个.</source>
        <translation>Too many addresses: all entries together stand for at most %1 addresses (one /22), these for %2.</translation>
    </message>
</context>
<context>
    <name>ConfigFile</name>
    <message>
        <source>未知的设置: %1</source>
        <translation>Unknown setting: %1</translation>
    </message>
    <message>
        <source>%1 的值不是整数: %2</source>
        <translation>The value of %1 is not an integer: %2</translation>
    </message>
    <message>
        <source>%1 的值超出范围(%2~%3): %4</source>
        <translation>The value of %1 is out of range (%2~%3): %4</translation>
    </message>
    <message>
        <source>%1 的值无效: %2</source>
        <translation>Invalid value of %1: %2</translation>
    </message>
    <message>
        <source>%1 不是有效的IPv4地址: %2</source>
        <translation>%1 is not a valid IPv4 address: %2</translation>
    </message>
    <message>
        <source>%1 含有控制字符</source>
        <translation>%1 contains control characters</translation>
    </message>
    <message>
        <source>%1 的文字太长(最多 256 个字符)</source>
        <translation>The text of %1 is too long (at most 256 characters)</translation>
    </message>
    <message>
        <source>这不是Corvane的设备配置文件(不是JSON对象).</source>
        <translation>This is not a Corvane device settings file (not a JSON object).</translation>
    </message>
    <message>
        <source>这不是Corvane的设备配置文件.</source>
        <translation>This is not a Corvane device settings file.</translation>
    </message>
    <message>
        <source>不支持的配置文件版本: %1</source>
        <translation>Unsupported settings file version: %1</translation>
    </message>
    <message>
        <source>配置文件不是MIREL设备的: %1</source>
        <translation>The settings file is not for a MIREL device: %1</translation>
    </message>
    <message>
        <source>配置文件中没有设置.</source>
        <translation>The settings file holds no settings.</translation>
    </message>
    <message>
        <source>地址设置(DHCP、静态IP地址、子网掩码)来自另一台设备(MAC %1),不应用到这台设备.</source>
        <translation>The address settings (DHCP, static IP address, subnet mask) come from another device (MAC %1) and are not applied to this one.</translation>
    </message>
</context>
<context>
    <name>Corvane</name>
    <message>
        <source>按地址添加设备</source>
        <translation>Devices by address</translation>
    </message>
    <message>
        <source>添加地址、范围或网络...</source>
        <translation>Add an address, range or network...</translation>
    </message>
    <message>
        <source>已添加的地址(点击移除)</source>
        <translation>Added addresses (click to remove)</translation>
    </message>
    <message>
        <source>导出设备清单</source>
        <translation>Export device list</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save settings file</translation>
    </message>
    <message>
        <source>应用配置文件</source>
        <translation>Apply settings file</translation>
    </message>
    <message>
        <source>确认要移除 %1 吗? 已列出的设备在下次刷新后消失.</source>
        <translation>Remove %1? Devices listed from it disappear at the next refresh.</translation>
    </message>
    <message>
        <source>设备已恢复在线</source>
        <translation>Device back online</translation>
    </message>
    <message>
        <source>设备离线</source>
        <translation>Device offline</translation>
    </message>
    <message>
        <source>%1 已恢复在线.</source>
        <translation>%1 is back online.</translation>
    </message>
    <message>
        <source>%1 已离线超过 %2 秒.</source>
        <translation>%1 has been offline for more than %2 s.</translation>
    </message>
    <message>
        <source>CSV 表格 (*.csv);;JSON (*.json)</source>
        <translation>CSV spreadsheet (*.csv);;JSON (*.json)</translation>
    </message>
    <message>
        <source>请选择以 .csv 或 .json 结尾的文件名: %1</source>
        <translation>Please choose a file name ending in .csv or .json: %1</translation>
    </message>
    <message>
        <source>无法写入文件: %1</source>
        <translation>Cannot write the file: %1</translation>
    </message>
    <message>
        <source>已导出 %1 台设备到 %2</source>
        <translation>Exported %1 devices to %2</translation>
    </message>
    <message>
        <source>正在读取 %1 的配置...</source>
        <translation>Reading the settings of %1...</translation>
    </message>
    <message>
        <source>读取设备配置失败: %1</source>
        <translation>Failed to read the device settings: %1</translation>
    </message>
    <message>
        <source>设备的配置无法保存: %1</source>
        <translation>The device&apos;s settings cannot be saved: %1</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Settings file (*.json)</translation>
    </message>
    <message>
        <source>%1 的配置已保存到 %2</source>
        <translation>The settings of %1 were saved to %2</translation>
    </message>
    <message>
        <source>无法读取文件: %1</source>
        <translation>Cannot read the file: %1</translation>
    </message>
    <message>
        <source>这不是Corvane的设备配置文件(文件太大).</source>
        <translation>This is not a Corvane device settings file (the file is too large).</translation>
    </message>
    <message>
        <source>配置文件被拒绝: %1</source>
        <translation>Settings file refused: %1</translation>
    </message>
    <message>
        <source>正在读取 %1 台设备的配置...</source>
        <translation>Reading the settings of %1 devices...</translation>
    </message>
    <message>
        <source>配置文件 %1 (来自 %2, %3) 将应用到 %4 台设备:</source>
        <translation>The settings file %1 (from %2, %3) will be applied to %4 devices:</translation>
    </message>
    <message>
        <source>无法读取当前配置,跳过</source>
        <translation>current settings unreadable, skipped</translation>
    </message>
    <message>
        <source>无需更改</source>
        <translation>nothing to change</translation>
    </message>
    <message>
        <source>没有需要写入的设置.</source>
        <translation>There are no settings to write.</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>配置文件 %1 的应用结果:</source>
        <translation>Result of applying the settings file %1:</translation>
    </message>
    <message>
        <source>未读取到配置,未写入</source>
        <translation>settings not read, nothing written</translation>
    </message>
    <message>
        <source>正在重启MIREL软件</source>
        <translation>Mirel software is restarting</translation>
    </message>
    <message>
        <source>正在重启MIREL设备</source>
        <translation>Mirel device is restarting</translation>
    </message>
    <message>
        <source>已写入 %1 项</source>
        <translation>%1 values written</translation>
    </message>
    <message>
        <source>失败: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>正在应用配置: 已完成 %1 台, 共 %2 台</source>
        <translation>Applying settings: %1 of %2 devices done</translation>
    </message>
    <message>
        <source>按地址添加设备 (例如 10.1.2.3, 10.1.2.10-10.1.2.40, 10.1.4.0/24; 最大 /22)</source>
        <translation>Devices by address (for example 10.1.2.3, 10.1.2.10-10.1.2.40, 10.1.4.0/24; at most /22)</translation>
    </message>
    <message>
        <source>%1 已存在. 要替换它吗?</source>
        <translation>%1 already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
</context>
</TS>
