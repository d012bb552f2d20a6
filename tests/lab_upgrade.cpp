#include <QtTest>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "buttonanswerer.h"
#include "configvalues.h"
#include "corvane.h"
#include "item.h"
#include "lab.h"
#include "logcounter.h"
#include "modalanswerer.h"
#include "packagedigest.h"
#include "testpaths.h"
#include "treeview.h"
#include "upgraderules.h"
#include "windowdriver.h"

namespace {

// Answers the upgrade confirmation with the named button ("okpushButton", "Recovery" to keep the
// configuration), every other dialog with OK.
class Answerer : public ButtonAnswerer
{
public:
    explicit Answerer(const QString &confirmButton)
        : ButtonAnswerer(confirmButton, QStringLiteral("即将对您选择"))
    {
    }
};

// Answers each dialog by the first rule whose marker its text holds, every other one with OK.
class ScriptedAnswerer : public QObject
{
public:
    explicit ScriptedAnswerer(QList<QPair<QString, QString>> rules)
        : m_rules(std::move(rules))
    {
        connect(&m_timer, &QTimer::timeout, this, &ScriptedAnswerer::poll);
        m_timer.start(30);
    }
    QStringList shown;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        const QString text = ModalAnswerer::visibleTexts(modal).join(QLatin1Char('|'));
        shown << text;
        QString button = QStringLiteral("okpushButton");
        for (const auto &rule : qAsConst(m_rules)) {
            if (text.contains(rule.first)) {
                button = rule.second;
                break;
            }
        }
        if (auto *b = modal->findChild<QAbstractButton *>(button))
            b->click();
    }
    QList<QPair<QString, QString>> m_rules;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

QString makePackage(const QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 7));
    f.write(bytes);
    return path;
}

QString md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

qint64 msOf(const QJsonObject &request)
{
    return QDateTime::fromString(request.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

} // namespace

class lab_upgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void refusedDrops();
    void unreadablePackageIsReported();
    void batchWithOneDeviceRejectingEveryUpload();
    void failedOrMissingAnswerIsUnknown();
    void uploadAnsweredBeforeTheDigestIsJudgedByIt_data();
    void uploadAnsweredBeforeTheDigestIsJudgedByIt();
    void packageChangedWhileAskedIsHashedAgain_data();
    void packageChangedWhileAskedIsHashedAgain();
    void retryOfAnEarlierBatchStaysOutOfANewOne();
    void unreadableSettingsAreReportedBeforeTheUpload();
    void batchWithDevicesThatResetHangDropAndStayAway();
    void devicesAwayDuringTheBatchAreListedAgain_data();
    void devicesAwayDuringTheBatchAreListedAgain();
    void batchStartedDuringABatch();
    void keepConfigurationAcrossTheUpdate();
    void failedRestoreIsTriedOnceMoreThenReported();
    void restartAfterARestoreRaisesNoNotice();
    void deviceBackUnderANewAddressSucceeds();

private:
    template <typename T> T *child(const char *name) const
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    TreeView *list() const { return child<TreeView>("listView"); }
    Item *device(const QString &ip) const { return WindowDriver::deviceItem(m_window, ip); }
    // Takes devices nobody used yet, each listed with its MAC address known.
    QStringList takeDevices(int n);
    bool selectSeveral(const QStringList &ips);
    // The device received a request on `path` (with the form's `action`, when one is named) since
    // request number `from`, within a minute.
    bool seen(const QString &ip, const QString &path, const QString &action, int from);
    void drop(const QStringList &paths);
    QList<QJsonObject> uploadsTo(const QString &ip) const { return m_lab->requests(ip, QStringLiteral("/upload")); }
    bool waitForSummary(Answerer &answerer, int timeoutMs = 60000);
    // The text of a message window still open (the restore's messages do not wait) that holds `part`.
    QString openMessage(const QString &part) const;
    // The operation log the window keeps for the address.
    static QString logOf(const QString &ip);
    // The requests to `path` since request `from` whose form has `field` = `value`, on any address
    // (a device moves while it is updated and restored).
    int requestsSince(int from, const QString &path, const QString &field, const QString &value) const;
    int uploadsSince(int from, const QString &ip) const;

    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    QTemporaryDir m_appData;
    QTemporaryDir m_files;
    QStringList m_unused;
};

void lab_upgrade::initTestCase()
{
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    m_lab = Lab::current();
    QVERIFY(m_lab);
    m_unused = m_lab->addresses(QStringLiteral("MIREL"));
    QCOMPARE(m_unused.size(), 30);
    // Packages whose last change lies seconds back by the time a case drops them (the digest
    // computed while the question is open counts only for a file that has settled).
    for (const char *name : { "MIREL_2612251.dat", "MIREL_2612252.dat" })
        QVERIFY(!makePackage(m_files, QLatin1String(name), 300000).isEmpty());
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    for (const QString &ip : m_unused)
        QTRY_VERIFY_WITH_TIMEOUT(device(ip), 120000);
}

void lab_upgrade::cleanupTestCase()
{
    delete m_window;
}

void lab_upgrade::init()
{
    // Each case starts with no batch running, and without the messages earlier cases left open.
    QTRY_VERIFY_WITH_TIMEOUT(!list()->upgradeTimer->isActive(), 60000);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w != m_window)
            w->close();
    }
}

