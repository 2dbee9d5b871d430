#pragma once

#include "TricklePace.h"

#include <QByteArray>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

struct xcb_connection_t;
struct xcb_property_notify_event_t;
struct xcb_selection_request_event_t;

// Another program that owns the X clipboard, on a connection and a thread of its own, and hands its
// one target (besides TARGETS) over only by the incremental protocol, a chunk at a time at its
// pace: the slow or hostile owner of tests and benchmarks. It owns the clipboard until it ends or
// another program takes it.
class X11TricklingOwner {
public:
    X11TricklingOwner(const QByteArray& target, TricklePace pace);
    ~X11TricklingOwner();
    X11TricklingOwner(const X11TricklingOwner&) = delete;
    X11TricklingOwner& operator=(const X11TricklingOwner&) = delete;

    // False when no X server could be reached, or once another program took the clipboard.
    bool isOwner() const { return m_owner; }
    // Requests for the target, and the transfers that went out to their end.
    int transfersBegun() const { return m_begun; }
    int transfersEnded() const { return m_ended; }

private:
    struct Transfer {
        unsigned requestor = 0;
        unsigned property = 0;
        int sent = 0;
        // Set once the reader took the last chunk (deleted the property).
        std::optional<std::chrono::steady_clock::time_point> nextAt;
    };

    void serve();
    void answer(const xcb_selection_request_event_t& request);
    void taken(const xcb_property_notify_event_t& notify);
    void sendDueChunks();
    void notify(const xcb_selection_request_event_t& request, unsigned property);

    TricklePace m_pace;
    xcb_connection_t* m_connection = nullptr;
    unsigned m_target = 0;
    unsigned m_targets = 0;
    unsigned m_incr = 0;
    std::vector<Transfer> m_transfers;
    std::atomic<bool> m_owner = false;
    std::atomic<int> m_begun = 0;
    std::atomic<int> m_ended = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
