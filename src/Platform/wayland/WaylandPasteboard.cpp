/*
 * Serves reads from one of two sources and sends writes through the data-control object. While Qt
 * owns the clipboard, its QMimeData answers; otherwise the compositor's offer does, through a
 * WaylandOfferContents. offered() holds one such object for direct reads and replaces it when the
 * change count moves, while contents() makes a new one for each caller. Both sources pass through
 * the same type mapping, so callers see the same names either way.
 */
#include "WaylandPasteboard.h"

#include "WaylandOfferContents.h"
#include "Platform/PasteboardType.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

WaylandPasteboard::WaylandPasteboard(WaylandDataControl& control)
    : m_control(control)
{
    // Every change reaches the watcher as the compositor tells it, our own writes included.
    QObject::connect(&m_control, &WaylandDataControl::changed, &changeNotifier(), [this](WaylandDataControl::Selection selection) {
        // The signal serves both selections; a change of the primary one must not wake clipboard
        // watchers.
        if (selection == Selection::clipboard)
            changeNotifier().notify();
    });
}

WaylandPasteboard::~WaylandPasteboard() = default;

const QStringList& WaylandPasteboard::textMimeTypes()
{
    // The order is a preference: readers take the first of these that is offered.
    static const QStringList types { "text/plain;charset=utf-8", "UTF8_STRING", "text/plain" };
    return types;
}

const QMimeData* WaylandPasteboard::qtOwnContents() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Null means that another source has to be asked, so callers use the result as the test as
    // well as the data.
    return clipboard && clipboard->ownsClipboard() ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

std::unique_ptr<WaylandOfferContents> WaylandPasteboard::offeredNow() const
{
    return std::make_unique<WaylandOfferContents>(m_control.types(Selection::clipboard), m_control.reader(Selection::clipboard, ownerPatience));
}

const WaylandOfferContents& WaylandPasteboard::offered() const
{
    // The returned reference holds only until a call after the next change, which replaces the
    // object and the cache in it.
    if (!m_offered || m_offeredChange != changeCount()) {
        m_offered = offeredNow();
        m_offeredChange = changeCount();
    }
    return *m_offered;
}

std::shared_ptr<const PasteboardContents> WaylandPasteboard::contents() const
{
    // Covers both ways of owning the clipboard: through Qt, and through a write on the
    // data-control object.
    if (qtOwnContents() || m_control.isOwn(Selection::clipboard))
        return Pasteboard::contents();
    return offeredNow();
}

QStringList WaylandPasteboard::types() const
{
    const QMimeData* own = qtOwnContents();
    return WaylandOfferContents::mimeTypes(own ? own->formats() : m_control.types(Selection::clipboard));
}

std::optional<QByteArray> WaylandPasteboard::data(const QString& type) const
{
    const QMimeData* own = qtOwnContents();
    if (!own)
        return offered().data(type);
    const auto mime = presentMimeType(type);
    if (!mime)
        return std::nullopt;
    // Text is taken decoded and encoded again as UTF-8, whichever text flavour Qt holds.
    return PasteboardType::isPlainTextMimeType(*mime) ? own->text().toUtf8() : own->data(*mime);
}

Pasteboard::DataReader WaylandPasteboard::dataReader(const QString& type) const
{
    return qtOwnContents() ? Pasteboard::dataReader(type) : offered().dataReader(type);
}

QList<PasteboardItem> WaylandPasteboard::items() const { return singleItemOfTypes(); }

bool WaylandPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    WaylandDataControl::Contents contents;
    QStringList written;
    // The items are flattened into one set of flavours, and the first item with a flavour wins.
    // Text "a" with a PNG, followed by an item with text "b", gives four entries: "a" under three
    // names, and the PNG.
    for (const PasteboardItem& item : items) {
        for (const QString& type : item.types()) {
            // Every plain-text flavour is the one text, offered under each of its names.
            const bool text = PasteboardType::isPlainTextMimeType(type);
            const QString key = text ? QStringLiteral("text/plain") : type;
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