void lab_upgrade::cleanup()
{
    // A case that failed half-way leaves its batch to end, and its summary answered.
    Answerer answerer(QStringLiteral("okpushButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!list()->upgradeTimer->isActive() && !QApplication::activeModalWidget(), 90000);
}

QStringList lab_upgrade::takeDevices(int n)
{
    QStringList taken;
    while (taken.size() < n && !m_unused.isEmpty()) {
        const QString ip = m_unused.takeFirst();
        if (!QTest::qWaitFor(
                [&] { return device(ip) && !device(ip)->value("MACAddress").toString().isEmpty(); }, 60000)) {
            qWarning("device %s not listed with its MAC address", qPrintable(ip));
            return {};
        }
        taken << ip;
    }
    return taken;
}

bool lab_upgrade::seen(const QString &ip, const QString &path, const QString &action, int from)
{
    return !m_lab
                ->waitForRequest(
                    [&](const QJsonObject &r) {
                        return r.value("device").toString() == ip && r.value("path").toString() == path
                            && (action.isEmpty() || r.value("form").toObject().value("action").toString() == action);
                    },
                    60000, from)
                .isEmpty();
}

bool lab_upgrade::selectSeveral(const QStringList &ips)
{
    if (!WindowDriver::selectDevice(m_window, ips.first()))
        return false;
    TreeView *view = list();
    for (int i = 1; i < ips.size(); ++i) {
        Item *item = device(ips.at(i));
        const QModelIndex index = WindowDriver::deviceIndex(view, item);
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, Qt::ControlModifier, WindowDriver::rowTextPoint(item, rect));
        if (!QTest::qWaitFor([&] { return view->selectionOrder().size() == i + 1; }, 3000)) {
            qWarning("ctrl-click on %s did not add it to the selection", qPrintable(ips.at(i)));
            return false;
        }
    }
    return true;
}

void lab_upgrade::drop(const QStringList &paths)
{
    QWidget *target = child<QWidget>("device_list");
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(target->styleSheet().contains(QStringLiteral("dashed #4E6EF2")));
    QDropEvent dropped(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

bool lab_upgrade::waitForSummary(Answerer &answerer, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            return answerer.sawText(QStringLiteral("全部升级完成")) || answerer.sawText(QStringLiteral("部分升级完成"));
        },
        timeoutMs);
}

void lab_upgrade::refusedDrops()
{
    const QStringList ips = m_lab->addresses(QStringLiteral("MIREL")).mid(0, 1);
    QVERIFY(WindowDriver::selectDevice(m_window, ips.first()));
    QWidget *target = child<QWidget>("device_list");
    const QString a = makePackage(m_files, QStringLiteral("a_2612010.dat"), 100);
    const QString b = makePackage(m_files, QStringLiteral("b_2612010.dat"), 100);
    const QString upper = makePackage(m_files, QStringLiteral("c_2612010.DAT"), 100);
    const int uploads = m_lab->requests(QString(), QStringLiteral("/upload")).size();

    Answerer answerer(QStringLiteral("okpushButton"));
    drop({ a, b });
    QCOMPARE(answerer.shown, QStringList { QStringLiteral("请您拖拽一个固件包文件到此处!") });
    QVERIFY(target->styleSheet().contains(QStringLiteral("solid #464646")));
    QVERIFY(!target->styleSheet().contains(QStringLiteral("dashed")));

    drop({ upper });
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.last(), QStringLiteral("请您拖拽一个有效的固件升级包到此处"));
    QVERIFY(!target->styleSheet().contains(QStringLiteral("dashed")));

    QTest::qWait(500);
    QVERIFY(!list()->upgradeTimer->isActive());
    QCOMPARE(m_lab->requests(QString(), QStringLiteral("/upload")).size(), uploads);
    QVERIFY(!device(ips.first())->value("upgrading").toBool());
}

void lab_upgrade::unreadablePackageIsReported()
{
    const QString ip = m_lab->addresses(QStringLiteral("MIREL")).first();
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    Answerer answerer(QStringLiteral("okpushButton"));
    drop({ m_files.filePath(QStringLiteral("missing_2612010.dat")) });
    QTRY_COMPARE(answerer.shown.size(), 2);
    QVERIFY2(
        answerer.shown.at(0).startsWith(QStringLiteral("即将对您选择的1个MIREL")), qPrintable(answerer.shown.at(0)));
    QVERIFY2(answerer.shown.at(1).startsWith(QStringLiteral("文件打开失败! ")), qPrintable(answerer.shown.at(1)));
    QVERIFY(answerer.shown.at(1).size() > QStringLiteral("文件打开失败! ").size()); // with the reason
    QVERIFY(!list()->upgradeTimer->isActive());
    QVERIFY(!device(ip)->value("upgrading").toBool());
}

