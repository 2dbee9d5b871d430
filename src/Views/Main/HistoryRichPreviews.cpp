/*
 * Renders rich text on a single worker thread and keeps the results by entry id. A look-up in
 * preview() either answers from the stored entry or stores an unready one and starts a render. The
 * finished handler runs on this object's thread, stores the result only if the entry still holds
 * the inputs it was rendered from, and then emits ready().
 */
#include "HistoryRichPreviews.h"

#include "HistoryRowPresentation.h"
#include "Model/ClipboardItem.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

// Equal data, told at once when both share one buffer (the usual case: the entry did not change),
// so a look-up per paint never compares megabytes.
bool same(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two absent values are equal; the byte comparison runs only when the buffers differ.
    return !a || (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

bool same(const QByteArray& text, const ClipboardRichText& richText, const QByteArray& otherText, const ClipboardRichText& otherRichText)
{
    return same(std::optional(text), std::optional(otherText)) && same(richText.rtfData(), otherRichText.rtfData())
        && same(richText.rtfdData(), otherRichText.rtfdData()) && same(richText.htmlData(), otherRichText.htmlData());
}

} // namespace

HistoryRichPreviews::HistoryRichPreviews(QObject* parent)
    : QObject(parent)
{
    m_worker.setMaxThreadCount(1);
}

// Drops the renders still queued; the pool's own destructor then waits for the one that is
// running.
HistoryRichPreviews::~HistoryRichPreviews() { m_worker.clear(); }

std::optional<AttributedString> HistoryRichPreviews::preview(const QUuid& id, const ClipboardItem& item)
{
    if (!item.isText() || !item.richText())
        return std::nullopt;
    const QByteArray& text = item.textUtf8();
    auto found = m_entries.find(id);
    // An entry that finished without a preview also returns here, so a failed render is not
    // repeated at each paint. Changed data falls through and replaces the entry.
    if (found != m_entries.end() && same(found->text, found->richText, text, *item.richText()))
        return found->isReady ? found->preview : std::nullopt;
    const Entry entry { text, *item.richText(), false, std::nullopt };
    m_entries.insert(id, entry);
    start(id, entry);
    return std::nullopt;
}

void HistoryRichPreviews::keepOnly(const QSet<QUuid>& ids)
{
    m_entries.removeIf([&ids](const auto& entry) { return !ids.contains(entry.key()); });
}

void HistoryRichPreviews::start(const QUuid& id, const Entry& entry)
{
    ++m_renderCount;
    auto* watcher = new QFutureWatcher<std::optional<AttributedString>>(this);
    // The inputs are captured by value, because the stored entry may be replaced before the render
    // ends.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, text = entry.text, richText = entry.richText] {
        watcher->deleteLater();
        if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
            return;
        auto found = m_entries.find(id);
        // The entry changed or went while it rendered.
        if (found == m_entries.end() || found->isReady || !same(found->text, found->richText, text, richText))
            return;
        found->isReady = true;
        found->preview = watcher->result();
        Q_EMIT ready();
    });
    watcher->setFuture(QtConcurrent::run(&m_worker, [text = entry.text, richText = entry.richText] {
        // The worker uses only its own copies and touches no member.
        return richText.rendered(QString::fromUtf8(text), HistoryRowPresentation::previewCharacterLimit,
                                 HistoryRowPresentation::richPreviewMaxFontSize);
    }));
}
