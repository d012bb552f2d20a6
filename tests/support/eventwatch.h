#pragma once

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMetaEnum>
#include <QPair>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Watches the GUI thread's event loop and names what holds it up.
//
// A precise timer ticks every 20 ms; a tick that comes late is a stall, and everything the thread
// did since the tick before is charged to the event being handled at the time: its receiver (class
// and object name, and the parent's for an unnamed receiver) and its type. Events sent from inside
// another event (child events, synchronous sends) count as the work of the event that sent them;
// the time outside every event is the event loop's own. Besides the stalls, every single event that
// held the thread longer than 20 ms without the loop turning (a nested loop that ticks ends a
// stretch) is recorded.
//
// Wall time alone cannot tell work from a machine without a free core, so every time is split into
// the thread's CPU time and the rest; a stall's rest is split again into the thread's wait in the run
// queue (the kernel's count in /proc/thread-self/schedstat, read at each tick: reading it around
// every event would cost more than the events) and the time it was blocked (disk, locks, faults).
class EventWatch
{
public:
    struct Split
    {
        double wallMs = 0;
        double cpuMs = 0;
        double waitMs = 0;
        double blockedMs() const { return std::max(0.0, wallMs - cpuMs - waitMs); }
        void add(const Split &o)
        {
            wallMs += o.wallMs;
            cpuMs += o.cpuMs;
            waitMs += o.waitMs;
        }
    };
    // What one cause took: in stalls (count = the stalls it took part in, worst = its most in one
    // stall) or as single slow events (count = events over the threshold, worst = the longest).
    struct Tally
    {
        explicit Tally(const QString &c = QString())
            : cause(c)
        {
        }
        QString cause;
        int count = 0;
        int events = 0;
        Split worst;
        Split total;
        void add(const Split &s, int n)
        {
            ++count;
            events += n;
            total.add(s);
            if (s.wallMs > worst.wallMs)
                worst = s;
        }
    };
    struct Stall
    {
        double atMinute = 0;
        double lateMs = 0;
        Split window; // from the tick before to the late one
        QString mainCause; // the cause with the most wall time in it
        double mainCauseMs = 0;
        // The causes with the most wall time in it, the most first, with their own split.
        QVector<QPair<QString, Split>> causes;
        double ownLateMs() const { return lateMs - window.waitMs; }
    };
    static constexpr int kStallCauses = 3;

    static constexpr int kTickMs = 20;

    EventWatch(double slowEventMs = 20, double stallMs = 50)
        : m_slowEventMs(slowEventMs)
        , m_stallMs(stallMs)
        , m_schedstat(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
        t_onGuiThread = true;
        const QString loop = QStringLiteral("(the event loop itself, outside any event)");
        m_causes.append({ loop, Tally(loop), Tally(loop) });
        growWindow();
    }
    ~EventWatch()
    {
        if (m_schedstat >= 0)
            close(m_schedstat);
    }
    EventWatch(const EventWatch &) = delete;
    EventWatch &operator=(const EventWatch &) = delete;

    // Starts the ticks and the counts (anew when called again).
    void start()
    {
        for (Cause &c : m_causes) {
            c.stalls = Tally(c.text);
            c.slowEvents = Tally(c.text);
        }
        m_stalls.clear();
        m_longestMs = 0;
        m_longestMinute = 0;
        m_longestOwnMs = 0;
        m_ticks = 0;
        m_startNs = nowNs(CLOCK_MONOTONIC);
        m_trace.clear();
        m_traceUntilNs = m_traceMs > 0 ? m_startNs + qint64(m_traceMs * 1e6) : 0;
        if (!m_ticker) {
            m_ticker = new QTimer;
            m_ticker->setObjectName(QStringLiteral("event watch ticker"));
            m_ticker->setTimerType(Qt::PreciseTimer);
            m_ticker->setInterval(kTickMs);
            QObject::connect(m_ticker, &QTimer::timeout, m_ticker, [this] { tick(); });
        }
        Mark now = mark();
        now.waitNs = waitNs();
        resetWindow(now);
        // Events still open (a nested loop) count from here too.
        for (Frame &frame : m_frames) {
            frame.from = now;
            frame.longest = Split {};
        }
        m_ticker->start();
        m_on = true;
    }
    // Lists every event over half a millisecond in the first `ms` after start(), in the order they
    // ended, with its nesting depth (printed by printTrace()).
    void traceFirst(double ms) { m_traceMs = ms; }
    void printTrace() const
    {
        if (m_trace.isEmpty())
            return;
        printf("events over 0.5 ms in the first %.0f ms (start ms: wall ms, cpu ms, depth, receiver / event):\n",
            m_traceMs);
        for (const Traced &t : m_trace)
            printf("  %7.1f: %6.1f %6.1f %2d  %s\n", t.atMs, t.split.wallMs, t.split.cpuMs, t.depth,
                qPrintable(m_causes.at(t.cause).text));
    }
    void stop()
    {
        if (m_ticker)
            m_ticker->stop();
        m_on = false;
    }

