#include "QtClipboardPasteboard.h"

#include "PasteboardType.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

// Formats that Qt adds for its own use, and the X11 selection protocol's own targets: neither
// is content that a program offers.
bool isInternalFormat(const QString& mime)
{
    static const QStringList protocolTargets { "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                               "INSERT_SELECTION", "INSERT_PROPERTY" };
    return mime.startsWith(QLatin1String("application/x-qt-")) || protocolTargets.contains(mime);
}

} // namespace

QtClipboardPasteboard::QtClipboardPasteboard()
{
    connect(clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

const QMimeData* QtClipboardPasteboard::current() const
{
    return clipboard()->mimeData(QClipboard::Clipboard);
}

QStringList QtClipboardPasteboard::types() const
{
    const QMimeData* mime = current();
    if (!mime)
        return {};
    QStringList result;
    for (const QString& format : mime->formats()) {
        if (!isInternalFormat(format) && !result.contains(format))
            result << format;
    }
    return result;
}

std::optional<QByteArray> QtClipboardPasteboard::data(const QString& type) const
{
    const QMimeData* mime = current();
    if (!mime)
        return std::nullopt;
    const QStringList present = mime->formats();
    for (const QString& candidate : PasteboardType::mimeTypes(type)) {
        if (present.contains(candidate))
            return mime->data(candidate);
    }
    return std::nullopt;
}

std::optional<QString> QtClipboardPasteboard::string(const QString& type) const
{
    // Qt knows the X11 text targets and their encodings better than the raw bytes tell.
    const QStringList mimes = PasteboardType::mimeTypes(type);
    const QMimeData* mime = current();
    if (mime && !mimes.isEmpty() && PasteboardType::isPlainTextMimeType(mimes.first()) && mime->hasText())
        return mime->text();
    return Pasteboard::string(type);
}

QList<PasteboardItem> QtClipboardPasteboard::items() const
{
    const QMimeData* mime = current();
    if (!mime)
        return {};
    PasteboardItem item;
    for (const QString& format : types())
        item.setData(format, mime->data(format));
    if (item.isEmpty())
        return {};
    return { item };
}

bool QtClipboardPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (const QString& type : item.types()) {
            if (mime->hasFormat(type))
                continue;
            if (PasteboardType::isPlainTextMimeType(type))
                mime->setText(*item.string(type));
            else
                mime->setData(type, *item.data(type));
        }
    }
    const qint64 before = m_changeCount;
    clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (m_changeCount == before)
        ++m_changeCount;
    return true;
}
