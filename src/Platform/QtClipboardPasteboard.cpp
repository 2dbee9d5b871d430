#include "QtClipboardPasteboard.h"

#include "PasteboardType.h"
#include "X11SelectionReader.h"
#include "Xcb.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

#include <cstring>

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

// The X11 text targets, best first; Qt shows all of them as "text/plain".
const QStringList& textTargets()
{
    static const QStringList targets { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT" };
    return targets;
}

QString mimeForTarget(const QString& target)
{
    return textTargets().contains(target) || target == QLatin1String("COMPOUND_TEXT") ? QStringLiteral("text/plain") : target;
}

} // namespace

QtClipboardPasteboard::~QtClipboardPasteboard()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QtClipboardPasteboard::QtClipboardPasteboard()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_reader = std::make_unique<X11SelectionReader>(ownerPatience);
        if (!m_reader->isConnected())
            m_reader.reset();
        watchFetches();
    }
    // Under X11 the change comes from the server's owner-change event (XFixes), for every program
    // and whichever window has the focus.
    connect(clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            countChange();
    });
}

void QtClipboardPasteboard::watchFetches()
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection)
        return;
    const auto intern = [connection](const char* name) {
        const Xcb::Pointer<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? unsigned(reply->atom) : 0u;
    };
    m_clipboardAtom = intern("CLIPBOARD");
    m_primaryAtom = intern("PRIMARY");
    for (const char* name : { "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS" })
        m_protocolTargets.insert(intern(name));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool QtClipboardPasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    // Terminals paste the PRIMARY copy that a paste into them offers.
    const bool ours = request->selection == m_clipboardAtom || request->selection == m_primaryAtom;
    if (ours && !m_protocolTargets.contains(request->target))
        ++m_fetchCount;
    return false;
}

const QMimeData* QtClipboardPasteboard::current() const
{
    return clipboard()->mimeData(QClipboard::Clipboard);
}

X11SelectionReader* QtClipboardPasteboard::foreignReader() const
{
    return m_reader && !clipboard()->ownsClipboard() ? m_reader.get() : nullptr;
}

QtClipboardPasteboard::ForeignContents& QtClipboardPasteboard::foreignContents() const
{
    // A slow owner is not taken as unreadable for as long as it keeps the clipboard.
    const bool askAgain = m_foreign.askAgainAt && std::chrono::steady_clock::now() >= *m_foreign.askAgainAt;
    if (m_foreign.changeCount != m_changeCount || askAgain) {
        m_foreign = { m_changeCount, m_reader->targets(), {}, std::nullopt };
        if (!m_foreign.targets)
            noteUnanswered();
    }
    return m_foreign;
}

void QtClipboardPasteboard::noteUnanswered() const
{
    if (!m_foreign.askAgainAt)
        m_foreign.askAgainAt = std::chrono::steady_clock::now() + unansweredPause;
}

QStringList QtClipboardPasteboard::foreignTypes() const
{
    QStringList result;
    for (const QString& target : foreignContents().targets.value_or(QStringList())) {
        const QString mime = mimeForTarget(target);
        if (!isInternalFormat(mime) && !result.contains(mime))
            result << mime;
    }
    return result;
}

std::optional<QByteArray> QtClipboardPasteboard::foreignData(const QString& mime) const
{
    ForeignContents& contents = foreignContents();
    const QStringList candidates = mime == QLatin1String("text/plain") ? textTargets() : QStringList { mime };
    for (const QString& target : candidates) {
        if (!contents.targets || !contents.targets->contains(target))
            continue;
        if (!contents.data.contains(target))
            contents.data.insert(target, m_reader->read(target));
        const auto& bytes = contents.data.value(target);
        if (!bytes) {
            noteUnanswered();
            return std::nullopt;
        }
        if (target == QLatin1String("STRING") || target == QLatin1String("TEXT"))
            return QString::fromLatin1(*bytes).toUtf8();
        return bytes;
    }
    return std::nullopt;
}

QStringList QtClipboardPasteboard::types() const
{
    if (foreignReader())
        return foreignTypes();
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

bool QtClipboardPasteboard::seesCopiesInBackground() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool QtClipboardPasteboard::typesAreKnown() const
{
    // With no owner at all the selection answers nothing, which is an empty pasteboard.
    return !foreignReader() || foreignContents().targets || m_reader->owner() == 0;
}

std::optional<QByteArray> QtClipboardPasteboard::data(const QString& type) const
{
    if (foreignReader()) {
        const QStringList present = foreignTypes();
        for (const QString& candidate : PasteboardType::mimeTypes(type)) {
            if (present.contains(candidate))
                return foreignData(candidate);
        }
        return std::nullopt;
    }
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

Pasteboard::DataReader QtClipboardPasteboard::dataReader(const QString& type) const
{
    if (!foreignReader())
        return Pasteboard::dataReader(type);
    const QStringList present = foreignTypes();
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        if (!present.contains(mime))
            continue;
        if (mime == QLatin1String("text/plain") || m_foreign.data.contains(mime))
            return Pasteboard::dataReader(type);
        return [target = mime]() -> std::optional<QByteArray> {
            X11SelectionReader reader(ownerPatience);
            return reader.isConnected() ? reader.read(target) : std::nullopt;
        };
    }
    return {};
}

std::optional<QString> QtClipboardPasteboard::string(const QString& type) const
{
    // Qt knows the X11 text targets and their encodings better than the raw bytes tell.
    const QStringList mimes = PasteboardType::mimeTypes(type);
    const QMimeData* mime = foreignReader() ? nullptr : current();
    if (mime && !mimes.isEmpty() && PasteboardType::isPlainTextMimeType(mimes.first()) && mime->hasText())
        return mime->text();
    return Pasteboard::string(type);
}

QList<PasteboardItem> QtClipboardPasteboard::items() const { return singleItemOfTypes(); }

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
        countChange();
    return true;
}

void QtClipboardPasteboard::countChange()
{
    ++m_changeCount;
    changeNotifier().notify();
}
