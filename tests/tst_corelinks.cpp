#include <QtTest>

#include <QProcess>

// The core and the programs built on it alone (corvane-cli, the core's tests) must run where no
// display and no GUI library is: their linked libraries, as the loader reads them, hold none.
class tst_corelinks : public QObject
{
    Q_OBJECT

private slots:
    void noGuiLibrary_data();
    void noGuiLibrary();
    void noDisplay();
};

void tst_corelinks::noGuiLibrary_data()
{
    QTest::addColumn<QString>("binary");
    QFile list(QStringLiteral(CORVANE_CORE_BINARIES));
    QVERIFY2(list.open(QIODevice::ReadOnly), qPrintable(list.fileName()));
    int rows = 0;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QString path = QString::fromUtf8(line.trimmed());
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
        ++rows;
    }
    QVERIFY(rows > 1);
}

void tst_corelinks::noGuiLibrary()
{
    QFETCH(QString, binary);
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), { QStringLiteral("-d"), QStringLiteral("-W"), binary });
    QVERIFY2(readelf.waitForFinished(30000) && readelf.exitCode() == 0, qPrintable(readelf.readAllStandardError()));
    QStringList needed;
    for (const QByteArray &line : readelf.readAllStandardOutput().split('\n')) {
        const int open = line.indexOf("Shared library: [");
        if (line.contains("(NEEDED)") && open >= 0)
            needed << QString::fromUtf8(line.mid(open + 17, line.indexOf(']', open) - open - 17));
    }
    QVERIFY2(needed.contains(QStringLiteral("libQt5Core.so.5")), qPrintable(needed.join(' ')));
    for (const QString &library : needed) {
        QVERIFY2(!library.startsWith(QLatin1String("libQt5Widgets")) && !library.startsWith(QLatin1String("libQt5Gui"))
                && !library.startsWith(QLatin1String("libQt5WebEngine")) && !library.startsWith(QLatin1String("libQt5Svg")),
            qPrintable(binary + QStringLiteral(" links ") + library));
    }
}

void tst_corelinks::noDisplay()
{
    // This test runs as every core test runs.
    QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

QTEST_GUILESS_MAIN(tst_corelinks)
#include "tst_corelinks.moc"
