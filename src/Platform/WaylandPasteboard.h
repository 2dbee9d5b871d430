#pragma once

#include "Pasteboard.h"
#include "WaylandDataControl.h"

#include <QHash>
#include <chrono>

class QMimeData;

// The Wayland clipboard through the data-control protocol: every program's copy moves the change
// count as it happens, whichever window has the focus, and our writes need no window of ours.
// Contents that Qt itself offers (a copy in one of our own text fields) are read from Qt, since
// asking ourselves over the compositor would wait on the very thread that must answer. What another
// program's contents gave is kept until the next change.
class WaylandPasteboard : public Pasteboard {
public:
    explicit WaylandPasteboard(WaylandDataControl& control);

    qint64 changeCount() const override { return m_control.changeCount(Selection::clipboard); }
    qint64 fetchCount() const override { return m_control.fetchCount(); }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem>& items) override;

    // The flavours a text is offered in, and the ones read for it, best first.
    static const QStringList& textMimeTypes();
    // How long another program may take to answer one request.
    static constexpr std::chrono::milliseconds ownerPatience { 400 };

private:
    using Selection = WaylandDataControl::Selection;

    const QMimeData* qtOwnContents() const;
    std::optional<QByteArray> offeredData(const QString& mime) const;

    WaylandDataControl& m_control;
    mutable qint64 m_cachedChange = -1;
    mutable QHash<QString, std::optional<QByteArray>> m_cache;
};