void lab_upgrade::batchWithOneDeviceRejectingEveryUpload()
{
    const QStringList ips = takeDevices(3);
    QCOMPARE(ips.size(), 3);
    const QString rejecting = ips.at(2);
    QVERIFY(m_lab->ctl({ "fault", rejecting, "reject-upload" }));
    // A comma and a semicolon in the path are curl's own syntax unless quoted.
    const QString package = makePackage(m_files, QStringLiteral("MIREL fw,v2;b_2612150.dat"), 200000);
    const QString md5 = md5Of(package);
    QList<QPointer<Item>> items;
    for (const QString &ip : ips)
        items << device(ip);
    QVERIFY(selectSeveral(ips));

    // Settings an earlier batch kept for a restore still to come.
    const QByteArray keptUnder = items.at(0)->value("MACAddress").toString().toUtf8();
    const QVariantMap kept { { QStringLiteral("eParam_NTPServer"), QStringLiteral("ntp.kept.example") } };
    m_window->setProperty(keptUnder.constData(), kept);

    Answerer answerer(QStringLiteral("okpushButton"));
    const QStringList before = m_window->property("needrestore").toStringList();
    drop({ package });
    QTRY_VERIFY(list()->upgradeTimer->isActive());
    QTRY_VERIFY(child<QWidget>("page_wait")->isVisible());
    QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 600);
    QVERIFY(child<QLabel>("tip")->text().contains(QStringLiteral("共[3]个")));
    QVERIFY(waitForSummary(answerer));
    QVERIFY2(
        answerer.shown.last().startsWith(QStringLiteral("部分升级完成,MIREL即将重启完成固件升级.成功[2]个,未知[1]个")),
        qPrintable(answerer.shown.last()));
    // OK without keeping: the restore list is left as it was, and so is what it would restore.
    QCOMPARE(m_window->property("needrestore").toStringList(), before);
    QCOMPARE(m_window->property(keptUnder.constData()).toMap(), kept);
    m_window->setProperty(keptUnder.constData(), QVariant());

    for (int i = 0; i < 2; ++i) {
        const QList<QJsonObject> sent = uploadsTo(ips.at(i));
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().value("upload_name").toString(), QStringLiteral("MIREL fw,v2;b_2612150.dat"));
        QCOMPARE(sent.first().value("upload_md5").toString(), md5);
        QVERIFY(items.at(i) && items.at(i)->value("upgradsuccessful").toBool());
    }
    QVERIFY(items.at(2) && items.at(2)->value("upgradtimeout").toBool());
    QVERIFY(!items.at(2)->value("upgradsuccessful").toBool());
    QVERIFY(!items.at(2)->value("upgrading").toBool());
    QVERIFY(
        items.at(2)->value("upgradtip").toStringList().join('\n').contains(QStringLiteral("上传固件 失败 原因 : ")));

    // Retries were paced, and they stop with the batch.
    QTest::qWait(2500);
    const QList<QJsonObject> attempts = uploadsTo(rejecting);
    QVERIFY(!attempts.isEmpty());
    for (int i = 1; i < attempts.size(); ++i)
        QVERIFY2(msOf(attempts.at(i)) - msOf(attempts.at(i - 1)) >= 1900,
            qPrintable(QStringLiteral("attempts %1 ms apart").arg(msOf(attempts.at(i)) - msOf(attempts.at(i - 1)))));
    QTest::qWait(UpgradeRules::kRetryPauseMs + 1000);
    QCOMPARE(uploadsTo(rejecting).size(), attempts.size());
    QVERIFY(m_lab->ctl({ "fault", rejecting, "none" }));
}