    // True when the run-queue wait can be read (a kernel with schedstats).
    bool countsWait() const { return m_schedstat >= 0; }

    // Called around the delivery of every event; other threads' events are let through unwatched.
    bool watching() const { return t_onGuiThread && m_on; }
    void enter(QObject *receiver, QEvent *event)
    {
        const Mark now = mark();
        charge(now);
        Frame frame;
        frame.cause = causeOf(receiver, event->type());
        frame.from = now;
        frame.entered = now;
        if (m_rootDepth < 0) {
            m_rootDepth = m_frames.size();
            touch(frame.cause);
            ++m_windowEvents[frame.cause];
        }
        m_frames.append(frame);
    }
    void leave()
    {
        if (m_frames.isEmpty())
            return;
        const Mark now = mark();
        charge(now);
        Frame frame = m_frames.takeLast();
        if (m_rootDepth >= m_frames.size())
            m_rootDepth = -1;
        if (now.wallNs < m_traceUntilNs && now.wallNs - frame.entered.wallNs > 500000)
            m_trace.append({ (frame.entered.wallNs - m_startNs) / 1e6, between(frame.entered, now), frame.cause,
                int(m_frames.size()) });
        closeStretch(frame, now);
        if (frame.longest.wallMs > m_slowEventMs)
            m_causes[frame.cause].slowEvents.add(frame.longest, 1);
    }

    // Figures of the ticks since start().
    qint64 ticks() const { return m_ticks; }
    double longestStallMs() const { return m_longestMs; }
    double longestStallMinute() const { return m_longestMinute; }
    double longestOwnStallMs() const { return m_longestOwnMs; }
    int stallsOver(double ms) const
    {
        return int(std::count_if(m_stalls.cbegin(), m_stalls.cend(), [ms](const Stall &s) { return s.lateMs > ms; }));
    }
    // Stalls over `ms` once the thread's wait for a core is taken off.
    int ownStallsOver(double ms) const
    {
        return int(
            std::count_if(m_stalls.cbegin(), m_stalls.cend(), [ms](const Stall &s) { return s.ownLateMs() > ms; }));
    }

    // The causes of the stalls over the stall threshold, the most wall time first.
    QVector<Tally> stallCauses() const
    {
        return sorted([](const Cause &c) { return c.stalls; });
    }
    // The single events over the slow-event threshold by cause, the most wall time first.
    QVector<Tally> slowEventCauses() const
    {
        return sorted([](const Cause &c) { return c.slowEvents; });
    }

