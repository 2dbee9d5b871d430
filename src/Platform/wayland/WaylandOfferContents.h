#pragma once

#include "WaylandDataControl.h"
#include "Platform/PasteboardContents.h"

#include <QHash>

// A clipboard as the data-control protocol offers it, another program's or ours, for one thread at
// a time: each flavour is read as it is first asked for, on the thread that asks, and counts as
// absent when it does not arrive in time (see WaylandDataControl::reader). What was read is kept.
class WaylandOfferContents : public PasteboardContents {
public:
    WaylandOfferContents(QStringList offered, WaylandDataControl::Reader reader);

    bool waitsOnAnotherProgram() const override { return true; }
    QStringList types() const override { return mimeTypes(m_offered); }
    std::optional<QByteArray> data(const QString& type) const override;
    // A flavour not read yet is read by the reader itself, where it runs.
    DataReader dataReader(const QString& type) const override;
    QList<PasteboardItem> items() const override { return singleItemOfTypes(); }

    // The MIME types of the offered ones: every text flavour as "text/plain", without Qt's own.
    static QStringList mimeTypes(const QStringList& offered);

private:
    std::optional<QByteArray> offeredData(const QString& mime) const;

    QStringList m_offered;
    WaylandDataControl::Reader m_reader;
    // By offered type.
    mutable QHash<QString, std::optional<QByteArray>> m_cache;
};
