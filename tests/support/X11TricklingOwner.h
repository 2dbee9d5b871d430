#pragma once

#include "TrickleSchedule.h"
#include "TricklingOwner.h"

#include <QByteArray>
#include <vector>

struct xcb_connection_t;
struct xcb_property_notify_event_t;
struct xcb_selection_request_event_t;

// Another program that owns the X clipboard, on a connection and a thread of its own, and hands its
// one target (besides TARGETS) over only by the incremental protocol, a chunk at a time at its
// pace: the slow or hostile owner of tests and benchmarks. It owns the clipboard until it ends or
// another program takes it.
class X11TricklingOwner : public TricklingOwner {
public:
    X11TricklingOwner(const QByteArray& target, TricklePace pace);
    ~X11TricklingOwner();

private:
    struct Transfer {
        unsigned requestor = 0;
        unsigned property = 0;
        // Started once the reader took the last chunk (deleted the property).
        TrickleSchedule schedule;
    };

    void serve();
    void answer(const xcb_selection_request_event_t& request);
    void taken(const xcb_property_notify_event_t& notify);
    void sendDueChunks();
    void notify(const xcb_selection_request_event_t& request, unsigned property);

    xcb_connection_t* m_connection = nullptr;
    unsigned m_target = 0;
    unsigned m_targets = 0;
    unsigned m_incr = 0;
    std::vector<Transfer> m_transfers;
};
