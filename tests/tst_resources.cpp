/*
 * Loads the program's embedded resources and checks that paths exist, images decode to something
 * visible, translations give the exact English and the application takes on its look. initTestCase
 * comes first, because the ":/" lookups in the later slots depend on it. Image paths come from the
 * action table, from source texts searched with a pattern, or from a fixed list, and all of them
 * end in verifyImage. The catalogue slots ask QTranslator directly without installing it. The last
 * slot changes the global application object, so the slots before it run without the program's
 * font and style sheet.
 */
#include <QtTest>

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QMovie>
#include <QTranslator>

#include "action.h"
#include "corvaneresources.h"
#include "testpaths.h"

// The resource bundle: every image, the style sheet, the font and the catalogues the program names.
class TestResources : public QObject
{
    Q_OBJECT

    static QString readAll(const QString &path)
    {
        // Reads disk files and ":/" resources alike. A failed open and an empty file both give an
        // empty string, so callers test for emptiness before they rely on the text.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Every ":/..." path quoted in a text (the form, the style sheet, sources).
    static QStringList resourcePaths(const QString &text)
    {
        QStringList paths;
        static const QRegularExpression re(QStringLiteral("(:/[A-Za-z0-9_./-]+\\.(?:svg|png|ico|gif|qss|ttf|qm))"));
        auto it = re.globalMatch(text);
        while (it.hasNext())
            paths << it.next().captured(1);
        // An icon used by many widgets is then checked once; the order of first appearance stays.
        paths.removeDuplicates();
        return paths;
    }

    // A failing QVERIFY2 leaves only this helper. The test is marked as failed, but the caller's
    // loop goes on to its next path, which is why the messages carry the path.
    static void verifyImage(const QString &path)
    {
        // Tested apart from decoding, so that a path absent from the bundle reads differently in
        // the log from an image that cannot be decoded.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QImageReader reader(path);
        // SVG, ICO and GIF are decoded by Qt's image format plugins. Without the matching plugin
        // the image is null even though the resource exists, and errorString() tells the reason.
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
        QVERIFY2(image.width() >= 16 && image.height() >= 16, qPrintable(path));
        // Artwork, not an empty canvas: some pixels are painted.
        bool painted = false;
        // One pixel with an alpha above 0 is enough, and both loop conditions then end the scan.
        // An image without an alpha channel becomes fully opaque here and passes at its first
        // pixel. Colour plays no part: an all-white opaque image counts as painted.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height() && !painted; ++y)
            for (int x = 0; x < argb.width() && !painted; ++x)
                painted = qAlpha(argb.pixel(x, y)) > 0;
        QVERIFY2(painted, qPrintable(path));
    }

private slots:
    // Qt Test calls this slot once before the other tests and their data functions, so the
    // resources are set up ahead of the first lookup.
    void initTestCase() { initCorvaneResources(); }

    void actionIcons()
    {
        // Counts the actions that have an icon. An empty path means an action without one and is
        // skipped, so the total is what reveals an icon that has dropped out of the table.
        int count = 0;
        // Walks the plain integers from 0 up to and including NoAction. An action numbered above
        // NoAction would not be visited.
        for (int action = 0; action <= NoAction; ++action) {
            const QString path = actionIcon(action);
            if (path.isEmpty())
                continue;
            // Counted before the check, so a broken image fails by itself without also upsetting
            // the total.
            ++count;
            verifyImage(path);
        }
        // Has to change together with the table: giving one more action an icon makes this 30.
        QCOMPARE(count, 29);
    }

    void namedFiles_data()
    {
        // Three of the texts are read from the source tree, which must therefore be present when
        // the test runs; the style sheet comes from the bundle. Another source that names
        // resources needs only a new row.
        QTest::addColumn<QString>("source");
        QTest::newRow("form") << TestPaths::sourceDir() + "/ui/corvane.ui";
        QTest::newRow("style sheet") << QStringLiteral(":/qss/magic.qss");
        QTest::newRow("window") << TestPaths::sourceDir() + "/ui/corvane.cpp";
        QTest::newRow("resources") << TestPaths::sourceDir() + "/common/corvaneresources.cpp";
    }
    void namedFiles()
    {
        QFETCH(QString, source);
        const QString text = readAll(source);
        // An unreadable source would yield no paths and let the loop below pass without checking
        // anything.
        QVERIFY2(!text.isEmpty(), qPrintable(source));
        const QStringList paths = resourcePaths(text);
        // Guards the same way against a text in which the pattern finds nothing.
        QVERIFY(!paths.isEmpty());
        for (const QString &path : paths) {
            // Style sheets, fonts and catalogues are checked for presence only; the image suffixes
            // go on to a full decode.
            QVERIFY2(QFile::exists(path), qPrintable(path));
            if (path.endsWith(".svg") || path.endsWith(".png") || path.endsWith(".ico") || path.endsWith(".gif"))
                verifyImage(path);
        }
    }

    void otherImages_data()
    {
        QTest::addColumn<QString>("path");
        // These paths are listed by hand instead of being searched for in a text. Each path is
        // also its row's name, so the log shows which image failed. They are pure ASCII, so the
        // Latin-1 conversion loses nothing.
        for (const char *p :
            { ":/icon/icon/CV.ico", ":/icon/icon/4.ico", ":/magic/img/commonWord_tips.svg", ":/magic/img/Select.png",
                ":/magic/img/noSelect.png", ":/magic/img/zhongwen.svg", ":/magic/img/yingwen.svg" })
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void otherImages()
    {
        QFETCH(QString, path);
        verifyImage(path);
    }

    // size() describes the reader's current image, which for a fresh reader is the first in the
    // icon file. The 256 by 256 picture must therefore come first; having it further back is not
    // enough.
    void windowIconIsLarge() { QCOMPARE(QImageReader(QStringLiteral(":/icon/icon/CV.ico")).size(), QSize(256, 256)); }

    void waitingAnimation()
    {
        // The movie serves only to validate the animation and count its frames. The pictures come
        // from a separate reader, whose position does not depend on the movie.
        QMovie movie(QStringLiteral(":/magic/img/logoning.gif"));
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() >= 12);
        // The spinner turns: frames differ from one another.
        QImageReader reader(QStringLiteral(":/magic/img/logoning.gif"));
        // Each read() on an animation returns the next frame, so this takes frame 0 and the loop
        // below carries on from frame 1.
        const QImage first = reader.read();
        QVERIFY(!first.isNull());
        QImage half;
        // Keeps only the last frame read. With 12 frames it reads six more after the first and
        // ends on frame 6, half a cycle from frame 0.
        for (int i = 0; i < movie.frameCount() / 2; ++i)
            half = reader.read();
        // A null image here means that the reader could not deliver as many frames as the movie
        // counted.
        QVERIFY(!half.isNull());
        // Equal sizes are established first, so the inequality that follows cannot come from a
        // mere change of size.
        QCOMPARE(half.size(), first.size());
        QVERIFY(half != first);
    }

    void catalogues()
    {
        // translate() on the translator itself returns an empty string for an unknown text,
        // whereas tr() would fall back to the source text and hide the gap. The context has to
        // match as well as the text.
        QTranslator en;
        QVERIFY(en.load(QStringLiteral(":/qm/qm/en_CN.qm")));
        QCOMPARE(en.translate("Corvane", "设备列表"), QStringLiteral("Device List"));
        QCOMPARE(en.translate("Corvane", "正在对MIREL升级固件,请勿关闭软件."),
            QStringLiteral("Firmware is upgrading,please do not shut down the software."));
        QTranslator hw;
        QVERIFY(hw.load(QStringLiteral(":/qm/qm/hw_CN.qm")));
        // This catalogue must load, yet have no entry for the text. With tr(), such an empty
        // answer leaves the Chinese source on display.
        QVERIFY(hw.translate("Corvane", "设备列表").isEmpty());
    }

    // Every text the window shows in English, by the class that shows it: the compiled catalogue
    // gives exactly this English for its Chinese source.
    void englishCatalogue_data()
    {
        // One expected catalogue entry. Context and source together form the key, so the same
        // Chinese needs an entry per context: 取消 is listed under Corvane, FFmpegWidget, messageBox
        // and setui.
        struct Text
        {
            // The translation context, an ASCII class name. The pointer refers to a string literal
            // and stays valid for the whole run.
            const char *context;
            QString source;
            // What the compiled catalogue must return, character for character. Placeholders such
            // as %1 stay as they are, since translate() fills none in.
            QString english;
        };
        // Spaces and punctuation count on both sides: the source "尝试重新连接 " ends in a space, and so
        // does its English. Entries that read the same in both languages, such as MD5 or Stream,
        // still prove something, because a text absent from the catalogue would come back empty. A
        // change of wording in the catalogue has to be made here too, and a new text needs a row
        // under the context that shows it.
        static const Text texts[] = {
        { "Corvane", QStringLiteral("%1 恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备."), QStringLiteral("%1 Setting restoration failed.Already tried to restore but still failed. Please check the Mirel device.") },
        { "Corvane", QStringLiteral("%1 恢复设置成功,MIREL设备正在重启."), QStringLiteral("%1 restore settings successfully,Mirel is restarting.") },
        { "Corvane", QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1") },
        { "Corvane", QStringLiteral("Color颜色模式"), QStringLiteral("Color Precision") },
        { "Corvane", QStringLiteral("Gop长度 (0~200) :"), QStringLiteral("Gop Length(0~200) :") },
        { "Corvane", QStringLiteral("HX 编码类型 :"), QStringLiteral("HX Encoding Type :") },
        { "Corvane", QStringLiteral("MAC地址"), QStringLiteral("MAC Address") },
        { "Corvane", QStringLiteral("MD5"), QStringLiteral("MD5") },
        { "Corvane", QStringLiteral("Media"), QStringLiteral("Media") },
        { "Corvane", QStringLiteral("NDI HX编码质量 :"), QStringLiteral("NDI HX Encoding Quality:") },
        { "Corvane", QStringLiteral("NDI SDK版本"), QStringLiteral("NDI SDK version") },
        { "Corvane", QStringLiteral("NDI | HB :"), QStringLiteral("NDI| HB :") },
        { "Corvane", QStringLiteral("NDI流名称 :"), QStringLiteral("NDI Stream Name:") },
        { "Corvane", QStringLiteral("NTP服务器地址 :"), QStringLiteral("NTP Server Address :") },
        { "Corvane", QStringLiteral("SDI音量 (0~32)"), QStringLiteral("SDI Volume (0~32)") },
        { "Corvane", QStringLiteral("Stream"), QStringLiteral("Stream") },
        { "Corvane", QStringLiteral("中"), QStringLiteral("Middle") },
        { "Corvane", QStringLiteral("低"), QStringLiteral("Low") },
        { "Corvane", QStringLiteral("保存"), QStringLiteral("Save") },
        { "Corvane", QStringLiteral("停止录制失败,请重试."), QStringLiteral("Failed to stop recording, please try again.") },
        { "Corvane", QStringLiteral("全部升级完成,MIREL即将重启完成固件升级.成功[%1]个"), QStringLiteral("Upgrade completed totally, Mirel will restart to finish the process.Successed[%1] units") },
        { "Corvane", QStringLiteral("关闭"), QStringLiteral("Close") },
        { "Corvane", QStringLiteral("关闭直播服务成功"), QStringLiteral("Succeed to close live streaming service") },
        { "Corvane", QStringLiteral("刷新设备"), QStringLiteral("Device Refresh") },
        { "Corvane", QStringLiteral("剩余磁盘空间"), QStringLiteral("Remaining disk space") },
        { "Corvane", QStringLiteral("升级中,升级期间请不要关闭电源或者操作MIREL.共[%1]个,成功[%2]个,未知[%3]个"), QStringLiteral("Being upgraded,do not turn off the power or operate the MIREL.Total[%1] units,Successed[%2]units,Unknown[%3]units") },
        { "Corvane", QStringLiteral("即将对您选择的%1个MIREL进行升级固件操作,是否确认?"), QStringLiteral("About to do firmware upgrade for %1 MIREL you selected,confirm or not?") },
        { "Corvane", QStringLiteral("发现新版本,是否立即升级?"), QStringLiteral("New firmware discovered,upgrade immediately?") },
        { "Corvane", QStringLiteral("取消"), QStringLiteral("Cancel") },
        { "Corvane", QStringLiteral("固件版本"), QStringLiteral("Firmware version") },
        { "Corvane", QStringLiteral("存储区域:"), QStringLiteral("Storage Area:") },
        { "Corvane", QStringLiteral("尝试重新连接 "), QStringLiteral("Attempting to reconnect ") },
        { "Corvane", QStringLiteral("展开配置区域"), QStringLiteral("Unfold the Configuration area") },
        { "Corvane", QStringLiteral("嵌入音量 (0~32)"), QStringLiteral("Embedded Volume (0~32)") },
        { "Corvane", QStringLiteral("嵌入音量延时(0~341)ms"), QStringLiteral("Embedded Volume Delay(0~341)ms") },
        { "Corvane", QStringLiteral("已完成%p%"), QStringLiteral("Completed%p%") },
        { "Corvane", QStringLiteral("已经是最后一个了"), QStringLiteral("It's the last one") },
        { "Corvane", QStringLiteral("已经第一个了"), QStringLiteral("It's the first one") },
        { "Corvane", QStringLiteral("开启"), QStringLiteral("Activate") },
        { "Corvane", QStringLiteral("开启直播服务失败"), QStringLiteral("Failed to activate live streaming service") },
        { "Corvane", QStringLiteral("开启直播服务成功"), QStringLiteral("Succeed to start live streaming service") },
        { "Corvane", QStringLiteral("开始推流"), QStringLiteral("Start Streaming") },
        { "Corvane", QStringLiteral("录制"), QStringLiteral("Record") },
        { "Corvane", QStringLiteral("录制完成,是否现在查看 [%1]"), QStringLiteral("Recording completed, view it now?[%1]") },
        { "Corvane", QStringLiteral("很低"), QStringLiteral("Very Low") },
        { "Corvane", QStringLiteral("很高"), QStringLiteral("Very High") },
        { "Corvane", QStringLiteral("折叠配置区域"), QStringLiteral("Fold Configuration Area") },
        { "Corvane", QStringLiteral("控制 %1 失败,请重试!"), QStringLiteral("Control %1 failed, please try again!") },
        { "Corvane", QStringLiteral("控制 H264 失败,请重试!"), QStringLiteral("Failed to control H264, please try again!") },
        { "Corvane", QStringLiteral("控制 HB 失败,请重试!"), QStringLiteral("Failed to control HB, please try again!") },
        { "Corvane", QStringLiteral("控制 HX2 失败,请重试!"), QStringLiteral("Failed to control HX2, please try again!") },
        { "Corvane", QStringLiteral("控制 HX3 失败,请重试!"), QStringLiteral("Failed to control HX3, please try again!") },
        { "Corvane", QStringLiteral("控制区域:"), QStringLiteral("Control Area:") },
        { "Corvane", QStringLiteral("播放地址%1异常!"), QStringLiteral("The playback address %1 is abnormal!") },
        { "Corvane", QStringLiteral("文件打开失败! "), QStringLiteral("Failed to open the file! ") },
        { "Corvane", QStringLiteral("更新固件"), QStringLiteral("Firmware Upgrade") },
        { "Corvane", QStringLiteral("正在对MIREL升级固件,请勿关闭软件."), QStringLiteral("Firmware is upgrading,please do not shut down the software.") },
        { "Corvane", QStringLiteral("比特率 (0~120) Mbps :"), QStringLiteral("Bit Rate (0~120)Mbps :") },
        { "Corvane", QStringLiteral("电脑IP地址:"), QStringLiteral("PC Ip Address:") },
        { "Corvane", QStringLiteral("画质级别 :"), QStringLiteral("Image Quality Level:") },
        { "Corvane", QStringLiteral("监控区域:"), QStringLiteral("Monitoring Area:") },
        { "Corvane", QStringLiteral("直播服务控制"), QStringLiteral("Live Sever Control") },
        { "Corvane", QStringLiteral("码率控制 :"), QStringLiteral("Rate Control:") },
        { "Corvane", QStringLiteral("硬件版本"), QStringLiteral("Hardware version") },
        { "Corvane", QStringLiteral("确认要删除这些录制文件吗?"), QStringLiteral("Are you sure you want to delete these recording file?") },
        { "Corvane", QStringLiteral("获取文件md5值"), QStringLiteral("Retrieve the MD5 value of the file") },
        { "Corvane", QStringLiteral("解码失败%1,请重试!"), QStringLiteral("Failed to decode %1, please try again!") },
        { "Corvane", QStringLiteral("解码成功"), QStringLiteral("Succeed to decode") },
        { "Corvane", QStringLiteral("解码控制"), QStringLiteral("Decoding control") },
        { "Corvane", QStringLiteral("设备信息:"), QStringLiteral("Device Information:") },
        { "Corvane", QStringLiteral("设备列表"), QStringLiteral("Device List") },
        { "Corvane", QStringLiteral("设备名称"), QStringLiteral("Device name") },
        { "Corvane", QStringLiteral("设置参数成功."), QStringLiteral("Parameters configurated successfully.") },
        { "Corvane", QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试."), QStringLiteral("Failed to set some parameters. Please check the MIREL network status and try again.") },
        { "Corvane", QStringLiteral("设置成功,正在重启MIREL设备."), QStringLiteral("Settings succeed, Mirel device is restarting.") },
        { "Corvane", QStringLiteral("设置成功,正在重启MIREL软件."), QStringLiteral("Settings succeed, Mirel software is restarting.") },
        { "Corvane", QStringLiteral("语言"), QStringLiteral("Language") },
        { "Corvane", QStringLiteral("语言选择"), QStringLiteral("Language Selection") },
        { "Corvane", QStringLiteral("请您在存储区域中选择要播放的内容!"), QStringLiteral("Please select the content you want to play in the storage area!") },
        { "Corvane", QStringLiteral("请您在设备列表中选择要升级固件的设备!"), QStringLiteral("Please select the devices need to be upgraded in the device list!") },
        { "Corvane", QStringLiteral("请您在设备列表中选择要操作的设备!"), QStringLiteral("Please select the device need to be operated in the device list!") },
        { "Corvane", QStringLiteral("请您拖拽一个固件包文件到此处!"), QStringLiteral("Please drag a firmware package to here!") },
        { "Corvane", QStringLiteral("请您拖拽一个有效的固件升级包到此处"), QStringLiteral("Please drag a valid firmware upgrade package to here") },
        { "Corvane", QStringLiteral("请您选择保存的位置"), QStringLiteral("Please choose a save location") },
        { "Corvane", QStringLiteral("选择固件"), QStringLiteral("Select firmware") },
        { "Corvane", QStringLiteral("选择目录"), QStringLiteral("Select Directory") },
        { "Corvane", QStringLiteral("部分升级完成,MIREL即将重启完成固件升级.成功[%1]个,未知[%2]个"), QStringLiteral("Upgrade completed partially, those Mirel being successfully upgraded will restart to finish the process.Successed[%1] units, Unknown[%2] units") },
        { "Corvane", QStringLiteral("配置区域:"), QStringLiteral("Configuration Area :") },
        { "Corvane", QStringLiteral("静态IP地址 :"), QStringLiteral("Static IP Address :") },
        { "Corvane", QStringLiteral("静态子网掩码 :"), QStringLiteral("Static Subnet Mask :") },
        { "Corvane", QStringLiteral("高"), QStringLiteral("High") },
        { "FFmpegWidget", QStringLiteral("取消"), QStringLiteral("Cancel") },
        { "FFmpegWidget", QStringLiteral("播放本地文件"), QStringLiteral("Playing Local Files") },
        { "FFmpegWidget", QStringLiteral("网络拉流地址"), QStringLiteral("Network streaming address") },
        { "FFmpegWidget", QStringLiteral("选择视频文件"), QStringLiteral("Select Video File") },
        { "Inputui", QStringLiteral("请输入"), QStringLiteral("Please enter") },
        { "Item", QStringLiteral("上传固件 失败 原因 : "), QStringLiteral("Firmware uploading failed reason : ") },
        { "Item", QStringLiteral("上传固件 成功"), QStringLiteral("Upload firmware successfully") },
        { "Item", QStringLiteral("下载完成,是否前往文件所在文件夹?"), QStringLiteral("Download completed, proceed to the folder where the file is located?") },
        { "Item", QStringLiteral("前往"), QStringLiteral("Proceed to") },
        { "Item", QStringLiteral("否"), QStringLiteral("Nope") },
        { "Item", QStringLiteral("开始上传固件(%1)"), QStringLiteral("Start uploading firmware(%1)") },
        { "Item", QStringLiteral("开始更新固件"), QStringLiteral("Start firmware update") },
        { "Item", QStringLiteral("文件[%1]删除错误,请重试"), QStringLiteral("File[%1] deletion error, please try again") },
        { "Item", QStringLiteral("更新固件 成功"), QStringLiteral("Update firmware succeed") },
        { "Item", QStringLiteral("更新固件 未知"), QStringLiteral("Update firmware unknown") },
        { "Item", QStringLiteral("重新开始上传固件(%1)"), QStringLiteral("Restart uploading firmware(%1)") },
        { "ListWidget", QStringLiteral("下载"), QStringLiteral("Download") },
        { "ListWidget", QStringLiteral("删除"), QStringLiteral("Delect") },
        { "TreeModel", QStringLiteral("发现新固件可升级"), QStringLiteral("New firmware available to upgrade") },
        { "TreeModel", QStringLiteral("在线"), QStringLiteral("Online") },
        { "WebView", QStringLiteral("另存为"), QStringLiteral("Save as") },
        { "messageBox", QStringLiteral("取消"), QStringLiteral("Cancel") },
        { "messageBox", QStringLiteral("确定"), QStringLiteral("Confirm") },
        { "messageBox", QStringLiteral("确定并保留配置"), QStringLiteral("Confirm and save the configuration") },
        { "operatelog_Threads", QStringLiteral("线程数"), QStringLiteral("Number of threads") },
        { "setui", QStringLiteral("关闭直播"), QStringLiteral("Close live streaming") },
        { "setui", QStringLiteral("关闭解码"), QStringLiteral("Close decoding") },
        { "setui", QStringLiteral("刷新"), QStringLiteral("Refresh") },
        { "setui", QStringLiteral("取消"), QStringLiteral("Cancel") },
        { "setui", QStringLiteral("开启直播"), QStringLiteral("Activate live streaming") },
        { "setui", QStringLiteral("流 ID :"), QStringLiteral("Stream ID :") },
        { "setui", QStringLiteral("请输入地址 :"), QStringLiteral("Please enter the address :") },
        { "setui", QStringLiteral("请输入正确的url"), QStringLiteral("Please enter the correct url") },
        { "setui", QStringLiteral("请输入正确的端口号"), QStringLiteral("Please enter the correct port number") },
        { "setui", QStringLiteral("请输入端口 :"), QStringLiteral("Please enter the port :") },
        { "setui", QStringLiteral("请选择您要解码的源"), QStringLiteral("Please select the source you want to decode") },
        };
        // QByteArray gives each row its own copy of the context and later supplies the plain char
        // pointer that translate() takes.
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        // The row name joins context and source, as in "setui: 取消", because the source alone
        // occurs under several contexts. Only this label passes through the local 8-bit encoding;
        // the compared strings stay QString.
        for (const Text &t : texts)
            QTest::newRow(qPrintable(QString::fromLatin1(t.context) + QLatin1String(": ") + t.source))
                << QByteArray(t.context) << t.source << t.english;
    }
    void englishCatalogue()
    {
        QFETCH(QByteArray, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // Both statics live across rows, so the catalogue is loaded once, by the first row. The
        // translator must be declared before the flag whose initialiser uses it.
        static QTranslator en;
        static const bool loaded = en.load(QStringLiteral(":/qm/qm/en_CN.qm"));
        // Checked in every row, so a failed load makes each row fail here and not with a
        // misleading text mismatch.
        QVERIFY(loaded);
        // translate() expects the source as UTF-8, which is how the catalogue stores it. No
        // expected English is empty, so an absent entry cannot pass.
        QCOMPARE(en.translate(context.constData(), source.toUtf8().constData()), english);
    }

    void appearance()
    {
        // Changes the one application object of this process. Qt Test runs slots in the order of
        // declaration, so a test added below would start with this font and style sheet in place.
        applyCorvaneAppearance(*qApp);
        // family() reports the name the font was set to; QFontInfo would tell which family is
        // really drawn.
        QCOMPARE(QApplication::font().family(), QStringLiteral("Cantarell"));
        QCOMPARE(qApp->styleSheet(), QStringLiteral("file:///:/qss/magic.qss"));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Corvane"));
        const QString sheet = readAll(QStringLiteral(":/qss/magic.qss"));
        // Ten fragments that must occur somewhere in the sheet, in any order. The search is
        // case-sensitive: #4e6ef2 in lower case would not satisfy #4E6EF2. A sheet that cannot be
        // read is empty and fails on the first fragment.
        for (const char *rule : { "QScrollBar:vertical", "#e5e5e5", "#bfbfbf", "#808080", "QSplitter::handle:hover",
                 "#4E6EF2", "storageWidget", "QMenu", "QTabBar", "QCheckBox::indicator" })
            QVERIFY2(sheet.contains(QLatin1String(rule)), rule);
    }
};

// Fonts, icons and style sheets need a full QApplication, so this test needs a Qt platform plugin;
// on a machine without a display the offscreen one will do.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
