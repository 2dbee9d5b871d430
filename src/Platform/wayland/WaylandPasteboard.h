#pragma once

#include "WaylandDataControl.h"
#include "Platform/Pasteboard.h"

#include <chrono>
#include <memory>

class QMimeData;
class WaylandOfferContents;

// The Wayland clipboard through the data-control protocol: every program's copy moves the change
// count as it happens, whichever window has the focus, and our writes need no window of ours.
// Contents that Qt itself offers (a copy in one of our own text fields) are read from Qt, since
// asking ourselves over the compositor would wait on the very thread that must answer. What another
// program's contents gave is kept until the next change; the contents handed out for a worker
// keep their own.
class WaylandPasteboard : public Pasteboard {
public:
    explicit WaylandPasteboard(WaylandDataControl& control);
    ~WaylandPasteboard() override;

    qint64 changeCount() const override { return m_control.changeCount(Selection::clipboard); }
    qint64 fetchCount() const override { return m_control.fetchCount(); }
    std::shared_ptr<const PasteboardContents> contents() const override;
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    DataReader dataReader(const QString& type) const override;
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem>& items) override;

    // The flavours a text is offered in, and the ones read for it, best first.
    static const QStringList& textMimeTypes();
    // How long another program may take to answer one request.
    static constexpr std::chrono::milliseconds ownerPatience { 400 };

private:
    using Selection = WaylandDataControl::Selection;

    const QMimeData* qtOwnContents() const;
    // The data-control offer's contents, as this thread reads them.
    const WaylandOfferContents& offered() const;
    std::unique_ptr<WaylandOfferContents> offeredNow() const;

    WaylandDataControl& m_control;
    mutable qint64 m_offeredChange = -1;
    mutable std::unique_ptr<WaylandOfferContents> m_offered;
};
