/*
 * Runs the operation log against real files and checks both the text of each line and the file it
 * lands in. Every test starts with its own empty folder, named by APPDATA, and with a clock that
 * stands still, so file names and time stamps are known beforehand. Lines go out through
 * writeOperateLog, and the files are read back once waitOperateLogWriters has returned. Several
 * tests hold operateLogMutex meanwhile: that stalls the writers, which fills the pool on purpose
 * or lets the clock move before a pending line is stored.
 */
#include <QtTest>

#include "operatelog_threads.h"
#include "testpaths.h"

namespace {
// Plain shared state without a lock of its own, though writers read it through fakeClock. Change
// it only when no writer is pending or while operateLogMutex is held, as dayBoundary does.
QDateTime s_fakeNow;
QDateTime fakeClock()
{
    return s_fakeNow;
}

// Gives an empty list for a file that cannot be opened, so a file that was never created counts as
// zero lines.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    // The closing newline leaves an empty last element: "a\nb\n" splits into "a", "b" and "".
    // Dropping just that one makes the size equal the number of lines, while blank lines in the
    // middle still count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

// The operation log: line layout, the pool and its overtake file, dates, tags.
class TestOperateLog : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> m_appdata;
    QString logDir() const { return m_appdata->path() + "/Corvane/log/"; }
    QString normalFile(const QString &day, const QString &tag) const
    {
        return logDir() + day + "---" + tag + "_corvane.txt";
    }
    QString overtakeFile(const QString &day, const QString &tag) const
    {
        return logDir() + day + "---" + tag + "_corvane_overtake.txt";
    }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous folder with its files. This runs before each
        // data row as well, which tags() needs because it compares the whole tree with an exact
        // list.
        m_appdata.reset(new QTemporaryDir);
        QVERIFY(m_appdata->isValid());
        qputenv("APPDATA", m_appdata->path().toUtf8());
        s_fakeNow = QDateTime(QDate(2024, 5, 6), QTime(10, 11, 12, 345));
        setOperateLogClock(&fakeClock);
    }
    void cleanup()
    {
        // Must come first: a writer still running would otherwise see the clock change under it,
        // or write while the next init() replaces the folder.
        waitOperateLogWriters();
        setOperateLogClock(nullptr);
        // composedLine names this thread, and the name becomes part of every line composed on it,
        // so it must not leak into later tests.
        QThread::currentThread()->setObjectName(QString());
    }

    void composedLine()
    {
        QThread::currentThread()->setObjectName("gui");
        // "%3D" stands for "=" in free-text values and must reach the file untouched.
        const QString message = "140235  执行Curl   curl -d eParam_NDIName=a%3Db%2 http://192.168.1.88:8081/config?";
        const QString line
            = composeOperateLogLine(message, "..\\..\\tools\\corvane_app\\ui\\corvane", 88, "Corvane::execCurl");
        QCOMPARE(line,
            "[2024-05-06 10:11:12:345][" + message
                + "][..\\..\\tools\\corvane_app\\ui\\corvane:88:Corvane::execCurl][gui]");

        // The last field is the name of the thread that composes the line, so a second thread must
        // give a different one. The name is set before start(), and the result is read only after
        // wait() has succeeded.
        QString fromThread;
        QThread *worker = QThread::create([&fromThread] { fromThread = composeOperateLogLine("m", "p", 1, "f"); });
        worker->setObjectName("Magic_Thread");
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QCOMPARE(fromThread, QString("[2024-05-06 10:11:12:345][m][p:1:f][Magic_Thread]"));
    }

    void normalLineLayout()
    {
        const QString line = composeOperateLogLine("7  执行Curl   curl -d action=reboot -X POST "
                                                   "http://192.168.1.88:8081/control?",
            "..\\..\\tools\\corvane_app\\ui\\corvane", 12, "Corvane::execCurl");
        writeOperateLog("192.168.1.88", line);
        waitOperateLogWriters();

        const QString path = normalFile("2024-05-06", "192.168.1.88");
        // Read as raw bytes because readLines decodes the text and drops the closing newline, the
        // two things checked here.
        QFile raw(path);
        QVERIFY2(raw.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = raw.readAll();
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(bytes.contains("执行Curl")); // stored as UTF-8

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 1);
        // The greedy middle group runs up to the last [iThreadCnt], so brackets inside the
        // composed line do no harm. The ID lies between 0 and kOperateLogWriters - 1; the number
        // at the end is the machine's ideal thread count, not the size of the pool.
        const QRegularExpression layout("^\\[ID\\](\\d+) (.*)\\[iThreadCnt\\](\\d+)$");
        const QRegularExpressionMatch m = layout.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QVERIFY(m.captured(1).toInt() >= 0 && m.captured(1).toInt() < kOperateLogWriters);
        QCOMPARE(m.captured(2), line);
        QCOMPARE(m.captured(3).toInt(), QThread::idealThreadCount());
        QVERIFY(!QFile::exists(overtakeFile("2024-05-06", "192.168.1.88")));
    }

    // Every writer blocked on the file mutex: the 31st line and later go to the overtake file at once.
    void burstBeyondPoolOvertakes()
    {
        const QString tag = "10.77.0.5";
        const int extra = 20;
        QStringList sent;
        operateLogMutex().lock();
        for (int i = 0; i < kOperateLogWriters + extra; ++i) {
            sent << QString("[line %1]").arg(i);
            writeOperateLog(tag, sent.last());
        }
        // Read while the mutex is still held: the extra lines must already be on disk, so the
        // overtake path can neither wait for this mutex nor leave the work to a blocked writer.
        const QStringList overtaken = readLines(overtakeFile("2024-05-06", tag));
        QVERIFY(!QFile::exists(normalFile("2024-05-06", tag)));
        operateLogMutex().unlock();
        waitOperateLogWriters();

        QCOMPARE(overtaken.size(), extra);
        for (int i = 0; i < extra; ++i)
            QCOMPARE(overtaken.at(i), sent.at(kOperateLogWriters + i) + QString::fromUtf8("线程数") + "30");

        const QStringList normal = readLines(normalFile("2024-05-06", tag));
        QCOMPARE(normal.size(), kOperateLogWriters);
        // Writers may get the mutex in any order, so the texts are compared as a set. For the IDs,
        // 30 different non-negative numbers with a maximum of 29 can only be 0 to 29, each used
        // once.
        QSet<int> ids;
        QSet<QString> texts;
        const QRegularExpression layout("^\\[ID\\](\\d+) (.*)\\[iThreadCnt\\]\\d+$");
        for (const QString &l : normal) {
            const QRegularExpressionMatch m = layout.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            ids.insert(m.captured(1).toInt());
            texts.insert(m.captured(2));
        }
        QCOMPARE(ids.size(), kOperateLogWriters);
        QCOMPARE(*std::max_element(ids.begin(), ids.end()), kOperateLogWriters - 1);
        for (int i = 0; i < kOperateLogWriters; ++i)
            QVERIFY(texts.contains(sent.at(i)));
    }

    // A free-running burst over several tags: every line ends up in one of the two files, once.
    void freeBurstLosesNothing()
    {
        const int count = 3000;
        // The tag follows from the number, so a line found in a file can be checked against the
        // tag it was sent to: 3000 lines make 1000 for each of the three.
        for (int i = 0; i < count; ++i)
            writeOperateLog(QString("10.77.1.%1").arg(i % 3), QString("[burst %1]").arg(i));
        waitOperateLogWriters();

        QSet<int> seen;
        int total = 0;
        const QRegularExpression number("\\[burst (\\d+)\\]");
        for (int t = 0; t < 3; ++t) {
            const QString tag = QString("10.77.1.%1").arg(t);
            for (const QString &path : { normalFile("2024-05-06", tag), overtakeFile("2024-05-06", tag) }) {
                for (const QString &l : readLines(path)) {
                    const int n = number.match(l).captured(1).toInt();
                    QCOMPARE(n % 3, t);
                    seen.insert(n);
                    ++total;
                }
            }
        }
        // Both checks are needed: if one line were lost and another written twice, the total would
        // still be 3000, but only 2999 different numbers would be seen.
        QCOMPARE(total, count);
        QCOMPARE(seen.size(), count);
    }

    void dayBoundary()
    {
        const QString tag = "192.168.1.88";
        s_fakeNow = QDateTime(QDate(2024, 5, 6), QTime(23, 59, 59, 999));
        writeOperateLog(tag, composeOperateLogLine("before", "p", 1, "f"));
        // The wait has to precede the clock change, or the first line could be filed under the
        // next day.
        waitOperateLogWriters();
        s_fakeNow = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 0, 1));
        writeOperateLog(tag, composeOperateLogLine("after", "p", 2, "f"));
        waitOperateLogWriters();

        const QStringList day1 = readLines(normalFile("2024-05-06", tag));
        const QStringList day2 = readLines(normalFile("2024-05-07", tag));
        QCOMPARE(day1.size(), 1);
        QCOMPARE(day2.size(), 1);
        QVERIFY(day1.first().contains("[2024-05-06 23:59:59:999][before]"));
        QVERIFY(day2.first().contains("[2024-05-07 00:00:00:001][after]"));

        // The file is chosen when the line is written: composed before midnight, written after.
        s_fakeNow = QDateTime(QDate(2024, 5, 7), QTime(23, 59, 59, 998));
        const QString late = composeOperateLogLine("late", "p", 3, "f");
        // Holding the mutex keeps the writer from choosing its file until the clock has passed
        // midnight. The line keeps its stamp of 05-07 23:59:59:998 but belongs in the file of
        // 05-08, and the file of 05-07 still has only "after".
        operateLogMutex().lock();
        writeOperateLog(tag, late);
        s_fakeNow = QDateTime(QDate(2024, 5, 8), QTime(0, 0, 0, 2));
        operateLogMutex().unlock();
        waitOperateLogWriters();
        const QStringList day3 = readLines(normalFile("2024-05-08", tag));
        QCOMPARE(day3.size(), 1);
        QVERIFY(day3.first().contains("[2024-05-07 23:59:59:998][late]"));
        QCOMPARE(readLines(normalFile("2024-05-07", tag)).size(), 1);
    }

    void tags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "192.168.1.88" << true;
        QTest::newRow("http host") << "http-update.example.com" << true;
        QTest::newRow("non-ascii") << QString::fromUtf8("http-设备") << true;
        // Dots are refused only when they make up the whole tag, as in the "." and ".." rows
        // below.
        QTest::newRow("dots inside") << "..a.." << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "../../etc/x" << false;
        QTest::newRow("backslash") << "..\\x" << false;
        QTest::newRow("colon") << "http-[::1]:8081" << false;
        QTest::newRow("star") << "a*b" << false;
        QTest::newRow("question") << "a?b" << false;
        QTest::newRow("quote") << "a\"b" << false;
        QTest::newRow("less") << "a<b" << false;
        QTest::newRow("greater") << "a>b" << false;
        QTest::newRow("pipe") << "a|b" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("newline") << "a\nb" << false;
        // Built from a QChar because a string literal would end at the NUL and give an empty tag.
        QTest::newRow("nul") << QString(QChar(0)) + "x" << false;
        QTest::newRow("del") << "a\x7f" << false;
    }
    void tags()
    {
        QFETCH(QString, tag);
        QFETCH(bool, valid);
        QCOMPARE(isValidOperateLogTag(tag), valid);

        writeOperateLog(tag, "normal");
        waitOperateLogWriters();
        // With every writer busy the same tag takes the overtake road, which must refuse it too.
        operateLogMutex().lock();
        // The pool is idle after the wait above, so these fillers take every writer exactly and
        // none overtakes. That is why "busy" is expected to have a normal file only.
        for (int i = 0; i < kOperateLogWriters; ++i)
            writeOperateLog("busy", "filler");
        writeOperateLog(tag, "overtake");
        operateLogMutex().unlock();
        waitOperateLogWriters();

        QStringList files;
        // Searches the whole temporary folder, hidden files included, so that a refused tag which
        // still created a file outside the log folder is noticed.
        QDirIterator it(m_appdata->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        QStringList expected { normalFile("2024-05-06", "busy") };
        if (valid)
            expected << normalFile("2024-05-06", tag) << overtakeFile("2024-05-06", tag);
        expected.sort();
        QCOMPARE(files, expected);
        if (valid) {
            QCOMPARE(readLines(normalFile("2024-05-06", tag)).size(), 1);
            QCOMPARE(readLines(overtakeFile("2024-05-06", tag)), QStringList { QString::fromUtf8("overtake线程数30") });
        }
    }

    void unsetAppdataUsesDataHome()
    {
        // Test mode moves the standard locations away from the user's real data, which matters
        // because asking for the path creates folders there.
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("APPDATA");
        const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString path = operateLogFilePath("10.77.0.1", s_fakeNow);
        QCOMPARE(path, home + "/Corvane/log/2024-05-06---10.77.0.1_corvane.txt");
        // No line is written in this test, yet the folder must exist once the path has been asked
        // for.
        QVERIFY(QFileInfo(home + "/Corvane/log").isDir());
        QCOMPARE(operateLogFilePath("10.77.0.1", s_fakeNow, true),
            home + "/Corvane/log/2024-05-06---10.77.0.1_corvane_overtake.txt");
    }

    // A process that ends while writers are still busy waits for them instead of aborting.
    void exitWaitsForWriters()
    {
        // Needs a process of its own, since the behaviour shows only when a process ends. The fake
        // clock does not reach it, so its files carry the real date.
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", m_appdata->path());
        helper.setProcessEnvironment(env);
        helper.setProgram(TestPaths::helper("logexit"));
        helper.setArguments({ QString::number(kOperateLogWriters) });
        helper.start();
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // Every line, the first and the held ones, in today's file and nowhere else (a writer left
        // to the statics' destruction finds no date to name its file by).
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        // With the argument 30 this means 31 lines: the first one and the 30 held ones.
        QCOMPARE(readLines(normalFile(today, "10.77.0.9")).size(), kOperateLogWriters + 1);
        const QStringList files = QDir(m_appdata->path() + "/Corvane/log").entryList(QDir::Files);
        QCOMPARE(files, QStringList { QFileInfo(normalFile(today, "10.77.0.9")).fileName() });
    }
};

QTEST_GUILESS_MAIN(TestOperateLog)
#include "tst_operatelog.moc"
