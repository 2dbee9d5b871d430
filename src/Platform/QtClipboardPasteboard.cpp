/*
 * Serves the desktop clipboard along two paths. Reads ask foreignContents() first: a non-null
 * answer means another program owns the clipboard under X11 and a separate reader serves it, while
 * null sends the call to Qt's mime data. Change signals and unannounced writes meet in
 * countChange(), whose counter also tells foreignContents() when its cached reader is out of date.
 * A native event filter independently counts the requests for the offered data.
 */
#include "QtClipboardPasteboard.h"

#include "PasteboardType.h"
#include "Platform/x11/X11ClipboardContents.h"
#include "Platform/x11/X11SelectionReader.h"
#include "Platform/x11/Xcb.h"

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

} // namespace

QtClipboardPasteboard::~QtClipboardPasteboard()
{
    // At exit the application object may be gone before this one. Removing a filter that was not
    // installed does nothing.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QtClipboardPasteboard::QtClipboardPasteboard()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // When the reader has no connection this stays false, foreignContents() returns null, and
        // Qt's own reads serve foreign contents too.
        m_readsX11 = X11SelectionReader::borrow(ownerPatience)->isConnected();
        watchFetches();
    }
    // Under X11 the change comes from the server's owner-change event (XFixes), for every program
    // and whichever window has the focus.
    connect(clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // The same signal reports the PRIMARY selection, which changes with a mere text selection
        // and must not count.
        if (mode == QClipboard::Clipboard)
            countChange();
    });
}

void QtClipboardPasteboard::watchFetches()
{
    // Without Qt's connection no filter is installed, and fetchCount() stays at 0.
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
    // The top bit marks an event sent by another client with SendEvent. Masked, both 30 and 158
    // (30 + 128) are recognised as a selection request.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    // Terminals paste the PRIMARY copy that a paste into them offers.
    const bool ours = request->selection == m_clipboardAtom || request->selection == m_primaryAtom;
    if (ours && !m_protocolTargets.contains(request->target))
        ++m_fetchCount;
    // Qt must still see the event in order to answer the request; true would swallow it.
    return false;
}

const QMimeData* QtClipboardPasteboard::current() const
{
    return clipboard()->mimeData(QClipboard::Clipboard);
}

X11ClipboardContents* QtClipboardPasteboard::foreignContents() const
{
    if (!m_readsX11 || clipboard()->ownsClipboard())
        return nullptr;
    // A slow owner is not taken as unreadable for as long as it keeps the clipboard.
    const auto unanswered = m_foreign ? m_foreign->unansweredSince() : std::nullopt;
    // An owner that failed to answer at 10 s is asked again by the first read from 12 s on. Reads
    // in between get the cached reader.
    const bool askAgain = unanswered && std::chrono::steady_clock::now() >= *unanswered + unansweredPause;
    if (!m_foreign || m_foreignChangeCount != m_changeCount || askAgain) {
        m_foreign = std::make_unique<X11ClipboardContents>(ownerPatience);
        m_foreignChangeCount = m_changeCount;
    }
    // The reader stays owned here and a later call may replace it, so callers use the pointer at
    // once and do not keep it.
    return m_foreign.get();
}

std::shared_ptr<const PasteboardContents> QtClipboardPasteboard::contents() const
{
    if (foreignContents())
        return std::make_shared<X11ClipboardContents>(ownerPatience);
    return Pasteboard::contents();
}

QStringList QtClipboardPasteboard::types() const
{
    if (const X11ClipboardContents* foreign = foreignContents())
        return foreign->types();
    const QMimeData* mime = current();
    if (!mime)
        return {};
    QStringList result;
    for (const QString& format : mime->formats()) {
        if (!X11ClipboardContents::isInternalFormat(format) && !result.contains(format))
            result << format;
    }
    return result;
}

bool QtClipboardPasteboard::seesCopiesInBackground() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool QtClipboardPasteboard::typesAreKnown() const
{
    const X11ClipboardContents* foreign = foreignContents();
    // Contents read through Qt count as known; only a foreign owner can leave the question open.
    return !foreign || foreign->typesAreKnown();
}

std::optional<QByteArray> QtClipboardPasteboard::data(const QString& type) const
{
    if (const X11ClipboardContents* foreign = foreignContents())
        return foreign->data(type);
    const QMimeData* mime = current();
    if (!mime)
        return std::nullopt;
    const QStringList present = mime->formats();
    // Candidates are tried in order and the first one present wins. A format that is present but
    // empty gives an empty array, not nullopt.
    for (const QString& candidate : PasteboardType::mimeTypes(type)) {
        if (present.contains(candidate))
            return mime->data(candidate);
    }
    return std::nullopt;
}

Pasteboard::DataReader QtClipboardPasteboard::dataReader(const QString& type) const
{
    if (const X11ClipboardContents* foreign = foreignContents())
        return foreign->dataReader(type);
    return Pasteboard::dataReader(type);
}

std::optional<QString> QtClipboardPasteboard::string(const QString& type) const
{
    // Qt knows the X11 text targets and their encodings better than the raw bytes tell.
    const QStringList mimes = PasteboardType::mimeTypes(type);
    // For foreign contents this stays null, so the text comes from Pasteboard::string() and not
    // from a Qt read without our time limit.
    const QMimeData* mime = foreignContents() ? nullptr : current();
    if (mime && !mimes.isEmpty() && PasteboardType::isPlainTextMimeType(mimes.first()) && mime->hasText())
        return mime->text();
    return Pasteboard::string(type);
}

QList<PasteboardItem> QtClipboardPasteboard::items() const { return singleItemOfTypes(); }

bool QtClipboardPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    // The clipboard takes ownership in setMimeData(), so this is not deleted here.
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (const QString& type : item.types()) {
            // The first item with a type wins: of two items that both carry "image/png", only the
            // first one's bytes are offered.
            if (mime->hasFormat(type))
                continue;
            if (PasteboardType::isPlainTextMimeType(type))
                mime->setText(*item.string(type));
            else
                mime->setData(type, *item.data(type));
        }
    }
    // If the change signal arrives inside setMimeData(), its handler has already moved the count
    // from 7 to 8 and nothing is added. If it is still 7, the write counts itself.
    const qint64 before = m_changeCount;
    clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (m_changeCount == before)
        countChange();
    return true;
}

void QtClipboardPasteboard::countChange()
{
    // The count rises before the notification, so a listener that asks for changeCount() sees the
    // new value.
    ++m_changeCount;
    changeNotifier().notify();
}