void lab_upgrade::failedOrMissingAnswerIsUnknown()
{
    const QStringList ips = takeDevices(2);
    QCOMPARE(ips.size(), 2);
    QVERIFY(m_lab->ctl({ "fault", ips.at(0), "ota-fail" }));
    // The update's connection ends without an answer: nothing says the firmware changed.
    QVERIFY(m_lab->ctl({ "fault", ips.at(1), "ota-silent" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612160.dat"), 50000);
    const QPointer<Item> failing = device(ips.at(0));
    const QPointer<Item> silent = device(ips.at(1));
    QVERIFY(selectSeveral(ips));
    Answerer answerer(QStringLiteral("okpushButton"));
    const int from = m_lab->requests().size();
    drop({ package });
    QVERIFY(waitForSummary(answerer));
    // Plain "confirm" keeps no settings: each device keeps its own address settings.
    QCOMPARE(requestsSince(from, "/config", "param_name", "eParam_DHCP"), 0);
    QVERIFY2(
        answerer.shown.last().startsWith(QStringLiteral("部分升级完成,MIREL即将重启完成固件升级.成功[0]个,未知[2]个")),
        qPrintable(answerer.shown.last()));
    QVERIFY(failing && silent);
    for (const QPointer<Item> &item : { failing, silent }) {
        QVERIFY(item->value("upgradtimeout").toBool());
        QVERIFY(!item->value("upgradsuccessful").toBool());
        QVERIFY(item->value("upgradtip").toStringList().contains(QStringLiteral("更新固件 未知")));
        QVERIFY(!item->value("upgradtip").toStringList().contains(QStringLiteral("更新固件 成功")));
    }
    for (const QString &ip : ips)
        QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

void lab_upgrade::uploadAnsweredBeforeTheDigestIsJudgedByIt_data()
{
    QTest::addColumn<QString>("digest"); // "package": the package's own; "" when it could not be computed
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("retried");
    QTest::newRow("the package's digest") << QStringLiteral("package") << true << false;
    QTest::newRow("another digest") << QStringLiteral("0123456789abcdef0123456789abcdef") << false << true;
    QTest::newRow("no digest") << QString() << false << false;
}

// The uploads start while the package is still hashed: an upload answered and ended before its
// digest is known is confirmed (and the update sent) only once the digest is in and matches.
void lab_upgrade::uploadAnsweredBeforeTheDigestIsJudgedByIt()
{
    QFETCH(QString, digest);
    QFETCH(bool, confirmed);
    QFETCH(bool, retried);
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QPointer<Item> item = device(ip);
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612240.dat"), 50000);
    if (digest == QLatin1String("package"))
        digest = md5Of(package);
    const int from = m_lab->requests().size();
    // Every curl of this row is counted: the wait below is for this row's own upload, and the row
    // leaves nothing running for the next one.
    LogCounter started(QStringLiteral("执行Curl   "));
    LogCounter ended(QStringLiteral("执行Curl 停止"));
    // A batch of its own, through the row's runner as the window's, whose tick never runs: it ends
    // only with the case.
    FirmwareBatch batch(QStringLiteral("lab_upgrade"));
    QTimer idle;
    idle.setInterval(3600 * 1000);
    batch.setTimer(&idle);
    batch.setRunners(
        [](QObject *row, const QString &, const QStringList &arguments, const QVariantMap &values) {
            if (auto *i = qobject_cast<Item *>(row))
                i->execCurl(arguments, values);
        },
        nullptr);
    // Its progress lines on the row, as the window words them.
    QObject::connect(&batch, &FirmwareBatch::S_tip, &batch,
        [](QObject *row, FirmwareBatch::Tip tip, const QString &detail) {
            if (auto *i = qobject_cast<Item *>(row))
                i->appendUpgradeTip(Item::upgradeTipText(tip, detail));
        });
    // Out of the batch that no window runs, whatever the outcome, so that no later summary counts it.
    const auto leave = qScopeGuard([item] {
        if (item)
            item->setValue("upgrading", false);
    });
    batch.start(item, package, QString(), false);
    QVERIFY(seen(ip, "/upload", QString(), from));
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 1 && ended.count() == started.count(), 30000);
    QVERIFY(item);
    QVERIFY(!item->value("upgrade_ota_file").toBool());
    QVERIFY(!item->value("upgradtimeout").toBool());
    QCOMPARE(requestsSince(from, "/control", "action", "ota"), 0);

    const int answered = m_lab->requests().size();
    batch.setPackageDigest({ item.data() }, digest);
    QCOMPARE(item->value("upgrade_ota_file").toBool(), confirmed);
    QCOMPARE(item->value("upgradtimeout").toBool(), !confirmed);
    if (confirmed) {
        QVERIFY(seen(ip, "/control", QStringLiteral("ota"), answered));
        QTRY_VERIFY_WITH_TIMEOUT(item->value("upgrade_ota").toBool(), 30000);
    } else {
        QVERIFY(item->value("upgradtip").toStringList().join('\n').contains(QStringLiteral("上传固件 失败 原因 : ")));
    }
    if (retried) {
        QVERIFY(seen(ip, "/upload", QString(), answered));
    } else {
        // Once a retry would have been due.
        QTest::qWait(UpgradeRules::kRetryPauseMs + 1000);
        QCOMPARE(uploadsSince(answered, ip), 0);
    }
    QCOMPARE(requestsSince(from, "/control", "action", "ota"), confirmed ? 1 : 0);
    item->setValue("upgrading", false); // no more retries
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() == started.count(), 30000);
}

void lab_upgrade::packageChangedWhileAskedIsHashedAgain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rewrite"); // the package is written anew while the question is open
    QTest::newRow("unchanged") << QStringLiteral("MIREL_2612251.dat") << false;
    QTest::newRow("written anew while asked") << QStringLiteral("MIREL_2612252.dat") << true;
}

// The package is hashed while the confirmation is open; the devices get the digest of the file as
// it is when the user confirms.
void lab_upgrade::packageChangedWhileAskedIsHashedAgain()
{
    QFETCH(QString, name);
    QFETCH(bool, rewrite);
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QPointer<Item> item = device(ip);
    const QString package = m_files.filePath(name);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(package).metadataChangeTime().msecsTo(QDateTime::currentDateTime())
            > PackageDigest::kSettledNs / 1000000 + 500,
        10000);
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    LogCounter again(QStringLiteral("重新计算 MD5"));
    // The user confirms once the digest computed meanwhile is in; the file may change before that.
    bool asked = false;
    QStringList shown;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        const QString text = ModalAnswerer::visibleTexts(modal).join(QLatin1Char('|'));
        if (text.contains(QStringLiteral("即将对您选择")) && !asked) {
            const auto *digest = m_window->findChild<PackageDigest *>(QStringLiteral("package digest"));
            if (!digest || !digest->aheadDone())
                return;
            asked = true;
            if (rewrite && makePackage(m_files, name, 300001).isEmpty())
                qWarning("the package could not be written anew");
        } else if (shown.isEmpty() || shown.last() != text) {
            shown << text;
        }
        if (auto *ok = modal->findChild<QAbstractButton *>(QStringLiteral("okpushButton")))
            ok->click();
    });
    user.start(30);
    const int from = m_lab->requests().size();
    drop({ package });
    QVERIFY(asked);
    const QString md5 = md5Of(package);
    QTRY_VERIFY_WITH_TIMEOUT(item && (item->value("upgrade_ota_file").toBool() || item->value("upgradtimeout").toBool()),
        30000);
    QVERIFY2(item->value("upgrade_ota_file").toBool(), qPrintable(item->value("upgradtip").toStringList().join('\n')));
    QCOMPARE(uploadsSince(from, ip), 1);
    const QList<QJsonObject> sent = uploadsTo(ip);
    QCOMPARE(sent.last().value("upload_md5").toString(), md5);
    QCOMPARE(again.count(), rewrite ? 1 : 0); // unchanged: the digest computed while asked
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().startsWith(QStringLiteral("全部升级完成")), 60000);
}

