#pragma once

#include "Pasteboard.h"

#include <chrono>

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QSet>
#include <memory>

class QMimeData;
class X11SelectionReader;

// The desktop's CLIPBOARD selection through QClipboard. The desktop keeps no change count, so
// this one counts the clipboard's change signals; a write that the platform does not announce
// is counted by the write itself. Under X11, contents that another program owns are read on a
// connection of our own with a short time limit per request, so an owner that hangs costs at most
// that limit and its flavour counts as absent; what was read stays cached until the next change.
class QtClipboardPasteboard : public QObject, public Pasteboard, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    QtClipboardPasteboard();
    ~QtClipboardPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    // Counts the requests for our contents that reach Qt's own X connection, for CLIPBOARD and for
    // the PRIMARY copy that a paste into a terminal offers.
    qint64 fetchCount() const override { return m_fetchCount; }
    // Under X11 only: Wayland tells the clipboard to the focused window alone.
    bool seesCopiesInBackground() const override;
    QStringList types() const override;
    bool typesAreKnown() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    // Another program's flavours other than plain text are read by the reader itself, on a
    // connection of its own, unless they were read already.
    DataReader dataReader(const QString& type) const override;
    std::optional<QString> string(const QString& type) const override;
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem>& items) override;

    // How long another program may take to answer one request.
    static constexpr std::chrono::milliseconds ownerPatience { 400 };
    // How long an owner that did not answer is taken at its word before it is asked again.
    static constexpr std::chrono::seconds unansweredPause { 2 };

private:
    struct ForeignContents {
        qint64 changeCount = -1;
        std::optional<QStringList> targets;
        QHash<QString, std::optional<QByteArray>> data;
        // Set when the owner did not answer: it is asked again once this time has come.
        std::optional<std::chrono::steady_clock::time_point> askAgainAt;
    };

    void countChange();
    void watchFetches();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    const QMimeData* current() const;
    // The reader when another program owns the contents; null when Qt's own reads serve.
    X11SelectionReader* foreignReader() const;
    ForeignContents& foreignContents() const;
    QStringList foreignTypes() const;
    std::optional<QByteArray> foreignData(const QString& mime) const;
    void noteUnanswered() const;

    qint64 m_changeCount = 0;
    qint64 m_fetchCount = 0;
    unsigned m_clipboardAtom = 0;
    unsigned m_primaryAtom = 0;
    // TARGETS and the other targets that ask about the contents rather than for them.
    QSet<unsigned> m_protocolTargets;
    std::unique_ptr<X11SelectionReader> m_reader;
    mutable ForeignContents m_foreign;
};
