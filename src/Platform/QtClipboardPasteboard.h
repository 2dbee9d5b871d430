#pragma once

#include "Pasteboard.h"

#include <chrono>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSet>
#include <memory>

class QMimeData;
class X11ClipboardContents;

// The desktop's CLIPBOARD selection through QClipboard. The desktop keeps no change count, so
// this one counts the clipboard's change signals; a write that the platform does not announce
// is counted by the write itself. Under X11, contents that another program owns are read on a
// connection of our own with a time limit per request and per transfer (see X11ClipboardContents),
// so an owner that hangs or trickles costs at most that limit and its flavour counts as absent;
// what was read stays cached until the next change. The contents handed out for a worker keep a
// cache of their own.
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
    std::shared_ptr<const PasteboardContents> contents() const override;
    QStringList types() const override;
    bool typesAreKnown() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    DataReader dataReader(const QString& type) const override;
    std::optional<QString> string(const QString& type) const override;
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem>& items) override;

    // How long another program may take to answer one request.
    static constexpr std::chrono::milliseconds ownerPatience { 400 };
    // How long an owner that did not answer is taken at its word before it is asked again.
    static constexpr std::chrono::seconds unansweredPause { 2 };

private:
    void countChange();
    void watchFetches();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    const QMimeData* current() const;
    // Another program's contents under X11, as this thread reads them; null when Qt's own reads serve.
    X11ClipboardContents* foreignContents() const;

    qint64 m_changeCount = 0;
    qint64 m_fetchCount = 0;
    unsigned m_clipboardAtom = 0;
    unsigned m_primaryAtom = 0;
    // TARGETS and the other targets that ask about the contents rather than for them.
    QSet<unsigned> m_protocolTargets;
    bool m_readsX11 = false;
    mutable std::unique_ptr<X11ClipboardContents> m_foreign;
    mutable qint64 m_foreignChangeCount = -1;
};
