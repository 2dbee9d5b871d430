#pragma once

#include "Model/ClipboardRichText.h"
#include "Text/AttributedString.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <optional>

class ClipboardItem;

// The rich previews of history rows, rendered on a worker of their own: rendering another program's
// rich text can take long, and the list must stay responsive. A row shows its plain preview until its
// rich one is ready. A preview is kept per entry across history changes and made again only when the
// entry's text or rich text changed. Main thread only.
class HistoryRichPreviews : public QObject {
    Q_OBJECT
public:
    explicit HistoryRichPreviews(QObject* parent = nullptr);
    ~HistoryRichPreviews() override;

    // The entry's rich preview when it is ready; none while it renders (started here when it was
    // not yet) or when the entry has no rich text that renders to its text.
    std::optional<AttributedString> preview(const QUuid& id, const ClipboardItem& item);
    // Forgets the previews of entries not in `ids` (the rows shown).
    void keepOnly(const QSet<QUuid>& ids);
    // Renders started so far.
    int renderCount() const { return m_renderCount; }

Q_SIGNALS:
    // A preview is ready: rows change their height.
    void ready();

private:
    struct Entry {
        QByteArray text;
        ClipboardRichText richText;
        bool isReady = false;
        std::optional<AttributedString> preview;
    };

    void start(const QUuid& id, const Entry& entry);

    QHash<QUuid, Entry> m_entries;
    QThreadPool m_worker;
    int m_renderCount = 0;
};
