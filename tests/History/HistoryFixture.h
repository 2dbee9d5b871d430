#pragma once

#include "History/ClipboardManager.h"
#include "InMemoryImageClassifier.h"
#include "InMemoryPasteboard.h"
#include "InMemoryTextRecognizer.h"
#include "ManualClock.h"
#include "TemporaryXdg.h"

#include <QDir>
#include <memory>

class ModelContainer;

// A clipboard manager on in-memory platform services: pasteboard, clock, settings, workspace and,
// in store mode, an in-memory model store. The image cache lives in one temporary folder for the
// whole test program (its location is fixed on first use) and is emptied for every test.
class HistoryFixture {
public:
    explicit HistoryFixture(bool withStore);
    ~HistoryFixture();

    ClipboardManager& manager() { return *m_manager; }
    InMemoryPasteboard& pasteboard() { return *m_pasteboard; }
    ManualClock& clock() { return *m_clock; }
    InMemoryTextRecognizer& textRecognizer() { return *m_textRecognizer; }
    InMemoryImageClassifier& imageClassifier() { return *m_imageClassifier; }
    const std::shared_ptr<ModelContainer>& container() const { return m_container; }

    // A new manager on the same store, as after a restart.
    void restart(bool sweepOrphanedImages = false);
    void setLimit(qint64 limit);
    void setRichTextSupport(bool enabled);

    // Records the texts in order, one second apart, each outside a poll.
    void addTexts(const QStringList& texts);
    // Pins the entry in its record and reloads, without the edit operations.
    void pinInStore(int index);
    QStringList texts() const;
    // Another program's copy: the pasteboard's contents change.
    void copyText(const QString& text, const QString& htmlTwin = {});
    QStringList imageCacheFiles() const;
    // The data column "withStore" of tests that run with and without a store.
    static void addStoreColumn();
    static QImage sampleImage(const QColor& color, QSize size = QSize(40, 30));

private:
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ClipboardManager> m_manager;
    InMemoryPasteboard* m_pasteboard = nullptr;
    ManualClock* m_clock = nullptr;
    InMemoryTextRecognizer* m_textRecognizer = nullptr;
    InMemoryImageClassifier* m_imageClassifier = nullptr;
};

// The temporary XDG folders of the test program.
TemporaryXdg& programXdg();