// A device whose upload was refused in one batch and that is taken into a second one before its
// retry is due: the retry belongs to the first and sends nothing.
void lab_upgrade::retryOfAnEarlierBatchStaysOutOfANewOne()
{
    const QStringList ips = takeDevices(2);
    QCOMPARE(ips.size(), 2);
    const QString ip = ips.at(0);
    QVERIFY(m_lab->ctl({ "fault", ip, "reject-upload" }));
    // The other device keeps the first batch running.
    QVERIFY(m_lab->ctl({ "fault", ips.at(1), "ota-hang" }));
    const QString first = makePackage(m_files, QStringLiteral("MIREL_2612210.dat"), 50000);
    const QString second = makePackage(m_files, QStringLiteral("MIREL_2612220.dat"), 50000);
    const QPointer<Item> item = device(ip);
    QVERIFY(selectSeveral(ips));
    Answerer answerer(QStringLiteral("okpushButton"));
    drop({ first });
    QTRY_VERIFY_WITH_TIMEOUT(
        item->value("upgradtip").toStringList().join('\n').contains(QStringLiteral("上传固件 失败")), 20000);
    // The second batch's upload is still under way when the first one's retry would be due.
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
    QVERIFY(m_lab->ctl({ "fault", ip, "slow", "4000" }));
    const int from = m_lab->requests().size();
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    drop({ second });
    QTRY_COMPARE(child<QProgressBar>("progressBar")->maximum(), 1200);
    QVERIFY(!m_lab->waitForRequest(
                      [&](const QJsonObject &r) {
                          return r.value("device").toString() == ip && r.value("path").toString() == "/upload";
                      },
                      10000, from)
                 .isEmpty());
    QTest::qWait(UpgradeRules::kRetryPauseMs + 3000);
    QStringList sent;
    const QList<QJsonObject> all = m_lab->requests(ip, QStringLiteral("/upload"));
    for (const QJsonObject &r : all.mid(all.size() - uploadsSince(from, ip)))
        sent << r.value("upload_name").toString();
    QCOMPARE(sent, QStringList { QStringLiteral("MIREL_2612220.dat") });
    QVERIFY(!item->value("upgradtip").toStringList().contains(QStringLiteral("重新开始上传固件(MIREL_2612210.dat)")));
    for (const QString &d : ips)
        QVERIFY(m_lab->ctl({ "fault", d, "none" }));
    QVERIFY(waitForSummary(answerer, 120000));
}

