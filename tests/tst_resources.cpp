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
        paths.removeDuplicates();
        return paths;
    }

    static void verifyImage(const QString &path)
    {
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
        QVERIFY2(image.width() >= 16 && image.height() >= 16, qPrintable(path));
        // Artwork, not an empty canvas: some pixels are painted.
        bool painted = false;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height() && !painted; ++y)
            for (int x = 0; x < argb.width() && !painted; ++x)
                painted = qAlpha(argb.pixel(x, y)) > 0;
        QVERIFY2(painted, qPrintable(path));
    }

private slots:
    void initTestCase() { initCorvaneResources(); }

    void actionIcons()
    {
        int count = 0;
        for (int action = 0; action <= NoAction; ++action) {
            const QString path = actionIcon(action);
            if (path.isEmpty())
                continue;
            ++count;
            verifyImage(path);
        }
        QCOMPARE(count, 29);
    }

    void namedFiles_data()
    {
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
        QVERIFY2(!text.isEmpty(), qPrintable(source));
        const QStringList paths = resourcePaths(text);
        QVERIFY(!paths.isEmpty());
        for (const QString &path : paths) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            if (path.endsWith(".svg") || path.endsWith(".png") || path.endsWith(".ico") || path.endsWith(".gif"))
                verifyImage(path);
        }
    }

    void otherImages_data()
    {
        QTest::addColumn<QString>("path");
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

    void windowIconIsLarge() { QCOMPARE(QImageReader(QStringLiteral(":/icon/icon/CV.ico")).size(), QSize(256, 256)); }

    void waitingAnimation()
    {
        QMovie movie(QStringLiteral(":/magic/img/logoning.gif"));
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() >= 12);
        // The spinner turns: frames differ from one another.
        QImageReader reader(QStringLiteral(":/magic/img/logoning.gif"));
        const QImage first = reader.read();
        QVERIFY(!first.isNull());
        QImage half;
        for (int i = 0; i < movie.frameCount() / 2; ++i)
            half = reader.read();
        QVERIFY(!half.isNull());
        QCOMPARE(half.size(), first.size());
        QVERIFY(half != first);
    }

    void catalogues()
    {
        QTranslator en;
        QVERIFY(en.load(QStringLiteral(":/qm/qm/en_CN.qm")));
        QCOMPARE(en.translate("Corvane", "设备列表"), QStringLiteral("Device List"));
        QCOMPARE(en.translate("Corvane", "正在对MIREL升级固件,请勿关闭软件."),
            QStringLiteral("Firmware is upgrading,please do not shut down the software."));
        QTranslator hw;
        QVERIFY(hw.load(QStringLiteral(":/qm/qm/hw_CN.qm")));
        QVERIFY(hw.translate("Corvane", "设备列表").isEmpty());
    }

    void appearance()
    {
        applyCorvaneAppearance(*qApp);
        QCOMPARE(QApplication::font().family(), QStringLiteral("Cantarell"));
        QCOMPARE(qApp->styleSheet(), QStringLiteral("file:///:/qss/magic.qss"));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Corvane"));
        const QString sheet = readAll(QStringLiteral(":/qss/magic.qss"));
        for (const char *rule : { "QScrollBar:vertical", "#e5e5e5", "#bfbfbf", "#808080", "QSplitter::handle:hover",
                 "#4E6EF2", "storageWidget", "QMenu", "QTabBar", "QCheckBox::indicator" })
            QVERIFY2(sheet.contains(QLatin1String(rule)), rule);
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
