/*
 * Matches the NDI sources found on the network with the listed MIREL devices and shows the result
 * in a view window, on a top-bar button and in a warning under the NDI name field. Device facts
 * arrive as HTTP replies and sources through the browser; both lead to a coalesced refresh, which
 * rebuilds the device list, runs the rules over it and hands out the rows. A one-second tick
 * follows the device list, starts reads that are still needed and refreshes too. All of this
 * shares one state object, which setupNdi creates and wires before browsing starts.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

#include "deviceapi.h"
#include "inputui.h"
#include "item.h"
#include "jsonutil.h"
#include "magic_http.h"
#include "ndibrowser.h"
#include "ndirules.h"
#include "ndiview.h"
#include "treeview.h"

namespace {

// Tags the reads started here, so that reply() can count their answers down and leave the count
// alone for other requests' replies.
const QString kReadType = QStringLiteral("ndiFacts");
const QString kMachineParam = QStringLiteral("eParam_DeviceName");
// What a device's NDI output is read from. Its device name (the MACHINE part) is not read here: the
// discovery probe and the information read bring it, and a read of it would count as a probe.
const QStringList kFactParams { QStringLiteral("eParam_NDIName"), QStringLiteral("eParam_NDIEncMode") };
// Replies that carry one of these parameters (the probe, the information and configuration reads).
const QStringList kFactTypes { kReadType, QStringLiteral("findDevice"), QStringLiteral("getDeviceinfo"),
    QStringLiteral("getConfigDeviceinfo") };
constexpr int kCoalesceMs = 100;
constexpr int kTickMs = 1000;

QString translated(const char *text)
{
    return QCoreApplication::translate("Corvane", text);
}

// Wall-clock milliseconds. The change stamps and the current time given to the rules both come
// from here, so they can be compared.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The top-bar button that opens the view; its text follows the language and the source count.
class NdiButton : public QPushButton
{
public:
    explicit NdiButton(QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("ndiButton"));
        setMinimumHeight(30);
        // The counts already hold their initial zeros here, so the button has a text before the
        // first refresh.
        retranslate();
    }
    void setCounts(int sources, int marked)
    {
        m_sources = sources;
        m_marked = marked;
        retranslate();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QPushButton::changeEvent(event);
    }

private:
    void retranslate()
    {
        // QT_TRANSLATE_NOOP only marks the literal for extraction; the lookup happens at run time
        // in translated(), under the same "Corvane" context. With no marked rows the shorter text
        // is used.
        setText(m_marked ? translated(QT_TRANSLATE_NOOP("Corvane", "NDI 源 (%1, %2 条提示)")).arg(m_sources).arg(m_marked)
                         : translated(QT_TRANSLATE_NOOP("Corvane", "NDI 源 (%1)")).arg(m_sources));
    }
    int m_sources = 0;
    int m_marked = 0;
};

} // namespace

// What the window knows of each MIREL device's NDI output, beside the browser and the view.
struct Corvane::NdiState : public QObject
{
    struct Facts
    {
        QHash<QString, QString> values; // the parameters of kFactParams read so far
        // Goes up by one per parameter requested and down by one per answer; onTick() starts no
        // new read until it is back at 0.
        int reading = 0; // reads under way
        bool online = true;
        // -1 means no override, and the output state then follows the encoder mode that was read.
        int outputOverride = -1; // 0 or 1 after an encoder switch made here, until a read says otherwise
        qint64 changedMs = 0;
    };

    NdiState(Corvane *window, Ui::Corvane *form)
        : QObject(window)
        , window(window)
        , ui(form)
    {
    }

    Corvane *window;
    Ui::Corvane *ui;
    NdiBrowser *browser = nullptr;
    NdiView *view = nullptr;
    NdiButton *button = nullptr;
    QLabel *nameWarning = nullptr;
    QTimer *coalesce = nullptr;
    QTimer *tick = nullptr;
    // Entries are created by onTick() alone; replies and local changes touch only addresses
    // already in here.
    QHash<QString, Facts> facts; // by device address
    QHash<QString, QString> machines; // device names seen in replies, by address
    // Kept between refreshes because the name warning is also worked out on each edit of the name
    // field.
    QVector<NdiRules::Device> devices; // as of the last refresh

    void read(const QString &ip)
    {
        Facts &f = facts[ip];
        f.reading += kFactParams.size();
        for (const QString &param : kFactParams)
            Magic_Http::instance()->get(kReadType, DeviceApi::configReadUrl(ip, param), false);
    }

    void reply(const QVariantMap &map)
    {
        const QString type = map.value(QStringLiteral("type")).toString();
        if (!kFactTypes.contains(type))
            return;
        const QString ip = map.value(QStringLiteral("deviceip")).toString();
        const QVariantMap body = jsonToMap(map.value(QStringLiteral("body")).toString());
        const QString param = body.value(QStringLiteral("param_name")).toString();
        const QString value = body.value(QStringLiteral("value")).toString();
        // The device name is stored even for an address without facts yet, since a probe may
        // answer before the tick has seen the device. Only a changed name of a known device stamps
        // a change; the first one seen does not.
        if (param == kMachineParam && !value.isEmpty()) {
            if (machines.value(ip) != value) {
                if (machines.contains(ip) && facts.contains(ip))
                    facts[ip].changedMs = nowMs();
                machines.insert(ip, value);
                schedule();
            }
            return;
        }
        const auto it = facts.find(ip);
        if (it == facts.end())
            return;
        // Counted before the value is looked at, so an answer without a usable value still ends
        // its read and a later tick can ask again. The floor of 0 covers late answers to an entry
        // that was dropped and created anew.
        if (type == kReadType)
            it->reading = qMax(0, it->reading - 1);
        if (!kFactParams.contains(param) || !body.contains(QStringLiteral("value")))
            return;
        const auto old = it->values.constFind(param);
        // A first value is no change. A mode equal to the stored one keeps the override, so a read
        // that still returns the old mode does not undo a switch just made here.
        if (old != it->values.constEnd() && *old != value) {
            it->changedMs = nowMs();
            if (param == QLatin1String("eParam_NDIEncMode"))
                it->outputOverride = -1;
        }
        it->values.insert(param, value);
        schedule();
    }

    // A change made from this window to the selected device: a grace, then what it reads now.
    void changedHere(bool encoder)
    {
        const QString ip = window->property("deviceip").toString();
        if (!facts.contains(ip))
            return;
        Facts &f = facts[ip];
        f.changedMs = nowMs();
        // The output counts as on while at least one of the three encoder boxes is checked.
        if (encoder)
            f.outputOverride = (ui->HB->isChecked() || ui->HX2->isChecked() || ui->HX3->isChecked()) ? 1 : 0;
        read(ip);
        schedule();
    }

    void onTick()
    {
        const QVector<Item *> listed = window->ui->listView->rootItem()->devices(QStringLiteral("MIREL"));
        QSet<QString> present;
        for (Item *item : listed) {
            const QString ip = item->value("deviceip").toString();
            const bool online = item->value("online").toBool();
            present.insert(ip);
            // Must be asked before facts[ip], which inserts a missing entry and would make every
            // device look known.
            const bool known = facts.contains(ip);
            Facts &f = facts[ip];
            const bool back = known && online && !f.online;
            f.online = online;
            // A device is read when it comes back online or while a parameter is missing. If one
            // of the two values never came, it is asked for again on the first tick after both
            // answers are in.
            if (online && f.reading == 0 && (back || f.values.size() < kFactParams.size()))
                read(ip);
        }
        for (auto it = facts.begin(); it != facts.end();) {
            if (present.contains(it.key()))
                ++it;
            else
                it = facts.erase(it);
        }
        for (auto it = machines.begin(); it != machines.end();) {
            if (present.contains(it.key()))
                ++it;
            else
                it = machines.erase(it);
        }
        // Refreshed even when nothing came in, because the rules also depend on the current time.
        refresh();
    }

    void schedule()
    {
        // A running timer is not restarted, so a steady stream of replies cannot put the refresh
        // off. Requests at 0, 40 and 90 ms give one refresh at about 100 ms.
        if (!coalesce->isActive())
            coalesce->start();
    }

    void refresh()
    {
        // A refresh from the tick also covers a pending one.
        coalesce->stop();
        devices.clear();
        for (auto it = facts.constBegin(); it != facts.constEnd(); ++it) {
            NdiRules::Device d;
            d.ip = it.key();
            d.online = it->online;
            d.machine = machines.value(it.key());
            d.ndiName = it->values.value(QStringLiteral("eParam_NDIName"));
            // Known only once both parameters and the device name are there; an empty parameter
            // value still counts as read.
            d.outputKnown = it->values.size() == kFactParams.size() && !d.machine.isEmpty();
            const QString mode = it->values.value(QStringLiteral("eParam_NDIEncMode"));
            // An override wins over the mode: 1 gives on, 0 gives off, and -1 leaves it to the
            // mode.
            d.outputOn = it->outputOverride >= 0 ? it->outputOverride == 1 : NdiRules::outputOn(mode);
            d.changedMs = it->changedMs;
            devices.append(d);
        }
        const QVector<NdiRules::Source> sources = browser->sources();
        const QVector<NdiRules::Row> rows
            = NdiRules::evaluate(sources, devices, nowMs(), browser->browsingSinceMs());
        view->setRows(rows);
        int marked = 0;
        // Counts rows, not marks: a row adds one at most.
        for (const NdiRules::Row &row : rows)
            marked += row.marks ? 1 : 0;
        button->setCounts(sources.size(), marked);
        updateNameWarning(sources);
    }

    void updateNameWarning(const QVector<NdiRules::Source> &sources)
    {
        const QStringList users = NdiRules::nameUsedBy(
            ui->eParam_NDIName->text(), window->property("deviceip").toString(), sources, devices);
        nameWarning->setText(users.isEmpty() ? QString()
                                             : translated(QT_TRANSLATE_NOOP("Corvane", "网络上已有源使用此 NDI 名称: %1")).arg(users.join(QStringLiteral(", "))));
        nameWarning->setVisible(!users.isEmpty());
    }
};

void Corvane::setupNdi()
{
    // The window is the parent, so the state goes with it; the connections below use the state as
    // context and end with it.
    m_ndi = new NdiState(this, ui);
    NdiState *s = m_ndi;
    s->browser = new NdiBrowser(s);
    s->view = new NdiView(this);
    s->coalesce = new QTimer(s);
    s->coalesce->setSingleShot(true);
    s->coalesce->setInterval(kCoalesceMs);
    s->tick = new QTimer(s);
    s->tick->setInterval(kTickMs);
    connect(s->coalesce, &QTimer::timeout, s, [s] { s->refresh(); });
    connect(s->tick, &QTimer::timeout, s, [s] { s->onTick(); });
    connect(s->browser, &NdiBrowser::S_changed, s, [s] { s->schedule(); });
    connect(s->browser, &NdiBrowser::S_stateChanged, s, [s](NdiBrowser::State state) {
        s->view->setBrowserState(state);
        s->schedule();
    });
    connect(Magic_Http::instance(), &Magic_Http::S_finished, s, [s](QVariantMap map) { s->reply(map); });

    // The button goes into the top bar, in front of the update button.
    s->button = new NdiButton(ui->top_widget);
    int at = ui->horizontalLayout_1->indexOf(ui->firmwareUpdate);
    // indexOf() gives -1 when the update button is not in this layout; the new button then goes to
    // the end.
    ui->horizontalLayout_1->insertWidget(at < 0 ? ui->horizontalLayout_1->count() : at, s->button);
    connect(s->button, &QPushButton::clicked, s, [s] {
        s->view->show();
        s->view->raise();
        s->view->activateWindow();
    });

    // The name warning sits under the NDI name field; the save itself is unchanged.
    s->nameWarning = new QLabel(ui->eParam_NDIName->parentWidget());
    s->nameWarning->setObjectName(QStringLiteral("ndiNameWarning"));
    s->nameWarning->setWordWrap(true);
    s->nameWarning->setStyleSheet(QStringLiteral("color: #ff6b5a;"));
    s->nameWarning->hide();
    if (QLayout *layout = ui->eParam_NDIName->parentWidget()->layout())
        layout->addWidget(s->nameWarning);
    connect(ui->eParam_NDIName, &Inputui::textChanged, s, [s] { s->updateNameWarning(s->browser->sources()); });

    // Connected after the form's own handlers: these run once a save or a switch has been sent.
    connect(ui->save, &QPushButton::clicked, s, [s] { s->changedHere(false); });
    // clicked, unlike toggled, is not emitted by setChecked(), so filling the form from a device's
    // values does not count as a change made here.
    for (QCheckBox *box : { ui->HB, ui->HX2, ui->HX3 })
        connect(box, &QCheckBox::clicked, s, [s] { s->changedHere(true); });

    // Started last: a refresh uses the view, the button and the warning label without checking
    // that they exist.
    s->browser->start();
    s->tick->start();
}
