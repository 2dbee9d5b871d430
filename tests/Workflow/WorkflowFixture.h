#pragma once

#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "InMemoryAccessibility.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "TemporaryXdg.h"

#include <QStringList>
#include <memory>

class ContentViewModel;
class ModelContainer;

// The view model's world in memory: settings, clock, scheduler, pasteboard, workspace, the trust
// fake, and clipboard and prompt histories without a store. Nothing needs a display.
class WorkflowFixture {
public:
    WorkflowFixture();
    ~WorkflowFixture();

    ClipboardManager& clipboard() { return ClipboardManager::shared(); }
    PromptHistoryManager& prompts() { return PromptHistoryManager::shared(); }
    ManualScheduler& scheduler() { return *m_scheduler; }
    ManualClock& clock() { return *m_clock; }
    InMemoryAccessibility& accessibility() { return *m_accessibility; }

    // Backs the clipboard history with an in-memory store; before any entry is added.
    std::shared_ptr<ModelContainer> useStore();
    void setOnboardingCompleted(bool completed);
    void setTrusted(bool trusted) { m_accessibility->trusted = trusted; }
    void setHistoryLimit(qint64 limit);
    // Records the texts as copies, oldest first, one second apart.
    void addTexts(const QStringList& texts);
    // Texts "t0" … "t<count-1>".
    void addNumberedTexts(int count);
    QStringList historyTexts() const;

    // A view model made as at launch; the fixture keeps it until `destroyViewModel`.
    ContentViewModel& makeViewModel();
    ContentViewModel& viewModel() { return *m_viewModel; }
    void destroyViewModel();
    // Runs what is due now, as the next turns of the main loop.
    int settle() { return m_scheduler->runPending(); }
    // Lets the moment pass after which the view model makes its search index on a worker, and
    // waits for the index; false when it did not come.
    bool awaitSearchIndex();

private:
    TemporaryXdg m_xdg;
    ManualScheduler* m_scheduler = nullptr;
    ManualClock* m_clock = nullptr;
    InMemoryAccessibility* m_accessibility = nullptr;
    std::unique_ptr<ContentViewModel> m_viewModel;
};
