/*
 * Serves the clipboard from one of two sources: Qt's own contents while this application owns the
 * clipboard through Qt, the data control otherwise. Text goes by many names, so types() folds them
 * into text/plain, and offeredData() later looks for a name that is really on offer. What it reads
 * is cached by target for as long as the change count stands still.
 */
#include "WaylandPasteboard.h"

#include "PasteboardType.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// What X11 programs offer through the compatibility server: Latin-1 text.
bool isLatin1Target(const QString& mime)
{
    return mime == QLatin1String("STRING") || mime == QLatin1String("TEXT");
}

QString mimeForOffered(const QString& offered)
{
    // UTF8_STRING and STRING both become text/plain; image/png stays as it is.
    return WaylandPasteboard::textMimeTypes().contains(offered) || isLatin1Target(offered) ? QStringLiteral("text/plain")
                                                                                           : offered;
}

} // namespace

WaylandPasteboard::WaylandPasteboard(WaylandDataControl& control)
    : m_control(control)
{
    // Every change reaches the watcher as the compositor tells it, our own writes included.
    QObject::connect(&m_control, &WaylandDataControl::changed, &changeNotifier(), [this](WaylandDataControl::Selection selection) {
        if (selection == Selection::clipboard)
            changeNotifier().notify();
    });
}

const QStringList& WaylandPasteboard::textMimeTypes()
{
    static const QStringList types { "text/plain;charset=utf-8", "UTF8_STRING", "text/plain" };
    return types;
}

const QMimeData* WaylandPasteboard::qtOwnContents() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && clipboard->ownsClipboard() ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

QStringList WaylandPasteboard::types() const
{
    const QMimeData* own = qtOwnContents();
    const QStringList offered = own ? own->formats() : m_control.types(Selection::clipboard);
    QStringList result;
    for (const QString& type : offered) {
        const QString mime = mimeForOffered(type);
        // Qt's internal formats are hidden and folded names are listed once: UTF8_STRING, STRING
        // and image/png give text/plain and image/png.
        if (!mime.startsWith(QLatin1String("application/x-qt-")) && !result.contains(mime))
            result << mime;
    }
    return result;
}

std::optional<QByteArray> WaylandPasteboard::data(const QString& type) const
{
    const QStringList present = types();
    // The first candidate present settles the answer: if reading it gives nothing, later ones are
    // not tried.
    for (const QString& candidate : PasteboardType::mimeTypes(type)) {
        if (!present.contains(candidate))
            continue;
        // Own text is taken with text(), because the folded name need not be the one the contents
        // were stored under.
        if (const QMimeData* own = qtOwnContents())
            return PasteboardType::isPlainTextMimeType(candidate) ? own->text().toUtf8() : own->data(candidate);
        return offeredData(candidate);
    }
    return std::nullopt;
}

std::optional<QByteArray> WaylandPasteboard::offeredData(const QString& mime) const
{
    // One change makes every cached target stale, so the whole cache goes.
    if (m_cachedChange != changeCount()) {
        m_cachedChange = changeCount();
        m_cache.clear();
    }
    const QStringList offered = m_control.types(Selection::clipboard);
    QStringList candidates = mime == QLatin1String("text/plain") ? textMimeTypes() : QStringList { mime };
    // These come last: Latin-1 cannot hold every character, so they serve only when no other text
    // name is offered.
    if (mime == QLatin1String("text/plain"))
        candidates << QStringLiteral("STRING") << QStringLiteral("TEXT");
    for (const QString& target : candidates) {
        if (!offered.contains(target))
            continue;
        // The result is kept even when it is nullopt, so an owner that gave nothing is not waited
        // for again until the clipboard changes.
        if (!m_cache.contains(target))
            m_cache.insert(target, m_control.read(Selection::clipboard, target, ownerPatience));
        const auto& bytes = m_cache.value(target);
        // Callers get UTF-8 whatever the target: the Latin-1 byte E9 becomes C3 A9.
        if (bytes && isLatin1Target(target))
            return QString::fromLatin1(*bytes).toUtf8();
        return bytes;
    }
    return std::nullopt;
}

QList<PasteboardItem> WaylandPasteboard::items() const { return singleItemOfTypes(); }

bool WaylandPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    WaylandDataControl::Contents contents;
    QStringList written;
    for (const PasteboardItem& item : items) {
        for (const QString& type : item.types()) {
            // Every plain-text flavour is the one text, offered under each of its names.
            const bool text = PasteboardType::isPlainTextMimeType(type);
            const QString key = text ? QStringLiteral("text/plain") : type;
            // The clipboard takes one set of flavours, so the first item to bring a type wins and
            // the same type in later items is dropped. Text names share one key, so only the first
            // text is written.
            if (written.contains(key))
                continue;
            written << key;
            if (!text) {
                contents.append({ type, *item.data(type) });
                continue;
            }
            const QByteArray utf8 = item.string(type)->toUtf8();
            for (const QString& textType : textMimeTypes())
                contents.append({ textType, utf8 });
        }
    }
    m_control.write(Selection::clipboard, contents);
    return true;
}
