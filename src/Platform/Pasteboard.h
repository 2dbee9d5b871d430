#pragma once

#include "ChangeNotifier.h"
#include "PasteboardItem.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The general pasteboard (the desktop's clipboard). Types are pasteboard type names or raw MIME
// types (see PasteboardType). Main thread only, except for the readers it gives.
class Pasteboard {
public:
    // Reads data where it is called, on any thread.
    using DataReader = std::function<std::optional<QByteArray>()>;

    virtual ~Pasteboard() = default;

    // Moves once for every change of the contents or of their owner, our own writes included,
    // so a caller can read it right after a write to know that write's count.
    virtual qint64 changeCount() const = 0;
    // Signals every move of `changeCount`, as it happens: a watcher waits on it instead of
    // asking again and again.
    ChangeNotifier& changeNotifier() { return m_changeNotifier; }
    // Moves each time another program asks for the data of contents that this program wrote (a
    // paste taking them), not for their list of types: a caller can wait until the target of a
    // paste has fetched what it was given before putting something else there.
    virtual qint64 fetchCount() const { return 0; }
    // Whether another program's copy shows here while no window of this program has the focus
    // (not so on Wayland without data control, where the clipboard is told to the focused window only).
    virtual bool seesCopiesInBackground() const { return true; }
    // The MIME types present, in the owner's order.
    virtual QStringList types() const = 0;
    // False when a program holds the contents but did not say in time what they are: then
    // `types()` is empty although the pasteboard is not.
    virtual bool typesAreKnown() const { return true; }
    // The data of the first MIME type of the type that is present.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    // A read of `data(type)` that can run later on another thread, so that large contents of
    // another program do not hold the caller while they arrive; empty when the type is absent.
    // By default the data is read at once and the reader hands it over.
    virtual DataReader dataReader(const QString& type) const;
    // The same, as text (see PasteboardType::decodeString).
    virtual std::optional<QString> string(const QString& type) const;
    // The items present; a desktop clipboard holds at most one.
    virtual QList<PasteboardItem> items() const = 0;
    // Replaces the whole contents in one change; an empty list leaves the pasteboard empty.
    // Where only one item can be offered, the items are merged and the first item wins a type.
    virtual bool writeItems(const QList<PasteboardItem>& items) = 0;

    bool writeItem(const PasteboardItem& item) { return writeItems({ item }); }
    bool hasType(const QString& type) const;
    // The first image flavour present that decodes (PNG first), within ImageCodec's limits.
    std::optional<QImage> image() const;
    // A reader of the data of the first image flavour present whose header reads as an image
    // within ImageCodec's limits (PNG first), for a read and decode elsewhere; when none does, of
    // the first one read all the same, so that its decode can say why. Empty when no image flavour
    // is present; the reader gives nothing when no flavour could be read.
    DataReader imageDataReader() const;

protected:
    // The one item of a desktop clipboard: every present type with its data (none when empty).
    QList<PasteboardItem> singleItemOfTypes() const;

private:
    QStringList imageMimeTypes() const;

    ChangeNotifier m_changeNotifier;
};
