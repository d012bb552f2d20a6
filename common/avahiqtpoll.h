#pragma once

struct AvahiPoll;

// The Avahi client library's event-loop interface on top of the Qt event loop of the calling
// thread (socket notifiers and single-shot timers), so its D-Bus traffic is handled as it comes.
// One instance serves any number of clients; it must outlive them.
class AvahiQtPoll
{
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *poll() const;

private:
    struct Api;
    Api *m_api;
};
