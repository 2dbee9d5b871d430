#pragma once

#include "DataOfferTracker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class WaylandConnection;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

// The seat's clipboard and PRIMARY selection as a clipboard manager sees them, through the
// data-control protocol (wlroots compositors, KWin): told of every program's copy as it happens,
// focused or not, and able to offer contents without a window. GNOME offers no such protocol.
// Main thread only, except for the readers it gives.
class WaylandDataControl : public QObject {
    Q_OBJECT
public:
    using Selection = DataOfferTracker::Selection;
    // MIME type and bytes, in the order offered.
    using Contents = QList<std::pair<QString, QByteArray>>;

    explicit WaylandDataControl(WaylandConnection& connection);
    ~WaylandDataControl() override;
    WaylandDataControl(const WaylandDataControl&) = delete;
    WaylandDataControl& operator=(const WaylandDataControl&) = delete;

    // The session's data control; null where the session or its compositor has none.
    static WaylandDataControl* shared();

    bool isAvailable() const { return m_device != nullptr; }
    // Whether the compositor tells the PRIMARY selection too: it reports it as soon as the device
    // is made, where it does at all (sway does; KWin 5.27 offers the protocol's version for it and
    // reports nothing).
    bool hasPrimarySelection() const;

    // Moves once for every change of the selection, our own writes included.
    qint64 changeCount(Selection selection) const { return m_tracker.changeCount(selection); }
    // Moves each time another program asks for contents that we offer.
    qint64 fetchCount() const { return m_fetchCount; }
    bool isOwn(Selection selection) const { return m_tracker.isOwn(selection); }
    QStringList types(Selection selection) const;
    // Reads the selection's data in a MIME type, later and on any thread: our own contents as they
    // are now, another program's from its offer as it is now, with at most `patience` between two
    // chunks and within the transfer's deadline (see TransferDeadline). None when the type is
    // absent, refused, late or too large, and once another copy replaced the offer.
    using Reader = std::function<std::optional<QByteArray>(const QString& mimeType)>;
    Reader reader(Selection selection, std::chrono::milliseconds patience) const;
    // Offers `contents` as the selection, in one change; empty contents clear it.
    void write(Selection selection, const Contents& contents);

    // No single transfer may grow beyond this (a clipboard image of the largest decodable size).
    static constexpr qint64 maxTransferSize = qint64(512) * 1024 * 1024;

Q_SIGNALS:
    void changed(DataOfferTracker::Selection selection);

private:
    // The offers that hold the selections now, as the readers on other threads see them.
    struct Offers;

    static void dataOffer(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void selectionEvent(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void primarySelectionEvent(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void finished(void* data, zwlr_data_control_device_v1* device);
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType);
    static void send(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
    static void cancelled(void* data, zwlr_data_control_source_v1* source);
    void select(Selection selection, zwlr_data_control_offer_v1* offer);
    // Tells the readers which offers hold the selections now; the caller holds the offers' lock.
    void publishOffers();
    Contents ownContents(Selection selection) const;
    void destroySource(zwlr_data_control_source_v1* source);

    WaylandConnection& m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    DataOfferTracker m_tracker;
    std::shared_ptr<Offers> m_offers;
    QHash<zwlr_data_control_source_v1*, Contents> m_sources;
    qint64 m_fetchCount = 0;
    bool m_primaryReported = false;
};
