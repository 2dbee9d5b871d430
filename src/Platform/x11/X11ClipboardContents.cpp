/*
 * Maps the targets that a selection owner offers to MIME types, and a wanted type back to the
 * target to read. The listing and reading methods rest on targets(), which asks the owner once.
 * The const methods fill the mutable caches without a lock, so calls on one object must not
 * overlap.
 */
#include "X11ClipboardContents.h"

#include "X11SelectionReader.h"

namespace {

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

X11ClipboardContents::X11ClipboardContents(std::chrono::milliseconds patience)
    : m_patience(patience)
{
}

X11ClipboardContents::~X11ClipboardContents() = default;

bool X11ClipboardContents::isInternalFormat(const QString& mime)
{
    static const QStringList protocolTargets { "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                               "INSERT_SELECTION", "INSERT_PROPERTY" };
    return mime.startsWith(QLatin1String("application/x-qt-")) || protocolTargets.contains(mime);
}

X11SelectionReader* X11ClipboardContents::reader() const
{
    // A reader that could not connect is kept as well: later calls do not borrow another.
    if (!m_reader)
        m_reader = X11SelectionReader::borrow(m_patience);
    return m_reader->isConnected() ? m_reader.get() : nullptr;
}

const std::optional<QStringList>& X11ClipboardContents::targets() const
{
    // The flag is needed beside m_targets, whose empty value also means a failed request: without
    // it each call would wait on a silent owner again.
    if (!m_targetsAsked) {
        m_targetsAsked = true;
        X11SelectionReader* selection = reader();
        m_targets = selection ? selection->targets() : std::nullopt;
        if (!m_targets)
            noteUnanswered();
    }
    return m_targets;
}

void X11ClipboardContents::noteUnanswered() const
{
    if (!m_unansweredSince)
        m_unansweredSince = std::chrono::steady_clock::now();
}

QStringList X11ClipboardContents::types() const
{
    QStringList result;
    // UTF8_STRING, STRING and TARGETS together give a single "text/plain".
    for (const QString& target : targets().value_or(QStringList())) {
        const QString mime = mimeForTarget(target);
        if (!isInternalFormat(mime) && !result.contains(mime))
            result << mime;
    }
    return result;
}

bool X11ClipboardContents::typesAreKnown() const
{
    // Unknown only when an owner exists, the server is reachable and the request for targets
    // failed.
    return targets() || !reader() || reader()->owner() == 0;
}

std::optional<QByteArray> X11ClipboardContents::data(const QString& type) const
{
    const auto mime = presentMimeType(type);
    return mime ? flavour(*mime) : std::nullopt;
}

std::optional<QByteArray> X11ClipboardContents::flavour(const QString& mime) const
{
    const QStringList candidates = mime == QLatin1String("text/plain") ? textTargets() : QStringList { mime };
    for (const QString& target : candidates) {
        if (!targets() || !targets()->contains(target))
            continue;
        // A failed read is stored too, so the owner is not asked twice for one target.
        if (!m_data.contains(target))
            m_data.insert(target, reader()->read(target));
        const auto& bytes = m_data.value(target);
        // A failed read ends the search; the remaining text targets are not tried.
        if (!bytes) {
            noteUnanswered();
            return std::nullopt;
        }
        // m_data keeps the raw bytes, so each call converts anew: the byte E9 becomes C3 A9.
        if (target == QLatin1String("STRING") || target == QLatin1String("TEXT"))
            return QString::fromLatin1(*bytes).toUtf8();
        return bytes;
    }
    return std::nullopt;
}

PasteboardContents::DataReader X11ClipboardContents::dataReader(const QString& type) const
{
    const auto mime = presentMimeType(type);
    if (!mime)
        return {};
    // Plain text needs flavour()'s choice of target and its conversion, which the reader below
    // lacks.
    if (*mime == QLatin1String("text/plain") || m_data.contains(*mime))
        return PasteboardContents::dataReader(type);
    // Captures copies and not `this`, so it may outlive this object; its result reaches neither
    // m_data nor m_unansweredSince.
    return [patience = m_patience, target = *mime]() -> std::optional<QByteArray> {
        const auto reader = X11SelectionReader::borrow(patience);
        return reader->isConnected() ? reader->read(target) : std::nullopt;
    };
}
