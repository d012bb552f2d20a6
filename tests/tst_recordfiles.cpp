/*
 * Checks how a name's suffix decides its kind and icon, how a device's recording name is cut to a
 * bare file name, which unused path a download gets, and whether an address being played belongs
 * to a recording. Each _data function fills a table, and Qt Test runs the slot of the same base
 * name once per row. freeTarget has no table, because its steps build on files left by earlier
 * steps. Temporary folders are made anew on every run of a slot, so rows cannot affect one
 * another.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "filekinds.h"
#include "recordname.h"

// QVariant carries the test columns, so the enum needs a meta type before addColumn and QFETCH use
// it.
Q_DECLARE_METATYPE(FileKinds::Kind)

// File kinds by name, and recording names from the device turned into safe download targets.
class tst_RecordFiles : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void fileName_data();
    void fileName();
    void freeTarget();
    void playsAt_data();
    void playsAt();
};

void tst_RecordFiles::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileKinds::Kind>("kind");
    QTest::addColumn<QString>("icon");
    QTest::newRow("upper-case video") << "a.MP4" << FileKinds::Video << ":/magic/img/suffix/MP4.svg";
    QTest::newRow("pattern upper, name lower") << "c.avi" << FileKinds::Video << ":/magic/img/suffix/MP4.svg";
    QTest::newRow("mov") << "c.mov" << FileKinds::Video << ":/magic/img/suffix/MP4.svg";
    QTest::newRow("text") << "b.txt" << FileKinds::Text << ":/magic/img/suffix/txt.svg";
    // Only the part after the last dot decides, whatever its case: x.mp4.txt is txt, hence Text,
    // and z.tar.gz is gz.
    QTest::newRow("last dot counts") << "x.mp4.txt" << FileKinds::Text << ":/magic/img/suffix/txt.svg";
    QTest::newRow("spreadsheet before image") << "t.CSV" << FileKinds::Spreadsheet << ":/magic/img/suffix/excel.svg";
    QTest::newRow("gif is animated") << "g.gif" << FileKinds::AnimatedImage << ":/magic/img/suffix/gif.svg";
    QTest::newRow("image wmf") << "w.wmf" << FileKinds::Image << ":/magic/img/suffix/img.svg";
    QTest::newRow("audio") << "s.flac" << FileKinds::Audio << ":/magic/img/suffix/MP3.svg";
    QTest::newRow("archive") << "z.tar.gz" << FileKinds::Archive << ":/magic/img/suffix/zip.svg";
    QTest::newRow("no dot") << "mp4" << FileKinds::Other << ":/magic/img/suffix/unknown.svg";
    QTest::newRow("unknown suffix") << "a.mp5" << FileKinds::Other << ":/magic/img/suffix/unknown.svg";
    QTest::newRow("dot at the end") << "a." << FileKinds::Other << ":/magic/img/suffix/unknown.svg";
}

void tst_RecordFiles::kinds()
{
    QFETCH(QString, name);
    QFETCH(FileKinds::Kind, kind);
    QFETCH(QString, icon);
    QCOMPARE(FileKinds::kindOf(name), kind);
    QCOMPARE(FileKinds::iconOf(name), icon);
    // Rows of other kinds count here too, since isVideo has to be false for them.
    QCOMPARE(FileKinds::isVideo(name), kind == FileKinds::Video);
}

void tst_RecordFiles::fileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Corvane_Recode1.mp4"
                           << "Corvane_Recode1.mp4";
    QTest::newRow("odd characters stay") << "my rec #1 100%.mp4"
                                         << "my rec #1 100%.mp4";
    QTest::newRow("parent folder") << "../../etc/x.mp4"
                                   << "x.mp4";
    QTest::newRow("absolute") << "/tmp/x.mp4"
                              << "x.mp4";
    // A backslash separates folders on every platform, so the name cannot keep "..\" in front.
    QTest::newRow("backslash") << "..\\x.mp4"
                               << "x.mp4";
    // "." and ".." name folders, so as a last part they give an empty result.
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("dot") << "a/."
                         << "";
    QTest::newRow("folder only") << "a/"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_RecordFiles::fileName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(RecordName::fileName(name), file);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // In an empty folder the name comes back without a number. An unusable name must give an empty
    // string, not the folder's own path.
    QCOMPARE(RecordName::freeTarget(folder, name), file.isEmpty() ? QString() : folder + file);
}

void tst_RecordFiles::freeTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    // Leaves an empty file behind, closed when f goes out of scope. Later steps see all files
    // touched so far.
    auto touch = [&](const QString &name) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    QCOMPARE(RecordName::freeTarget(folder, "clip.mp4"), folder + "clip.mp4");
    touch("clip.mp4");
    QCOMPARE(RecordName::freeTarget(folder, "clip.mp4"), folder + "clip (1).mp4");
    // A download still being written holds its name too.
    touch("clip (1).mp4.part");
    QCOMPARE(RecordName::freeTarget(folder, "clip.mp4"), folder + "clip (2).mp4");
    QCOMPARE(RecordName::partialPath(folder + "clip (2).mp4"), folder + "clip (2).mp4.part");
    touch("a.b.mov");
    // The folder part x/ is dropped and the number goes before the last suffix only: a.b + (1) +
    // .mov.
    QCOMPARE(RecordName::freeTarget(folder, "x/a.b.mov"), folder + "a.b (1).mov");
    touch(".hidden");
    // A leading dot starts no suffix, so the number goes at the end.
    QCOMPARE(RecordName::freeTarget(folder, ".hidden"), folder + ".hidden (1)");
}

void tst_RecordFiles::playsAt_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plays");
    const QString media = QStringLiteral("http://10.77.0.2:8081/media/");
    QTest::newRow("its own address") << media + "a.mp4"
                                     << "a.mp4" << true;
    // aa.mp4 ends in a.mp4, so comparing only the end of the address would wrongly match.
    QTest::newRow("a longer name ending in it") << media + "aa.mp4"
                                                << "a.mp4" << false;
    QTest::newRow("a longer name starting with it") << media + "a.mp4.mp4"
                                                    << "a.mp4" << false;
    // %20, %23 and %25 decode to space, # and %, which gives the wanted name.
    QTest::newRow("percent-encoded") << media + "B%20%232%20100%25.mp4"
                                     << "B #2 100%.mp4" << true;
    QTest::newRow("as it is") << media + "B #2 100%.mp4"
                              << "B #2 100%.mp4" << true;
    QTest::newRow("encoded, a longer name") << media + "xB%20%232%20100%25.mp4"
                                            << "B #2 100%.mp4" << false;
    QTest::newRow("another device") << "http://10.77.0.3:8081/media/a.mp4"
                                    << "a.mp4" << false;
    QTest::newRow("a local file of that name") << "/home/u/a.mp4"
                                               << "a.mp4" << false;
    QTest::newRow("empty name") << media + "a.mp4"
                                << "" << false;
    // The address ends right after the slash, yet an empty name must match nothing.
    QTest::newRow("empty name, folder address") << media << "" << false;
    QTest::newRow("nothing playing") << ""
                                     << "a.mp4" << false;
}

void tst_RecordFiles::playsAt()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, plays);
    QCOMPARE(RecordName::playsAt(url, QStringLiteral("10.77.0.2"), name), plays);
}

// Creates a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(tst_RecordFiles)
#include "tst_recordfiles.moc"