    void print(int top = 10) const
    {
        printf("stalls (a %d ms tick late by more than %.0f ms): %d; less the waits for a core: %d%s\n", kTickMs,
            m_stallMs, stallsOver(m_stallMs), ownStallsOver(m_stallMs), countsWait() ? "" : " (waits NOT COUNTED)");
        printf("what the GUI thread did in them (ms; 'not cpu' = waiting for a core or blocked; 'stalls' = how many"
               " it took part in, 'worst' = its most in one):\n");
        printTallies(stallCauses(), top, "stalls");
        printf("single events over %.0f ms without the loop turning:\n", m_slowEventMs);
        printTallies(slowEventCauses(), top, "events");
        QVector<Stall> worst = m_stalls;
        std::sort(worst.begin(), worst.end(), [](const Stall &a, const Stall &b) { return a.lateMs > b.lateMs; });
        printf("longest stalls (minute: late ms; the time since the tick before = cpu + wait + blocked ms; main "
               "cause; minute 0 = %.3f s of CLOCK_MONOTONIC, as in `perf record -k CLOCK_MONOTONIC`):\n",
            m_startNs / 1e9);
        for (int i = 0; i < std::min(top, int(worst.size())); ++i) {
            const Stall &s = worst.at(i);
            printf("  %6.2f: %6.1f; %6.1f = %6.1f + %6.1f + %6.1f  %s %.1f ms\n", s.atMinute, s.lateMs, s.window.wallMs,
                s.window.cpuMs, s.window.waitMs, s.window.blockedMs(), qPrintable(s.mainCause), s.mainCauseMs);
            // Each cause with its wall and cpu time (its wait for a core is known only for the whole stall).
            for (const auto &c : s.causes)
                printf(
                    "           %6.1f ms, of it cpu %6.1f: %s\n", c.second.wallMs, c.second.cpuMs, qPrintable(c.first));
        }
    }

private:
    struct Mark
    {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 waitNs = 0;
    };
    struct Frame
    {
        int cause = 0;
        Mark from;
        Mark entered;
        Split longest;
    };
    struct Traced
    {
        double atMs;
        Split split;
        int cause;
        int depth;
    };
    struct Cause
    {
        QString text;
        Tally stalls;
        Tally slowEvents;
    };
    struct Key
    {
        const char *cls;
        const char *parentCls;
        QString name;
        QString parentName;
        int type;
        bool operator==(const Key &o) const
        {
            return cls == o.cls && parentCls == o.parentCls && type == o.type && name == o.name
                && parentName == o.parentName;
        }
    };
    friend uint qHash(const Key &k, uint seed) noexcept
    {
        return qHash(k.cls, seed) ^ qHash(k.parentCls, seed) ^ qHash(k.name, seed) ^ qHash(k.parentName, seed)
            ^ uint(k.type);
    }

