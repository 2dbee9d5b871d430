#pragma once

#include "PasteboardItem.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What a pasteboard holds, to read. Types are pasteboard type names or raw MIME types (see
// PasteboardType). Reading another program's contents waits on that program, each flavour for at
// most its transfer's deadline (see TransferDeadline): such contents say so, and are read off the
// main thread.
class PasteboardContents {
public:
    // Reads data where it is called, on any thread.
    using DataReader = std::function<std::optional<QByteArray>()>;

    virtual ~PasteboardContents() = default;

    // Whether a read may wait on another program: then the contents are read on one thread at a
    // time, never the main one. Other contents are read on the main thread, at once.
    virtual bool waitsOnAnotherProgram() const { return false; }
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

    bool hasType(const QString& type) const;
    // The first image flavour present that decodes (PNG first), within ImageCodec's limits.
    std::optional<QImage> image() const;
    // A reader of the data of the first image flavour present whose header reads as an image
    // within ImageCodec's limits (PNG first), for a read and decode elsewhere; when none does, of
    // the first one read all the same, so that its decode can say why. Empty when no image flavour
    // is present; the reader gives nothing when no flavour could be read.
    DataReader imageDataReader() const;

protected:
    // The first MIME type of the type that is present.
    std::optional<QString> presentMimeType(const QString& type) const;
    // The one item of a desktop clipboard: every present type with its data (none when empty).
    QList<PasteboardItem> singleItemOfTypes() const;

private:
    QStringList imageMimeTypes() const;
};
