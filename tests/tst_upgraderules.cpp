/*
 * Checks how a firmware upgrade is judged, how versions, descriptors and file digests are handled,
 * and what a batch sends when settings are kept. The rule tests use plain QObjects with dynamic
 * properties as devices, call the rules in the order of an upgrade (begin, uploadAnswered,
 * otaAnswered, otaEnded) and read the properties or count() back. The batch tests drive a
 * FirmwareBatch through RecordedBatch, whose runners note commands instead of running them, so the
 * order of snapshot, upload, restore and reboot can be read from two lists.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "childprocess.h"
#include "configvalues.h"
#include "deviceapi.h"
#include "firmwarebatch.h"
#include "updatecheck.h"
#include "upgraderules.h"

namespace {

// A device record with the flags given as "upgrading,upgradsuccessful,upgradtimeout".
QObject *device(QObject *parent, bool upgrading, bool succeeded, bool unknown, int rtime = 600)
{
    // The properties are dynamic, so their names have to match those the rules read, letter for
    // letter: a misspelt name makes a new property without an error, and reading an absent one
    // gives false or 0. The object belongs to parent, which is a local in the tests and takes its
    // devices with it.
    auto *d = new QObject(parent);
    d->setProperty("upgrading", upgrading);
    d->setProperty("upgradsuccessful", succeeded);
    d->setProperty("upgradtimeout", unknown);
    d->setProperty("rtime", rtime);
    return d;
}

// A null argument leaves its key out, an empty one puts the key in with an empty text. So
// reply("success") is an answer without any file_md5, a different case from an answer with a wrong
// digest.
QVariantMap reply(const QString &status, const QString &md5 = QString())
{
    QVariantMap m;
    if (!status.isNull())
        m.insert(QStringLiteral("status"), status);
    if (!md5.isNull())
        m.insert(QStringLiteral("file_md5"), md5);
    return m;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so a second call replaces the former content, as digestRecord() needs.
    // The file is closed when f goes out of scope, so the bytes are written out before the caller
    // has the path read back.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot ending in _data is called before its test, which then runs once for each row
// added. The tests build their objects as locals, so a row passes no device state to the next; the
// environment variable that descriptorUrl() changes is put back there.
class tst_UpgradeRules : public QObject
{
    Q_OBJECT
private slots:
    void counts_data();
    void counts();
    void progressText_data();
    void progressText();
    void snapshotWait_data();
    void snapshotWait();
    void tickCountsDown();
    void uploadAnswer_data();
    void uploadAnswer();
    void retryOnlyWhileTakingPart();
    void otaOutcome_data();
    void otaOutcome();
    void cleanExit_data();
    void cleanExit();
    void toolThatNeverStartedIsNoCleanExit();
    void retriedUploadThatSucceedsCountsAsSucceeded();
    void newer_data();
    void newer();
    void descriptors();
    void descriptorUrl_data();
    void descriptorUrl();
    void packageNames_data();
    void packageNames();
    void digestsInBlocks();
    void digestOfAFileReadBadly_data();
    void digestOfAFileReadBadly();
    void digestRecord();
    void batchWaitsForACompleteSnapshot_data();
    void batchWaitsForACompleteSnapshot();
    void batchRestoresOnlyACompleteSnapshot_data();
    void batchRestoresOnlyACompleteSnapshot();
    void restoreRebootExpectedWhereTheDeviceComesBack_data();
    void restoreRebootExpectedWhereTheDeviceComesBack();
};

// A batch is over when succeeded plus unknown reach the number upgrading: "two of three ended" has
// 1 + 1 against 3 and goes on, while 1 + 1 against 2 is done. An empty batch has 0 against 0 and
// is over too.
void tst_UpgradeRules::counts_data()
{
    QTest::addColumn<QList<QVector<bool>>>("devices"); // upgrading, succeeded, unknown
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("t");
    QTest::addColumn<bool>("over");
    using L = QList<QVector<bool>>;
    QTest::newRow("none") << L {} << 0 << 0 << 0 << true;
    QTest::newRow("one running") << L { { true, false, false } } << 1 << 0 << 0 << false;
    QTest::newRow("two of three ended") << L { { true, true, false }, { true, false, true }, { true, false, false } }
                                        << 3 << 1 << 1 << false;
    // The first device carries both marks and goes to S alone. Counted in both, the row would give
    // 1 + 2 = 3 ended out of 2 devices, and such a surplus could close a batch while another
    // device was still running.
    QTest::newRow("both marks count as succeeded, once")
        << L { { true, true, true }, { true, false, true } } << 2 << 1 << 1 << true;
    // Devices outside the batch are left out of S and T, as the close check leaves them out.
    QTest::newRow("earlier batch leftovers ignored")
        << L { { false, true, false }, { false, false, true }, { true, false, false } } << 1 << 0 << 0 << false;
    QTest::newRow("all succeeded") << L { { true, true, false }, { true, true, false } } << 2 << 2 << 0 << true;
}

void tst_UpgradeRules::counts()
{
    QFETCH(QList<QVector<bool>>, devices);
    QObject parent;
    QList<QObject *> list;
    for (const QVector<bool> &d : devices)
        list << device(&parent, d[0], d[1], d[2]);
    list << nullptr; // a device gone meanwhile
    // The null entry must change none of the four results, not even in the row "none", where it is
    // the whole list.
    const UpgradeRules::Counts c = UpgradeRules::count(list);
    QTEST(c.upgrading, "u");
    QTEST(c.succeeded, "s");
    QTEST(c.unknown, "t");
    QTEST(c.over(), "over");
}

// The second row uses three different numbers, 7, 3 and 1, so that counts swapped in the text
// would show. With equal numbers a swap would pass unnoticed.
void tst_UpgradeRules::progressText_data()
{
    QTest::addColumn<int>("upgrading");
    QTest::addColumn<int>("succeeded");
    QTest::addColumn<int>("unknown");
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("升级中,升级期间请不要关闭电源或者操作MIREL.");
    QTest::newRow("start") << 4 << 0 << 0 << head + "共[4]个,成功[0]个,未知[0]个";
    QTest::newRow("each count in its place") << 7 << 3 << 1 << head + "共[7]个,成功[3]个,未知[1]个";
    QTest::newRow("unknown ahead") << 5 << 0 << 2 << head + "共[5]个,成功[0]个,未知[2]个";
}

void tst_UpgradeRules::progressText()
{
    // Filled by hand, so the text is tested apart from count() and needs no devices.
    UpgradeRules::Counts c;
    QFETCH(int, upgrading);
    QFETCH(int, succeeded);
    QFETCH(int, unknown);
    c.upgrading = upgrading;
    c.succeeded = succeeded;
    c.unknown = unknown;
    QTEST(UpgradeRules::progressText(c), "text");
}

void tst_UpgradeRules::snapshotWait_data()
{
    // Replies as they come: a parameter's name, or "" for a read that failed.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("states"); // P pending, C complete, F failed, U not waited for
    QTest::newRow("whole, in any order") << QStringList { "c", "a", "b" } << "PPC";
    // The verdict falls with the third reply, as many as there are parameters expected. A failed
    // read uses up one reply but does not settle the wait early, so the replies still on their way
    // find the wait in place.
    QTest::newRow("one read failed") << QStringList { "a", "", "c" } << "PPF";
    QTest::newRow("first read failed") << QStringList { "", "b", "c" } << "PPF";
    // Counting the replies is not enough: three have come, but c is missing, hence F and not C.
    QTest::newRow("a parameter twice, one missing") << QStringList { "a", "a", "b" } << "PPF";
    QTest::newRow("settled once, then not waited for") << QStringList { "a", "b", "c", "a" } << "PPCU";
}

// Notes the state after each reply as a letter, so the whole course is compared and not just its
// end. For "c", "a", "b" the text grows from P to PP to PPC.
void tst_UpgradeRules::snapshotWait()
{
    QFETCH(QStringList, replies);
    QFETCH(QString, states);
    UpgradeRules::SnapshotWait wait;
    const QString mac = QStringLiteral("00:11:22:33:44:55");
    wait.expect(mac, { "a", "b", "c" });
    QVERIFY(wait.waiting(mac));
    QString got;
    for (const QString &param : replies) {
        switch (wait.answer(mac, param)) {
        case UpgradeRules::SnapshotWait::State::Pending:
            got += 'P';
            break;
        case UpgradeRules::SnapshotWait::State::Complete:
            got += 'C';
            break;
        case UpgradeRules::SnapshotWait::State::Failed:
            got += 'F';
            break;
        case UpgradeRules::SnapshotWait::State::Unknown:
            got += 'U';
            break;
        }
    }
    QCOMPARE(got, states);
    // Complete and failed both end the wait. A reply that comes later, or one for an address that
    // was not expected, gets Unknown.
    QVERIFY(!wait.waiting(mac));
    QCOMPARE(wait.answer(QStringLiteral("other"), QStringLiteral("a")), UpgradeRules::SnapshotWait::State::Unknown);
    // A snapshot is whole only with every parameter in it.
    QVERIFY(UpgradeRules::snapshotComplete({ { "a", "1" }, { "b", "" }, { "c", "x" } }, { "a", "b", "c" }));
    // What counts is the key: an empty value, as b has in the check before, is still an answer,
    // while a missing b makes the snapshot incomplete.
    QVERIFY(!UpgradeRules::snapshotComplete({ { "a", "1" }, { "c", "x" } }, { "a", "b", "c" }));
    QVERIFY(!UpgradeRules::snapshotComplete({}, { "a" }));
}

void tst_UpgradeRules::tickCountsDown()
{
    QObject parent;
    // A leftover of an earlier batch: both marks set, 3 ticks left and not upgrading. begin() has
    // to wipe these and also set upgrading, since tick() refuses a device without it, as idle
    // shows further down.
    QObject *running = device(&parent, false, true, true, 3);
    UpgradeRules::begin(running);
    QCOMPARE(running->property("rtime").toInt(), 600);
    QCOMPARE(running->property("upgradsuccessful").toBool(), false);
    QCOMPARE(running->property("upgradtimeout").toBool(), false);
    QCOMPARE(running->property("upgrade_ota_file").toBool(), false);
    QVERIFY(UpgradeRules::tick(running));
    QCOMPARE(running->property("rtime").toInt(), 599);

    // Time runs out in two steps. With rtime 1 the first tick takes it to 0 and the device still
    // runs; the next one finds 0, sets upgradtimeout and leaves rtime at 0 instead of going
    // negative. Both return true. A device that starts with 600 is thus marked by the 601st tick.
    QObject *last = device(&parent, true, false, false, 1);
    QVERIFY(UpgradeRules::tick(last));
    QCOMPARE(last->property("rtime").toInt(), 0);
    QCOMPARE(last->property("upgradtimeout").toBool(), false);
    QVERIFY(UpgradeRules::tick(last));
    QCOMPARE(last->property("upgradtimeout").toBool(), true);
    QCOMPARE(last->property("rtime").toInt(), 0);

    // For a device that has succeeded or takes no part, tick() returns false and leaves rtime
    // alone, so a success does not turn into a time-out later.
    QObject *done = device(&parent, true, true, false, 100);
    QVERIFY(!UpgradeRules::tick(done));
    QCOMPARE(done->property("rtime").toInt(), 100);
    QObject *idle = device(&parent, false, false, false, 100);
    QVERIFY(!UpgradeRules::tick(idle));
    QCOMPARE(idle->property("rtime").toInt(), 100);
}

// A confirmation needs both the status "success" and the expected digest. The digest is compared
// letter for letter, so the upper-case form is refused although it denotes the same bytes.
void tst_UpgradeRules::uploadAnswer_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<bool>("confirmed");
    const QString md5 = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("success, same digest") << reply("success", md5) << true;
    QTest::newRow("success, other digest") << reply("success", "ffff") << false;
    QTest::newRow("success, upper-case digest") << reply("success", md5.toUpper()) << false;
    QTest::newRow("success, no digest") << reply("success") << false;
    QTest::newRow("failure, same digest") << reply("failed: upload rejected", md5) << false;
    QTest::newRow("nothing") << QVariantMap() << false;
}

void tst_UpgradeRules::uploadAnswer()
{
    QFETCH(QVariantMap, answer);
    QFETCH(bool, confirmed);
    QObject parent;
    QObject *d = device(&parent, true, false, false);
    // begin() clears the marks, so the values checked below come from uploadAnswered() and not
    // from an earlier state.
    UpgradeRules::begin(d);
    QCOMPARE(UpgradeRules::uploadAnswered(d, answer, QStringLiteral("0cc175b9c0f1b6a831c399e269772661")), confirmed);
    QCOMPARE(d->property("upgrade_ota_file").toBool(), confirmed);
    // Not confirmed: unknown at once, so the batch can end while the upload is retried.
    QCOMPARE(d->property("upgradtimeout").toBool(), !confirmed);
    QCOMPARE(UpgradeRules::retryUpload(d), !confirmed);
}

// A retry needs two things: an upload that was not confirmed and a device still in the batch. The
// first check shows that the retry is due, so the second turns false through the cleared upgrading
// alone.
void tst_UpgradeRules::retryOnlyWhileTakingPart()
{
    QObject parent;
    QObject *d = device(&parent, true, false, false);
    UpgradeRules::begin(d);
    UpgradeRules::uploadAnswered(d, reply("failed"), QStringLiteral("x"));
    QVERIFY(UpgradeRules::retryUpload(d));
    d->setProperty("upgrading", false); // the batch is over
    QVERIFY(!UpgradeRules::retryUpload(d));
}

// The verdict has two sources, the status in the answer and the way curl ended. Without a status
// the exit decides: an empty answer is a success after a clean exit and unknown after a broken
// one. A failure status outweighs a clean exit, and a success status keeps its mark even if the
// exit was broken.
void tst_UpgradeRules::otaOutcome_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<bool>("answered"); // the command printed something
    QTest::addColumn<bool>("clean"); // curl ended with exit status 0
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("unknown");
    QTest::newRow("success") << reply("success") << true << true << true << false;
    QTest::newRow("failure status") << reply("failed: flash write error") << true << true << false << true;
    QTest::newRow("empty answer") << QVariantMap() << false << true << true << false;
    // The device hung, reset or refused: nothing says its firmware changed.
    QTest::newRow("connection ended without an answer") << QVariantMap() << false << false << false << true;
    QTest::newRow("output without status") << QVariantMap { { "action", "ota" } } << true << true << true << false;
    QTest::newRow("output without status, then broken") << QVariantMap { { "action", "ota" } } << true << false
                                                        << false << true;
    // Both marks: counted as succeeded.
    QTest::newRow("success, then broken") << reply("success") << true << false << true << true;
}

void tst_UpgradeRules::otaOutcome()
{
    QFETCH(QVariantMap, answer);
    QFETCH(bool, answered);
    QFETCH(bool, clean);
    QFETCH(bool, succeeded);
    QObject parent;
    QObject *d = device(&parent, true, false, false);
    UpgradeRules::begin(d);
    // The upload is confirmed first, with the matching digest "m". A refused one would set
    // upgradtimeout by itself and blur what the update step did.
    UpgradeRules::uploadAnswered(d, reply("success", "m"), QStringLiteral("m"));
    bool failed = false;
    // Without output otaAnswered() is not called and failed stays false, so otaEnded() has to
    // judge by clean alone.
    if (answered)
        failed = UpgradeRules::otaAnswered(d, answer) == UpgradeRules::OtaAnswer::Failure;
    UpgradeRules::otaEnded(d, failed, clean); // the process ends after any output
    QCOMPARE(d->property("upgrade_ota").toBool(), true);
    QTEST(d->property("upgradsuccessful").toBool(), "succeeded");
    QTEST(d->property("upgradtimeout").toBool(), "unknown");
    // Whichever way the command ended, the device needs at least one mark, or the batch of one
    // would not be over and would go on waiting. With both marks it still adds 1 to succeeded.
    const UpgradeRules::Counts c = UpgradeRules::count({ d });
    QCOMPARE(c.over(), true);
    QCOMPARE(c.succeeded, succeeded ? 1 : 0);
}

// The shell takes curl's place here. A status other than 0, an end by a signal and a program that
// cannot be started all count as not clean. In the "killed" row $$ is the shell's own process id,
// so it ends by signal 9 instead of exiting.
void tst_UpgradeRules::cleanExit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("clean");
    QTest::newRow("exit 0") << "/bin/sh" << QStringList { "-c", "exit 0" } << true;
    QTest::newRow("curl's time-out") << "/bin/sh" << QStringList { "-c", "exit 28" } << false;
    QTest::newRow("empty reply") << "/bin/sh" << QStringList { "-c", "exit 52" } << false;
    QTest::newRow("killed") << "/bin/sh" << QStringList { "-c", "kill -9 $$" } << false;
    QTest::newRow("no such program") << "/nonexistent/curl" << QStringList() << false;
}

void tst_UpgradeRules::cleanExit()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    ChildProcess process;
    QSignalSpy ended(&process, &ChildProcess::stateChanged);
    process.start(program, arguments, QProcessEnvironment::systemEnvironment());
    // A process is in NotRunning before its start as well, so the spy must also have seen a
    // change. Otherwise the wait could end before anything had run.
    QTRY_VERIFY(process.state() == QProcess::NotRunning && !ended.isEmpty());
    QTEST(UpgradeRules::cleanExit(&process), "clean");
}

// A process object that was not started passes cleanExit(), as the first check shows. Whoever
// gives up before the start therefore has to call markNotStarted(), or the missing tool would read
// as a command that ended well.
void tst_UpgradeRules::toolThatNeverStartedIsNoCleanExit()
{
    // The runner ends a command at once when curl is missing; nothing ran, so nothing succeeded.
    ChildProcess process;
    QVERIFY(UpgradeRules::cleanExit(&process));
    UpgradeRules::markNotStarted(&process);
    QVERIFY(!UpgradeRules::cleanExit(&process));
}

// The refused upload marks the device unknown at once, then the second one goes through. That
// earlier mark must not tell against the device: the count ends at 1 succeeded and 0 unknown, and
// no further retry is due.
void tst_UpgradeRules::retriedUploadThatSucceedsCountsAsSucceeded()
{
    QObject parent;
    QObject *d = device(&parent, true, false, false);
    UpgradeRules::begin(d);
    QVERIFY(!UpgradeRules::uploadAnswered(d, reply("failed: upload rejected"), QStringLiteral("m")));
    QVERIFY(UpgradeRules::uploadAnswered(d, reply("success", "m"), QStringLiteral("m")));
    QVERIFY(!UpgradeRules::retryUpload(d));
    UpgradeRules::otaAnswered(d, reply("success"));
    const UpgradeRules::Counts c = UpgradeRules::count({ d });
    QCOMPARE(c.succeeded, 1);
    QCOMPARE(c.unknown, 0);
}

void tst_UpgradeRules::newer_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.1 padded, newer") << "1.0.1" << true;
    QTest::newRow("1.0.0.9 older") << "1.0.0.9" << false;
    QTest::newRow("1.0.0.10 equal") << "1.0.0.10" << false;
    QTest::newRow("1.0.0.11 newer") << "1.0.0.11" << true;
    QTest::newRow("2.0 two parts") << "2.0" << false;
    QTest::newRow("five parts") << "1.0.0.11.1" << false;
    QTest::newRow("1.0.0 equal after padding to 1.0.0.0, older") << "1.0.0" << false;
    // As text, "9" sorts after "10" and this version would look newer; as a number 9 is less than
    // 10.
    QTest::newRow("decimal, not text order") << "1.0.0.9" << false;
    QTest::newRow("1.1.0.0 newer at second part") << "1.1.0.0" << true;
    QTest::newRow("0.9.9.99 older at first part") << "0.9.9.99" << false;
    QTest::newRow("non-number counts 0") << "1.0.x.11" << true;
    QTest::newRow("empty part counts 0, equal") << "1..0.10" << false;
    QTest::newRow("empty part counts 0, newer") << "1..0.11" << true;
    QTest::newRow("empty") << "" << false;
}

void tst_UpgradeRules::newer()
{
    QFETCH(QString, latest);
    QFETCH(bool, newer);
    // The table is written for this own version. When the version is raised this check fails
    // first, and the rows have to be gone through again.
    QCOMPARE(UpdateCheck::ownVersion(), QStringLiteral("1.0.0.10"));
    QCOMPARE(UpdateCheck::isNewer(latest, UpdateCheck::ownVersion()), newer);
}

// The application descriptor has a section for each platform and the linux one must be picked. The
// windows entry carries the higher 9.9.9, so a mix-up would show. Text that is not JSON gives an
// empty version.
void tst_UpgradeRules::descriptors()
{
    const UpdateCheck::AppUpdate app = UpdateCheck::appUpdate(QStringLiteral(
        "{\"updates\":{\"windows\":{\"latest-version\":\"9.9.9\",\"download-url\":\"https://h/w.exe\"},"
        "\"linux\":{\"latest-version\":\"1.0.1\",\"download-url\":\"https://h/p/corvane_1.0.1_amd64.deb\"}}}"));
    QCOMPARE(app.version, QStringLiteral("1.0.1"));
    QCOMPARE(app.url, QStringLiteral("https://h/p/corvane_1.0.1_amd64.deb"));
    QVERIFY(UpdateCheck::appUpdate(QStringLiteral("not json")).version.isEmpty());

    // The firmware descriptor has no platform level: MD5 and download-url stand directly under
    // updates.
    const UpdateCheck::FirmwareUpdate fw = UpdateCheck::firmwareUpdate(
        QStringLiteral("{\"updates\":{\"MD5\":\"abc\",\"download-url\":\"https://h/MIREL_2601010.dat\"}}"));
    QCOMPARE(fw.md5, QStringLiteral("abc"));
    QCOMPARE(fw.url, QStringLiteral("https://h/MIREL_2601010.dat"));
}

void tst_UpgradeRules::descriptorUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    const QString path = UpdateCheck::appDescriptorPath();
    QTest::newRow("unset") << QString() << QString();
    QTest::newRow("host") << "updates.example.org"
                          << "https://updates.example.org" + path;
    QTest::newRow("host and port") << "127.0.0.1:8443"
                                   << "https://127.0.0.1:8443" + path;
    QTest::newRow("path smuggled in") << "evil.org/x?" << QString();
    QTest::newRow("user part") << "me@evil.org" << QString();
}

void tst_UpgradeRules::descriptorUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    const QByteArray saved = qgetenv("CORVANE_UPDATE_HOST");
    if (host.isNull())
        qunsetenv("CORVANE_UPDATE_HOST");
    else
        qputenv("CORVANE_UPDATE_HOST", host.toUtf8());
    const QString built = UpdateCheck::descriptorUrl(UpdateCheck::appDescriptorPath());
    // Put back before the compare, because a failing QCOMPARE returns at once and would leave the
    // row's host set for the tests that follow.
    qputenv("CORVANE_UPDATE_HOST", saved);
    QCOMPARE(built, url);
}

// The name is the last part of the path without the query. The base is what stands before the
// first dot of the name, so corvane_1.0.1_amd64.deb gives corvane_1. An empty base in a row means
// that baseName() is not checked there.
void tst_UpgradeRules::packageNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "https://h/a/corvane_1.0.1_amd64.deb"
                           << "corvane_1.0.1_amd64.deb"
                           << "corvane_1";
    QTest::newRow("query left out") << "https://h/a/MIREL_2601010.dat?x=1"
                                    << "MIREL_2601010.dat"
                                    << "MIREL_2601010";
    QTest::newRow("encoded slash stays in the name, refused") << "https://h/a/..%2F..%2Fx.deb"
                                                              << "../../x.deb"
                                                              << "";
    // A URL ending in .. or in a slash names no file, and .. used as a file name would lead to the
    // parent folder. Both give an empty name.
    QTest::newRow("dot-dot") << "https://h/a/.."
                             << ""
                             << "";
    QTest::newRow("folder") << "https://h/a/"
                            << ""
                            << "";
}

void tst_UpgradeRules::packageNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(QString, base);
    // In the row with %2F the column name holds what plain decoding would give, and that is not
    // the wanted result: got may be empty or free of slashes, but must not be that path.
    const QString got = UpdateCheck::packageName(url);
    // A name with a slash in it would leave the folder: never handed out.
    if (name.contains(QLatin1Char('/')))
        QVERIFY2(got.isEmpty() || !got.contains(QLatin1Char('/')), qPrintable(got));
    else
        QCOMPARE(got, name);
    if (!base.isEmpty())
        QCOMPARE(UpdateCheck::baseName(got), base);
}

// Compares the digests read from disk with those of the same bytes hashed in one go in memory. The
// size makes three full blocks and a rest of 17 bytes, so a reader that dropped the rest, or
// hashed a full buffer for it, would get another digest.
void tst_UpgradeRules::digestsInBlocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.dat"));
    // Larger than one 1 MiB block and not a multiple of it.
    QByteArray bytes(3 * 1048576 + 17, '\0');
    // char() keeps the low eight bits: index 0 gives 7, and index 9 gives 286, which is kept as
    // 30. Varied bytes let a shifted read change the digest, which a file of equal bytes would
    // hide.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + 7);
    writeFile(path, bytes);
    QCOMPARE(UpdateCheck::fileMd5(path),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    QCOMPARE(UpdateCheck::fileSha256(path),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QString error;
    // The error text is an optional second argument. An empty digest marks a failure without
    // doubt, since even an empty file has an MD5 of 32 hex digits.
    QVERIFY(UpdateCheck::fileMd5(dir.filePath(QStringLiteral("missing.dat")), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void tst_UpgradeRules::digestOfAFileReadBadly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("digest"); // false: no digest and an error
    // Opens, and its reads fail (no memory is mapped at address 0).
    QTest::newRow("read fails") << QStringLiteral("/proc/self/mem") << false;
    QTest::newRow("missing") << QStringLiteral("/nonexistent/fw.dat") << false;
    // Tells size 0 and has content: its digest is that of what it reads.
    QTest::newRow("no size told") << QStringLiteral("/proc/self/cmdline") << true;
}

// A successful open says nothing about the reads after it: when one fails there must be no digest
// at all, not that of the bytes read so far. And a file that reports size 0 has to be read to its
// end, not by its size.
void tst_UpgradeRules::digestOfAFileReadBadly()
{
    QFETCH(QString, path);
    QFETCH(bool, digest);
    QString error;
    const QString md5 = UpdateCheck::fileMd5(path, &error);
    const QString sha = UpdateCheck::fileSha256(path);
    if (!digest) {
        QVERIFY2(md5.isEmpty(), qPrintable(md5));
        QVERIFY(sha.isEmpty());
        QVERIFY(!error.isEmpty());
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The command line of this process stays the same between the two reads, so this gives the
    // bytes that fileMd5() saw. They must not be empty, or the row would only test an empty file.
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(md5, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    QVERIFY(error.isEmpty());
}

// Both texts have 11 bytes, so the second cannot be told from the first by size; the content has
// to decide. The record is written once, for the first text, and must no longer match once the
// file is changed or gone.
void tst_UpgradeRules::digestRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane_1.0.1_amd64.deb"));
    writeFile(path, "package one");
    QVERIFY(!UpdateCheck::digestRecordMatches(path)); // no record: not trusted
    QVERIFY(UpdateCheck::writeDigestRecord(path));
    QVERIFY(UpdateCheck::digestRecordMatches(path));
    writeFile(path, "package two"); // changed after the download
    QVERIFY(!UpdateCheck::digestRecordMatches(path));
    QFile::remove(path);
    QVERIFY(!UpdateCheck::digestRecordMatches(path));
}

// The batch with its commands recorded instead of run: what it sends, and when.
namespace {

// One batch with one device, and both ways it has of issuing commands replaced. The runners hold
// this, so the struct has to stay where it was made; its QObject member already rules out copies.
struct RecordedBatch
{
    // Declared first because members are initialised in the order of declaration, and batch and
    // device take it as their parent. It deletes both.
    QObject owner;
    FirmwareBatch *batch = new FirmwareBatch(QStringLiteral("tst_upgraderules"), &owner);
    QStringList sent; // "exectype|command line" of each command started
    QStringList written; // the restore's waited writes
    QObject *device = new QObject(&owner);
    RecordedBatch()
    {
        // The first runner serves commands that are started without waiting. It returns nothing;
        // the tests feed the replies in through snapshotReply().
        batch->setRunners(
            [this](QObject *, const QString &, const QStringList &arguments, const QVariantMap &values) {
                sent << values.value(QStringLiteral("exectype")).toString() + QLatin1Char('|')
                        + DeviceApi::commandLine(arguments);
            },
            [this](const QString &, const QStringList &arguments) {
                // The second runner serves writes whose reply the batch waits for, so it has to
                // return one. With this status a complete restore ends as Restored.
                written << DeviceApi::commandLine(arguments);
                return QStringLiteral("{\"status\":\"set success\"}");
            });
        device->setProperty("deviceip", QStringLiteral("127.0.0.1"));
        // The MAC address is the key for snapshotReply(), toRestore() and restore(), because the
        // IP address may change during an upgrade.
        device->setProperty("MACAddress", QStringLiteral("AA:BB:CC:00:00:01"));
    }
    // The caret and the escaped bar match the exectype as a whole at the start of an entry, so a
    // command that just has this word among its arguments is not counted as an upload.
    QStringList uploads() const { return sent.filter(QRegularExpression(QStringLiteral("^upgrade_ota_file\\|"))); }
    // Starts the device with its settings kept and answers every snapshot read; its MAC address.
    QString startKept(const QHash<QString, QString> &values = {})
    {
        // values overrides single parameters; the others get a=b, whose equals sign must be
        // escaped when written back, as the restore test checks. The two-argument arg() fills both
        // places in one pass, so a %1 inside a value would stay as it is.
        const QString mac = device->property("MACAddress").toString();
        batch->start(device, QStringLiteral("/tmp/MIREL_2612150.dat"), QStringLiteral("0123"), true);
        for (const QString &param : ConfigValues::configParams(false))
            batch->snapshotReply(mac,
                QStringLiteral("{\"param_name\":\"%1\",\"value\":\"%2\"}").arg(param, values.value(param, QStringLiteral("a=b"))));
        return mac;
    }
};

} // namespace

// Without kept settings the upload goes out at the start. With them it waits for the last reply
// and is held back if a read failed. The 100 lies past the end of the parameter list and is taken
// as its last index, so the row does not depend on the list's length.
void tst_UpgradeRules::batchWaitsForACompleteSnapshot_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("failedRead"); // index of the snapshot read that gets no answer, -1 none
    QTest::addColumn<bool>("uploadedBeforeReplies");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("dhcpOn");
    QTest::addColumn<bool>("askedAboutSettings");
    QTest::newRow("not kept: at once") << false << -1 << true << true << false << false;
    QTest::newRow("kept: after the snapshot") << true << -1 << false << true << true << false;
    QTest::newRow("kept, a read failed") << true << 3 << false << false << false << true;
    QTest::newRow("kept, the last read failed") << true << 100 << false << false << false << true;
}

void tst_UpgradeRules::batchWaitsForACompleteSnapshot()
{
    QFETCH(bool, keep);
    QFETCH(int, failedRead);
    QFETCH(bool, uploadedBeforeReplies);
    QFETCH(bool, uploaded);
    QFETCH(bool, dhcpOn);
    QFETCH(bool, askedAboutSettings);
    RecordedBatch b;
    QSignalSpy asked(b.batch, &FirmwareBatch::S_snapshotFailed);
    const QString mac = b.device->property("MACAddress").toString();
    b.batch->start(b.device, QStringLiteral("/tmp/MIREL_2612150.dat"), QStringLiteral("0123"), keep);
    // Checked before any reply has come: with settings kept, an upload here would begin to replace
    // the firmware before the settings are saved.
    QCOMPARE(b.uploads().size(), uploadedBeforeReplies ? 1 : 0);
    QCOMPARE(b.batch->toRestore(mac), keep);
    const QStringList params = ConfigValues::configParams(false);
    for (int i = 0; i < params.size(); ++i) {
        // With 3 the first half picks index 3. With 100 the second half picks the last index, as
        // long as the list has at most 100 entries. With -1 neither half holds and every read is
        // answered. A null string is the reply of a failed read.
        const bool fails = i == failedRead || (failedRead >= params.size() && i == params.size() - 1);
        b.batch->snapshotReply(mac,
            fails ? QString()
                  : QStringLiteral("{\"param_name\":\"%1\",\"value\":\"v%2\"}").arg(params.at(i)).arg(i));
    }
    QCOMPARE(b.uploads().size(), uploaded ? 1 : 0);
    // The command for DHCP goes out just in the row with a complete snapshot. A device whose
    // settings could not be saved is not touched, nor is one whose settings are not kept.
    QCOMPARE(b.sent.filter(QStringLiteral("param_name=eParam_DHCP")).size(), dhcpOn ? 1 : 0);
    QCOMPARE(asked.size(), askedAboutSettings ? 1 : 0);
    if (askedAboutSettings) {
        // Not restorable, and still nothing sent until the owner decides.
        QVERIFY(!b.batch->toRestore(mac));
        // The owner's decision against the upgrade: the device stops taking part, which ends this
        // batch of one, and its upload stays unsent.
        b.batch->leaveOut(b.device);
        QVERIFY(!b.device->property("upgrading").toBool());
        QVERIFY(b.batch->counts().over());
        QCOMPARE(b.uploads().size(), 0);
    }
}

// A complete snapshot is written back one parameter at a time, so the writes equal the size of the
// list. An incomplete one gives 0 writes, rather than a device with part of its settings.
void tst_UpgradeRules::batchRestoresOnlyACompleteSnapshot_data()
{
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("outcome");
    QTest::newRow("complete") << true << ConfigValues::configParams(false).size()
                              << int(FirmwareBatch::Restore::Restored);
    QTest::newRow("incomplete") << false << 0 << int(FirmwareBatch::Restore::Incomplete);
}

void tst_UpgradeRules::batchRestoresOnlyACompleteSnapshot()
{
    QFETCH(bool, complete);
    QFETCH(int, writes);
    QFETCH(int, outcome);
    RecordedBatch b;
    const QString mac = b.startKept();
    const QStringList params = ConfigValues::configParams(false);
    if (!complete) {
        // The batch keeps the snapshot in a dynamic property named after the MAC address. A
        // parameter is taken out after the batch has accepted the snapshot as whole, so restore()
        // has to check the content itself and cannot rely on the earlier verdict.
        QVariantMap snapshot = b.batch->property(mac.toUtf8().constData()).toMap();
        snapshot.remove(params.last());
        b.batch->setProperty(mac.toUtf8().constData(), snapshot);
    }
    QSignalSpy restored(b.batch, &FirmwareBatch::S_restored);
    // True says that there was something to restore, in the incomplete row as well. How it went is
    // told by the third argument of S_restored.
    QVERIFY(b.batch->restore(mac, QStringLiteral("127.0.0.2")));
    QCOMPARE(b.written.size(), writes);
    for (const QString &w : qAsConst(b.written))
        QVERIFY2(w.contains(QStringLiteral("value=a%3Db")) && w.contains(QStringLiteral("127.0.0.2")), qPrintable(w));
    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.first().at(2).value<FirmwareBatch::Restore>(), FirmwareBatch::Restore(outcome));
    QCOMPARE(b.sent.filter(QStringLiteral("action=reboot")).size(), complete ? 1 : 0);
    // The attempt uses the snapshot up in both rows, so a device is not written or rebooted a
    // second time.
    QVERIFY(!b.batch->toRestore(mac));
    QVERIFY(!b.batch->restore(mac, QStringLiteral("127.0.0.2"))); // nothing left to restore
}

void tst_UpgradeRules::restoreRebootExpectedWhereTheDeviceComesBack_data()
{
    QTest::addColumn<QString>("dhcp");
    QTest::addColumn<QString>("address"); // the kept static address
    QTest::addColumn<QStringList>("expected"); // where the restart is expected, in order
    const QString interim = QStringLiteral("127.0.0.200");
    QTest::newRow("static address elsewhere") << QStringLiteral("0") << QStringLiteral("127.0.0.15")
                                              << QStringList { interim, QStringLiteral("127.0.0.15") };
    QTest::newRow("static address where it is") << QStringLiteral("0") << interim << QStringList { interim };
    QTest::newRow("DHCP kept") << QStringLiteral("1") << QStringLiteral("127.0.0.15") << QStringList { interim };
}

// The reboot after a restore takes the device off its interim address and brings it back at its
// static one, where a row may be listed before the device has said who it is.
void tst_UpgradeRules::restoreRebootExpectedWhereTheDeviceComesBack()
{
    QFETCH(QString, dhcp);
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    RecordedBatch b;
    const QString mac
        = b.startKept({ { DeviceApi::Param::eParam_DHCP, dhcp }, { DeviceApi::Param::eParam_IPAddress, address } });
    QSignalSpy restarting(b.batch, &FirmwareBatch::S_restarting);
    QVERIFY(b.batch->restore(mac, QStringLiteral("127.0.0.200")));
    // The first argument of S_restarting is the address. The signal may come twice, but the reboot
    // itself is sent once.
    QStringList got;
    for (const QList<QVariant> &signal : qAsConst(restarting))
        got << signal.at(0).toString();
    QCOMPARE(got, expected);
    QCOMPARE(b.sent.filter(QStringLiteral("action=reboot")).size(), 1);
}

// Runs with a QCoreApplication, so no display is needed; its event loop is what cleanExit() waits
// in. The moc include after it is needed because a class with Q_OBJECT is defined in a source
// file.
QTEST_GUILESS_MAIN(tst_UpgradeRules)
#include "tst_upgraderules.moc"