    static qint64 nowNs(clockid_t clock)
    {
        timespec ts {};
        clock_gettime(clock, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 waitNs() const
    {
        if (m_schedstat < 0)
            return 0;
        char buf[128];
        const ssize_t n = pread(m_schedstat, buf, sizeof buf - 1, 0);
        if (n <= 0)
            return 0;
        buf[n] = 0;
        unsigned long long run = 0, wait = 0;
        return sscanf(buf, "%llu %llu", &run, &wait) == 2 ? qint64(wait) : 0;
    }
    static Mark mark() { return { nowNs(CLOCK_MONOTONIC), nowNs(CLOCK_THREAD_CPUTIME_ID), 0 }; }
    // The run-queue wait is only known from tick to tick.
    static Split between(const Mark &from, const Mark &to, bool withWait = false)
    {
        return { (to.wallNs - from.wallNs) / 1e6, (to.cpuNs - from.cpuNs) / 1e6,
            withWait ? (to.waitNs - from.waitNs) / 1e6 : 0 };
    }

    static QString describe(const char *cls, const QString &name)
    {
        const QString c = QString::fromLatin1(cls);
        return name.isEmpty() ? c : c + QStringLiteral(" '") + name + QLatin1Char('\'');
    }
    int causeOf(QObject *receiver, int type)
    {
        QObject *parent = receiver->parent();
        Key key { receiver->metaObject()->className(), parent ? parent->metaObject()->className() : nullptr,
            receiver->objectName(), parent ? parent->objectName() : QString(), type };
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd())
            return it.value();
        QString text = describe(key.cls, key.name);
        if (key.parentCls && key.name.isEmpty())
            text += QStringLiteral(" in ") + describe(key.parentCls, key.parentName);
        const char *typeKey = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        text += QStringLiteral(" / ") + (typeKey ? QString::fromLatin1(typeKey) : QString::number(type));
        const int index = m_causes.size();
        m_causes.append({ text, Tally(text), Tally(text) });
        m_index.insert(key, index);
        growWindow();
        return index;
    }
    void growWindow()
    {
        m_window.resize(m_causes.size());
        m_windowEvents.resize(m_causes.size());
        m_isTouched.resize(m_causes.size());
    }
    void touch(int cause)
    {
        if (!m_isTouched[cause]) {
            m_isTouched[cause] = true;
            m_touched.append(cause);
        }
    }

    // The time since the last mark goes to the outermost event begun since the last tick, else to
    // the innermost event still open from before it (one that runs a nested loop), else to the loop.
    void charge(const Mark &now)
    {
        int target = 0;
        if (m_rootDepth >= 0)
            target = m_frames.at(m_rootDepth).cause;
        else if (!m_frames.isEmpty())
            target = m_frames.last().cause;
        touch(target);
        m_window[target].add(between(m_last, now));
        m_last = now;
    }
    static void closeStretch(Frame &frame, const Mark &now)
    {
        const Split s = between(frame.from, now);
        if (s.wallMs > frame.longest.wallMs)
            frame.longest = s;
    }
    void resetWindow(const Mark &now)
    {
        for (int i : qAsConst(m_touched)) {
            m_window[i] = Split {};
            m_windowEvents[i] = 0;
            m_isTouched[i] = false;
        }
        m_touched.clear();
        m_rootDepth = -1;
        m_windowStart = now;
        m_last = now;
    }

    void tick()
    {
        Mark now = mark();
        charge(now);
        now.waitNs = waitNs();
        ++m_ticks;
        const Split window = between(m_windowStart, now, true);
        const double late = window.wallMs - kTickMs;
        m_longestOwnMs = std::max(m_longestOwnMs, late - window.waitMs);
        if (late > m_longestMs) {
            m_longestMs = late;
            m_longestMinute = (now.wallNs - m_startNs) / 6e10;
        }
        if (late > m_stallMs) {
            Stall stall { (now.wallNs - m_startNs) / 6e10, late, window, QString(), 0, {} };
            for (int i : qAsConst(m_touched)) {
                m_causes[i].stalls.add(m_window[i], m_windowEvents[i]);
                if (m_window[i].wallMs > stall.mainCauseMs) {
                    stall.mainCauseMs = m_window[i].wallMs;
                    stall.mainCause = m_causes[i].text;
                }
                stall.causes.append({ m_causes[i].text, m_window[i] });
            }
            std::sort(stall.causes.begin(), stall.causes.end(),
                [](const auto &a, const auto &b) { return a.second.wallMs > b.second.wallMs; });
            if (stall.causes.size() > kStallCauses)
                stall.causes.resize(kStallCauses);
            m_stalls.append(stall);
        }
        // Open events span the tick: their stretch without the loop turning starts again here.
        for (Frame &frame : m_frames) {
            closeStretch(frame, now);
            frame.from = now;
        }
        resetWindow(now);
    }

    template <typename F> QVector<Tally> sorted(F pick) const
    {
        QVector<Tally> list;
        for (const Cause &c : m_causes) {
            const Tally t = pick(c);
            if (t.count)
                list << t;
        }
        std::sort(
            list.begin(), list.end(), [](const Tally &a, const Tally &b) { return a.total.wallMs > b.total.wallMs; });
        return list;
    }
    static void printTallies(const QVector<Tally> &list, int top, const char *countLabel)
    {
        printf("  %6s %7s %8s %9s %9s %9s  %s\n", countLabel, "events", "worst", "total", "cpu", "not cpu",
            "receiver / event");
        for (int i = 0; i < std::min(top, int(list.size())); ++i) {
            const Tally &t = list.at(i);
            printf("  %6d %7d %8.1f %9.1f %9.1f %9.1f  %s\n", t.count, t.events, t.worst.wallMs, t.total.wallMs,
                t.total.cpuMs, t.total.blockedMs(), qPrintable(t.cause));
        }
    }

    static inline thread_local bool t_onGuiThread = false;
    const double m_slowEventMs;
    const double m_stallMs;
    const int m_schedstat;
    bool m_on = false;
    double m_traceMs = 0;
    qint64 m_traceUntilNs = 0;
    QVector<Traced> m_trace;
    QTimer *m_ticker = nullptr; // lives until the application ends
    qint64 m_startNs = 0;
    qint64 m_ticks = 0;
    QVector<Frame> m_frames;
    int m_rootDepth = -1; // index in m_frames of the outermost event begun since the last tick
    QVector<Cause> m_causes;
    QHash<Key, int> m_index;
    Mark m_windowStart;
    Mark m_last;
    QVector<Split> m_window; // per cause, since the last tick
    QVector<int> m_windowEvents;
    QVector<int> m_touched;
    QVector<bool> m_isTouched;
    QVector<Stall> m_stalls;
    double m_longestMs = 0;
    double m_longestMinute = 0;
    double m_longestOwnMs = 0;
};

// The application object of a benchmark that watches its GUI thread's events.
class WatchedApplication : public QApplication
{
public:
    WatchedApplication(int &argc, char **argv, double slowEventMs = 20, double stallMs = 50)
        : QApplication(argc, argv)
        , m_watch(slowEventMs, stallMs)
    {
    }
    EventWatch &watch() { return m_watch; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_watch.watching())
            return QApplication::notify(receiver, event);
        m_watch.enter(receiver, event);
        const bool handled = QApplication::notify(receiver, event);
        m_watch.leave();
        return handled;
    }

private:
    EventWatch m_watch;
};
