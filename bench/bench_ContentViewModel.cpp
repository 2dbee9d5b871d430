// Times what the view model does for one change of a full history: 10,000 text entries, 50 of
// them selected; each round a new copy pushes the oldest entry out, and the view model refreshes
// its mirror, remaps the selection to the shifted indices and reloads it.
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryAccessibility.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

namespace {

constexpr int historySize = 10000;
constexpr int selectedCount = 50;
// Must stay below historySize / 2: each round drops the oldest entry, and the first selected one,
// at index 5000, would otherwise be trimmed away.
constexpr int rounds = 200;

QString entryText(int n) { return QStringLiteral("Copied text number %1 with a few more words in it").arg(n); }

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setAccessibility(std::make_unique<InMemoryAccessibility>());
    auto ownedScheduler = std::make_unique<ManualScheduler>();
    // Platform takes ownership below, so this reference is kept to drive the scheduler by hand.
    ManualScheduler& scheduler = *ownedScheduler;
    Platform::setMainScheduler(std::move(ownedScheduler));
    // The limit equals the number of entries filled in, so each later addition pushes exactly one
    // out.
    AppSettingsStore::shared().setMaxClipboardHistory(historySize);
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
    PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));
    ClipboardManager& manager = ClipboardManager::shared();
    for (int n = 0; n < historySize; ++n)
        manager.addOrBump(ClipboardItem(entryText(n)), std::nullopt, false, false);

    ContentViewModel model;
    // Picks indices 5000, 5007 and so on up to 5343, spread out rather than one contiguous block.
    for (int i = 0; i < selectedCount; ++i)
        model.selectClipboardItem(historySize / 2 + 7 * i, false, true, false);
    // Lets work already due from the filling and selecting run now, so that the first round is not
    // charged for it.
    scheduler.advance(std::chrono::milliseconds(50));

    qint64 viewModelNanoseconds = 0;
    QElapsedTimer timer;
    for (int n = 0; n < rounds; ++n) {
        // Numbering goes on from historySize, so no text equals an existing entry, which would be
        // moved instead of added. The manager's own work stays outside the timer.
        manager.addOrBump(ClipboardItem(entryText(historySize + n)), std::nullopt, false, false);
        timer.start();
        scheduler.runPending();
        viewModelNanoseconds += timer.nsecsElapsed();
    }
    std::printf("refresh and remap of %d selected entries in a full history of %d: %.3f ms per change\n",
                selectedCount, historySize, double(viewModelNanoseconds) / rounds / 1e6);
    // 200 trims shift the first selected entry from index 5000 to 4800; a lost or wrongly remapped
    // selection makes the run fail.
    const bool followed = model.selectedClipboardIndicesInOrder().size() == std::size_t(selectedCount)
        && model.selectedClipboardIndicesInOrder().front() == historySize / 2 - rounds;
    return followed ? 0 : 1;
}
