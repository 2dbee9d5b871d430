#pragma once

#include "Platform/PasteboardContents.h"

#include <QHash>
#include <chrono>
#include <memory>
#include <optional>

class X11SelectionReader;

// Another program's CLIPBOARD contents as an X11 client reads them: on a connection that the
// first read borrows (see X11SelectionReader::borrow), on the thread that reads them (one at a time). An owner that does not
// answer costs one request's patience, one that sends slowly the transfer's deadline (see
// X11SelectionReader), and the flavour then counts as absent. What was read is kept.
class X11ClipboardContents : public PasteboardContents {
public:
    explicit X11ClipboardContents(std::chrono::milliseconds patience);
    ~X11ClipboardContents() override;
    X11ClipboardContents(const X11ClipboardContents&) = delete;
    X11ClipboardContents& operator=(const X11ClipboardContents&) = delete;

    bool waitsOnAnotherProgram() const override { return true; }
    QStringList types() const override;
    // With no owner at all the selection answers nothing, which is an empty clipboard.
    bool typesAreKnown() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    // Flavours other than plain text are read by the reader itself, on a connection it borrows,
    // unless they were read already.
    DataReader dataReader(const QString& type) const override;
    QList<PasteboardItem> items() const override { return singleItemOfTypes(); }

    // When the owner first left a request unanswered; none while it answered them all.
    std::optional<std::chrono::steady_clock::time_point> unansweredSince() const { return m_unansweredSince; }

    // Formats that Qt adds for its own use, and the X11 selection protocol's own targets: neither
    // is content that a program offers.
    static bool isInternalFormat(const QString& mime);

private:
    // Null when no X server could be reached.
    X11SelectionReader* reader() const;
    const std::optional<QStringList>& targets() const;
    std::optional<QByteArray> flavour(const QString& mime) const;
    void noteUnanswered() const;

    std::chrono::milliseconds m_patience;
    mutable std::shared_ptr<X11SelectionReader> m_reader;
    mutable bool m_targetsAsked = false;
    mutable std::optional<QStringList> m_targets;
    // By target.
    mutable QHash<QString, std::optional<QByteArray>> m_data;
    mutable std::optional<std::chrono::steady_clock::time_point> m_unansweredSince;
};
