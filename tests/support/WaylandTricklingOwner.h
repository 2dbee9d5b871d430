#pragma once

#include "TrickleSchedule.h"
#include "TricklingOwner.h"

#include <QByteArray>
#include <future>
#include <vector>

struct wl_display;
struct wl_proxy;
struct wl_registry;

// Another program that owns the Wayland clipboard through the data-control protocol, on a
// connection and a thread of its own, and writes its one type into the reader's pipe a chunk at a
// time at its pace: the slow or hostile owner of tests and benchmarks. It owns the clipboard until
// it ends or another program takes it.
class WaylandTricklingOwner : public TricklingOwner {
public:
    WaylandTricklingOwner(const QByteArray& mimeType, TricklePace pace);
    ~WaylandTricklingOwner();

private:
    struct Transfer {
        int fd = -1;
        TrickleSchedule schedule;
        QByteArray pending;
    };

    bool connect();
    void serve();
    void sendDueChunks();
    // False when the reader went away.
    static bool writePending(Transfer& transfer);
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, wl_registry*, uint32_t) { }
    static void dataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void selection(void*, wl_proxy*, wl_proxy*) { }
    static void finished(void*, wl_proxy*) { }
    static void offerType(void*, wl_proxy*, const char*) { }
    static void send(void* data, wl_proxy* source, const char* mimeType, int32_t fd);
    static void cancelled(void* data, wl_proxy* source);

    QByteArray m_mimeType;
    wl_display* m_display = nullptr;
    wl_proxy* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_device = nullptr;
    wl_proxy* m_source = nullptr;
    std::vector<wl_proxy*> m_offers;
    std::vector<Transfer> m_transfers;
    std::promise<bool> m_ready;
};