// With the settings kept, a device whose settings cannot be read is named before anything is sent
// to it; left out, it gets no upload and leaves the batch.
void lab_upgrade::unreadableSettingsAreReportedBeforeTheUpload()
{
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QString mac = device(ip)->value("MACAddress").toString();
    const QPointer<Item> item = device(ip);
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612230.dat"), 50000);
    QVERIFY(m_lab->ctl({ "fault", ip, "garbage" }));
    const int from = m_lab->requests().size();
    ScriptedAnswerer answerer({ { QStringLiteral("即将对您选择"), QStringLiteral("Recovery") },
        { QStringLiteral("设置读取失败"), QStringLiteral("cancelpushButton") } });
    drop({ package });
    const QString question = QStringLiteral("%1 的设置读取失败,升级后无法恢复.是否不保留设置升级该设备?").arg(ip);
    QTRY_VERIFY_WITH_TIMEOUT(answerer.shown.contains(question), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!list()->upgradeTimer->isActive(), 10000);
    QVERIFY(item && !item->value("upgrading").toBool());
    QCOMPARE(uploadsSince(from, ip), 0);
    QCOMPARE(requestsSince(from, "/control", "action", "ota"), 0);
    QVERIFY(!m_window->property("needrestore").toStringList().contains(mac));
    QVERIFY(item->value("upgradtip").toStringList().contains(QStringLiteral("未升级")));
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

// The batch an operator meets: one device resets its settings at "ota" while its snapshot is still
// being read, one hangs, one drops off during its upload, one is away once "ota" arrived.
void lab_upgrade::batchWithDevicesThatResetHangDropAndStayAway()
{
    const QStringList ips = takeDevices(4);
    QCOMPARE(ips.size(), 4);
    const QString hanging = ips.at(0), dropping = ips.at(1), away = ips.at(2), resetting = ips.at(3);
    QStringList macs;
    for (const QString &ip : ips)
        macs << device(ip)->value("MACAddress").toString();
    const QString kept = QStringLiteral("ntp.batch.example");
    QVERIFY(m_lab->ctl({ "set", resetting, "eParam_NTPServer", kept }));
    QVERIFY(m_lab->ctl({ "fault", resetting, "ota-reset" }));
    // Its reads of the settings answer late: without waiting for them, its update would win the
    // race. Its writes need not be slow.
    for (const QString &param : ConfigValues::configParams(false))
        QVERIFY(m_lab->ctl({ "fault", resetting, "slow-read", param, "1500" }));
    QVERIFY(m_lab->ctl({ "fault", hanging, "ota-hang" }));
    QVERIFY(m_lab->ctl({ "fault", dropping, "slow", "5000" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612240.dat"), 50000);
    const int from = m_lab->requests().size();
    QVERIFY(selectSeveral(ips));
    Answerer answerer(QStringLiteral("Recovery"));
    drop({ package });

    QVERIFY(seen(dropping, "/upload", QString(), from));
    QVERIFY(m_lab->ctl({ "fault", dropping, "none" }));
    QVERIFY(m_lab->ctl({ "offline", dropping, "8" }));
    QVERIFY(seen(away, "/control", "ota", from));
    QVERIFY(m_lab->ctl({ "offline", away }));

    QVERIFY(waitForSummary(answerer, 240000));
    // The hung device's update never answered; the others took it.
    QVERIFY2(answerer.shown.last().startsWith(
                 QStringLiteral("部分升级完成,MIREL即将重启完成固件升级.成功[3]个,未知[1]个")),
        qPrintable(answerer.shown.last()));
    QVERIFY(m_lab->ctl({ "fault", hanging, "none" }));
    QVERIFY(m_lab->ctl({ "online", away }));

    // The resetting device's settings were read before its update and written back after it.
    QTRY_VERIFY_WITH_TIMEOUT(!openMessage(QStringLiteral("恢复设置成功,MIREL设备正在重启.")).isEmpty(), 120000);
    QVERIFY(openMessage(QStringLiteral("恢复设置失败")).isEmpty());
    QString value;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_lab->ctl({ "get", resetting, "eParam_NTPServer" }, &value) && value.trimmed() == "ok " + kept, 60000);
    QVERIFY(m_lab->ctl({ "fault", resetting, "none" }));

    // Every device answers again, and each is listed once, by its MAC address, where it is now.
    auto rowsOf = [&](const QString &mac) {
        int n = 0;
        for (Item *d : list()->rootItem()->devices(QString()))
            n += d->value("MACAddress").toString() == mac;
        return n;
    };
    for (const QString &mac : macs)
        QTRY_VERIFY2_WITH_TIMEOUT(rowsOf(mac) == 1, qPrintable(mac + " rows " + QString::number(rowsOf(mac))), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(device(resetting) && device(resetting)->value("online").toBool(), 60000);
    // No row stays behind at an address a device left, so no notice says such an address went away.
    const qint64 quiet = 20000;
    QTest::qWait(int(quiet));
    for (const QString &mac : macs)
        QCOMPARE(rowsOf(mac), 1);
    for (Item *d : list()->rootItem()->devices(QString()))
        QVERIFY2(d->value("online").toBool(), qPrintable(d->value("deviceip").toString()));
    QDir logs(Corvane::dataDir(QStringLiteral("log")));
    for (const QString &name : logs.entryList(QDir::Files)) {
        QFile f(logs.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!QString::fromUtf8(f.readAll()).contains(QStringLiteral("设备离线")), qPrintable(name));
    }
}

void lab_upgrade::devicesAwayDuringTheBatchAreListedAgain_data()
{
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("slowAfter"); // ms the slow device takes to answer once the batch is over
    QTest::addColumn<int>("macReadAfter"); // ms more it takes to answer a read of its MAC address then
    QTest::newRow("confirm") << QStringLiteral("okpushButton") << 0 << 0;
    // The settings are kept: each device is on DHCP for its update and comes back elsewhere first.
    QTest::newRow("confirm and save the configuration") << QStringLiteral("Recovery") << 0 << 0;
    // Slower than the read time-out, as devices often are right after an update.
    QTest::newRow("confirm, slow after the batch") << QStringLiteral("okpushButton") << 2500 << 0;
    // Found quickly at each address, but says who it is there only after the read time-out.
    QTest::newRow("confirm and save, MAC address read late")
        << QStringLiteral("Recovery") << 0 << 3000;
}

void lab_upgrade::devicesAwayDuringTheBatchAreListedAgain()
{
    QFETCH(QString, confirm);
    QFETCH(int, slowAfter);
    QFETCH(int, macReadAfter);
    const QStringList ips = takeDevices(2);
    QCOMPARE(ips.size(), 2);
    // One answers slowly (within the read time-out) and is away for a while during its upload; the
    // other is away from its update command until after the batch.
    const QString slow = ips.at(0), away = ips.at(1);
    QStringList macs;
    for (const QString &ip : ips)
        macs << device(ip)->value("MACAddress").toString();
    QVERIFY(m_lab->ctl({ "fault", slow, "slow", "1200" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612260.dat"), 50000);
    const int from = m_lab->requests().size();
    QVERIFY(selectSeveral(ips));
    Answerer answerer(confirm);
    drop({ package });
    // Each is taken away by the address the request came to, in whichever order the two come (with
    // the settings kept, the slow one's upload waits for its snapshot).
    auto sawSince = [&](const QString &ip, const QString &path, const QString &action) {
        const QList<QJsonObject> all = m_lab->requests();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject &r = all.at(i);
            if (r.value("device").toString() == ip && r.value("path").toString() == path
                && (action.isEmpty() || r.value("form").toObject().value("action").toString() == action))
                return true;
        }
        return false;
    };
    bool slowTaken = false, awayTaken = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (!slowTaken && sawSince(slow, "/upload", QString()))
                slowTaken = m_lab->ctl({ "offline", slow, "8" });
            if (!awayTaken && sawSince(away, "/control", "ota"))
                awayTaken = m_lab->ctl({ "offline", away });
            return slowTaken && awayTaken;
        },
        120000));
    QVERIFY(waitForSummary(answerer, 240000));
    QVERIFY(m_lab->ctl({ "online", away }));
    if (slowAfter > 0)
        QVERIFY(m_lab->ctl({ "fault", slow, "slow", QString::number(slowAfter) }));
    if (macReadAfter > 0) {
        QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
        QVERIFY(m_lab->ctl({ "fault", slow, "slow-read", "eParam_MACAddress", QString::number(macReadAfter) }));
    }

    // The user's view: the rows the model shows for a MAC address.
    auto shownRows = [&](const QString &mac) {
        QVector<Item *> rows;
        TreeView *view = list();
        QAbstractItemModel *model = view->model();
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            for (int r = 0; r < model->rowCount(group); ++r) {
                auto *row = static_cast<Item *>(model->index(r, 0, group).internalPointer());
                if (row && row->value("MACAddress").toString() == mac)
                    rows << row;
            }
        }
        return rows;
    };
    auto listedOnceAndOnline = [&](const QString &mac) {
        const QVector<Item *> rows = shownRows(mac);
        if (rows.size() != 1 || !rows.first()->value("online").toBool())
            return false;
        // The address finds that row, as discovery looks it up.
        return device(rows.first()->value("deviceip").toString()) == rows.first();
    };
    auto rowsText = [&](const QString &mac) {
        QStringList out;
        for (Item *row : shownRows(mac))
            out << row->value("deviceip").toString() + (row->value("online").toBool() ? " online" : " offline");
        return (mac + " rows: " + out.join(", ")).toUtf8();
    };
    for (const QString &mac : macs)
        QTRY_VERIFY2_WITH_TIMEOUT(listedOnceAndOnline(mac), rowsText(mac).constData(), 90000);

    // The refresh button takes every row away; discovery lists each device again.
    auto *refresh = child<QAbstractButton>("refreshDevice");
    QTest::mouseClick(refresh, Qt::LeftButton);
    for (const QString &mac : macs)
        QVERIFY(shownRows(mac).isEmpty());
    for (const QString &mac : macs)
        QTRY_VERIFY2_WITH_TIMEOUT(listedOnceAndOnline(mac), rowsText(mac).constData(), 45000);
    QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
}

void lab_upgrade::batchStartedDuringABatch()
{
    const QStringList ips = takeDevices(2);
    QCOMPARE(ips.size(), 2);
    // Slow devices keep the first batch running while the second one starts.
    for (const QString &ip : ips)
        QVERIFY(m_lab->ctl({ "fault", ip, "slow", "3000" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612170.dat"), 50000);
    Answerer answerer(QStringLiteral("okpushButton"));
    QVERIFY(WindowDriver::selectDevice(m_window, ips.at(0)));
    drop({ package });
    QTimer *tick = list()->upgradeTimer;
    QTRY_VERIFY(tick->isActive());
    const int timerId = tick->timerId();
    QProgressBar *bar = child<QProgressBar>("progressBar");
    QCOMPARE(bar->maximum(), 600);

    QVERIFY(WindowDriver::selectDevice(m_window, ips.at(1)));
    drop({ package });
    QTRY_COMPARE(bar->maximum(), 1200);
    QVERIFY(tick->isActive());
    QCOMPARE(tick->timerId(), timerId); // not restarted
    QVERIFY(!answerer.sawText(QStringLiteral("全部升级完成")));
    QTRY_VERIFY(child<QLabel>("tip")->text().contains(QStringLiteral("共[2]个")));

    QVERIFY(waitForSummary(answerer));
    QVERIFY2(answerer.shown.last().startsWith(QStringLiteral("全部升级完成,MIREL即将重启完成固件升级.成功[2]个")),
        qPrintable(answerer.shown.last()));
    for (const QString &ip : ips)
        QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

QString lab_upgrade::openMessage(const QString &part) const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == m_window)
            continue;
        for (const QLabel *l : w->findChildren<QLabel *>()) {
            if (l->text().contains(part))
                return l->text();
        }
    }
    return QString();
}

int lab_upgrade::requestsSince(int from, const QString &path, const QString &field, const QString &value) const
{
    int n = 0;
    const QList<QJsonObject> all = m_lab->requests();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject form = all.at(i).value("form").toObject();
        n += all.at(i).value("path").toString() == path && form.value(field).toString() == value;
    }
    return n;
}

int lab_upgrade::uploadsSince(int from, const QString &ip) const
{
    int n = 0;
    const QList<QJsonObject> all = m_lab->requests();
    for (int i = from; i < all.size(); ++i)
        n += all.at(i).value("path").toString() == "/upload" && all.at(i).value("device").toString() == ip;
    return n;
}

void lab_upgrade::keepConfigurationAcrossTheUpdate()
{
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QString mac = device(ip)->value("MACAddress").toString();
    // The update puts the settings back to their defaults, so that only a restore brings them back.
    QVERIFY(m_lab->ctl({ "fault", ip, "ota-reset" }));
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIName", "Studio=A&B" }));
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NTPServer", "ntp.lab.example" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612180.dat"), 50000);
    const int from = m_lab->requests().size();

    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    Answerer answerer(QStringLiteral("Recovery"));
    drop({ package });
    QTRY_VERIFY(m_window->property("needrestore").toStringList().contains(mac));
    // The snapshot is filed under the MAC address, and the device is switched to DHCP before its update.
    QTRY_COMPARE(m_window->property(mac.toUtf8().constData()).toMap().value("eParam_NDIName").toString(),
        QStringLiteral("Studio=A&B"));
    QVERIFY(!m_lab
                 ->waitForRequest(
                     [&](const QJsonObject &r) {
                         return r.value("device").toString() == ip && r.value("path").toString() == "/config"
                             && r.value("form").toObject().value("param_name").toString() == "eParam_DHCP"
                             && r.value("form").toObject().value("value").toString() == "1";
                     },
                     20000, from)
                 .isEmpty());
    QVERIFY(waitForSummary(answerer));

    // Back after the update (under DHCP, at a new address): the kept settings are written back,
    // the device is rebooted and the user told.
    auto restoredMessage = [&] { return openMessage(QStringLiteral("恢复设置成功,MIREL设备正在重启.")); };
    QTRY_VERIFY_WITH_TIMEOUT(!restoredMessage().isEmpty(), 90000);
    QVERIFY(!m_window->property("needrestore").toStringList().contains(mac));
    const QString message = restoredMessage();
    const QString address = message.section(QLatin1Char(' '), 0, 0);
    QString value;
    QVERIFY(m_lab->ctl({ "get", address, "eParam_NDIName" }, &value)
        || m_lab->ctl({ "get", ip, "eParam_NDIName" }, &value));
    QCOMPARE(value.trimmed(), QStringLiteral("ok Studio=A&B"));
    const QList<QJsonObject> reboots = m_lab->requests(address, QStringLiteral("/control"));
    bool rebootSent = false;
    for (const QJsonObject &r : reboots)
        rebootSent = rebootSent || r.value("form").toObject().value("action").toString() == "reboot";
    QVERIFY(rebootSent);
    // The restore put the device back on its static address once it restarted.
    QTRY_VERIFY_WITH_TIMEOUT(m_lab->ctl({ "get", ip, "eParam_DHCP" }, &value) && value.trimmed() == "ok 0", 30000);
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

// A device that refuses one of its kept settings: the restore reboots it and tries once more when
// it reports again, then says it failed, and nothing is left to restore.
void lab_upgrade::failedRestoreIsTriedOnceMoreThenReported()
{
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QString mac = device(ip)->value("MACAddress").toString();
    const QString kept = QStringLiteral("ntp.kept.example");
    QVERIFY(m_lab->ctl({ "fault", ip, "ota-reset" }));
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NTPServer", kept }));
    QVERIFY(m_lab->ctl({ "fault", ip, "reject-set", "eParam_NTPServer" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612200.dat"), 50000);
    const int from = m_lab->requests().size();

    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    Answerer answerer(QStringLiteral("Recovery"));
    drop({ package });
    QTRY_COMPARE(m_window->property(mac.toUtf8().constData()).toMap().value("eParam_NTPServer").toString(), kept);
    QVERIFY(waitForSummary(answerer));

    // First try, once the updated device reports (under DHCP elsewhere): refused, so it is
    // rebooted and kept for one more try.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->property("needrestore").toStringList().contains(mac + "1"), 90000);
    QCOMPARE(m_window->property("needrestore").toStringList().count(mac), 1);
    QCOMPARE(requestsSince(from, "/config", "value", kept), 1);
    QTRY_COMPARE(requestsSince(from, "/control", "action", "reboot"), 1);
    QVERIFY(openMessage(QStringLiteral("恢复设置失败")).isEmpty());

    // Second try, when it reports again after that reboot (back on its static address): refused
    // again, told, and the list holds nothing of it any more.
    const QString failed = QStringLiteral("恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备.");
    QTRY_VERIFY_WITH_TIMEOUT(!openMessage(failed).isEmpty(), 90000);
    QVERIFY2(openMessage(failed).endsWith(QLatin1Char(' ') + failed), qPrintable(openMessage(failed)));
    const QStringList left = m_window->property("needrestore").toStringList();
    QVERIFY2(!left.contains(mac) && !left.contains(mac + "1"), qPrintable(left.join(',')));
    QCOMPARE(requestsSince(from, "/config", "value", kept), 2);
    QTest::qWait(3000); // no third try, and no reboot after the last one
    QCOMPARE(requestsSince(from, "/config", "value", kept), 2);
    QCOMPARE(requestsSince(from, "/control", "action", "reboot"), 1);
    QVERIFY(openMessage(QStringLiteral("恢复设置成功")).isEmpty());
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

QString lab_upgrade::logOf(const QString &ip)
{
    QDir logs(Corvane::dataDir(QStringLiteral("log")));
    QString text;
    for (const QString &name : logs.entryList({ QStringLiteral("*---") + ip + QStringLiteral("_corvane.txt") }, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// The restore's reboot takes the device from its interim address back to its static one, where a
// row is listed before the device has said who it is there. Away for that restart, it raises no
// notice; once it is back, a drop of its own does.
void lab_upgrade::restartAfterARestoreRaisesNoNotice()
{
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612260.dat"), 50000);
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    Answerer answerer(QStringLiteral("Recovery"));
    const int from = m_lab->requests().size();
    drop({ package });
    QVERIFY(waitForSummary(answerer, 90000));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessage(QStringLiteral("恢复设置成功,MIREL设备正在重启.")).isEmpty(), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(requestsSince(from, "/control", "action", "reboot") == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && device(ip)->value("online").toBool(), 60000);
    const QString notice = QStringLiteral("设备离线");
    QVERIFY(!logOf(ip).contains(notice));

    // A restart that takes longer than the notice time (the lab's take two seconds): to the window,
    // the one the restore asked for.
    QVERIFY(m_lab->ctl({ "offline", ip, "25" }));
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && !device(ip)->value("online").toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && device(ip)->value("online").toBool(), 60000);
    QVERIFY2(!logOf(ip).contains(notice), qPrintable(ip));

    // Back from it: a drop now is noticed.
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(logOf(ip).contains(notice), 60000);
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && device(ip)->value("online").toBool(), 30000);
}

void lab_upgrade::deviceBackUnderANewAddressSucceeds()
{
    const QStringList ips = takeDevices(1);
    QCOMPARE(ips.size(), 1);
    const QString ip = ips.first();
    // The update command is never answered; the device turns up elsewhere.
    QVERIFY(m_lab->ctl({ "fault", ip, "ota-hang" }));
    const QString package = makePackage(m_files, QStringLiteral("MIREL_2612190.dat"), 50000);
    const QPointer<Item> item = device(ip);
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    Answerer answerer(QStringLiteral("okpushButton"));
    const int from = m_lab->requests().size();
    drop({ package });
    QVERIFY(!m_lab
                 ->waitForRequest(
                     [&](const QJsonObject &r) {
                         return r.value("device").toString() == ip && r.value("path").toString() == "/control"
                             && r.value("form").toObject().value("action").toString() == "ota";
                     },
                     20000, from)
                 .isEmpty());
    QTest::qWait(1500);
    QVERIFY(item && !item->value("upgradsuccessful").toBool());
    const QString moved = QStringLiteral("10.77.0.230");
    QVERIFY(m_lab->ctl({ "move", ip, moved }));
    QVERIFY(waitForSummary(answerer, 90000));
    QVERIFY2(answerer.shown.last().startsWith(QStringLiteral("全部升级完成,MIREL即将重启完成固件升级.成功[1]个")),
        qPrintable(answerer.shown.last()));
    QVERIFY(item && item->value("upgradsuccessful").toBool());
    // Back where it was, then its update command is let go, so that no command outlives the case
    // (the connection was made to the old address).
    QVERIFY(m_lab->ctl({ "move", moved, ip }));
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
    QTRY_VERIFY_WITH_TIMEOUT(item->value("upgrade_ota").toBool(), 60000);
}

CORVANE_LAB_MAIN(lab_upgrade, "--mirel", "30", "--reboot-seconds", "2")
#include "lab_upgrade.moc"
