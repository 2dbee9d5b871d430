// ContentViewModel: pasting into the program the text came from.

#include "ContentViewModel.h"

#include "History/ClipboardManager.h"
#include "PasteAutomation.h"
#include "Platform/Accessibility.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <utility>

namespace {

bool isTrusted() { return Platform::accessibility().isTrusted(); }

// The shell's paste, or none without a shell.
bool pasteToTarget()
{
    PasteAutomation* automation = PasteAutomation::shared();
    return automation && automation->pasteToTarget();
}

} // namespace

// Pastes one history entry. The entry is handed to pasteResult as an explicit list, so neither a
// transformed result nor the grabbed text can take its place. An index outside 0 to historyCount()
// - 1 is ignored.
void ContentViewModel::pasteClipboardItem(int index, bool asPlainText)
{
    if (index < 0 || index >= historyCount())
        return;
    // Taken by value: the paste reorders the history at its end, and a reference into it could
    // then point at another entry.
    const ClipboardItem item = m_clipboardManager.history()[std::size_t(index)];
    selectClipboardItem(index, false, false, true);
    m_selectionContentTask.cancel();
    reloadSelectionContent();
    pasteResult(asPlainText, ClipboardItems { item });
}

// Picks what to paste, in this order: the items passed in, the transformed result, the grabbed
// text together with the previewed items, the original text, and last the grabbed text alone.
// Without the accessibility permission nothing is written to the clipboard and the permission
// modal is shown instead. Each path that pastes ends in finishPaste, directly or through
// pasteAction.
void ContentViewModel::pasteResult(bool asPlainText, const std::optional<ClipboardItems>& items)
{
    if (!isTrusted()) {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->setShowPermissionModal(true);
        });
        return;
    }
    if (PasteAutomation* automation = PasteAutomation::shared())
        automation->prepareForPaste();
    if (items) {
        pasteItemsSequentially(*items, asPlainText);
        return;
    }
    // A result is pasted as it reads, never with formatting.
    if (!m_requests.updatedContent().isEmpty()) {
        pastePlainText(m_requests.updatedContent());
        finishPaste();
        return;
    }
    const ClipboardItems list = itemsForPaste();
    if (!m_multiSelectionPreviewItems.empty()) {
        pasteItemsSequentially(list, asPlainText);
        return;
    }
    // No previews are left at this point, so the list is empty exactly when the grabbed text is
    // blank.
    if (list.empty()) {
        pastePlainText(m_originalText);
        finishPaste();
        return;
    }
    // Only the grabbed text: pasted with its flavours unless plain text was asked for.
    if (isTrusted()) {
        ClipboardRichText::write(m_grabbedText, asPlainText ? std::nullopt : m_grabbedRichText, Platform::pasteboard());
        pasteToTarget();
    }
    finishPaste();
}

// Replaces the clipboard with a single string item and sends the paste. The reset is left to the
// caller, which calls finishPaste even when nothing was pasted.
void ContentViewModel::pastePlainText(const QString& text)
{
    // An empty paste would only wipe what the user has on the clipboard.
    if (!isTrusted() || text.isEmpty())
        return;
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    Platform::pasteboard().writeItem(item);
    pasteToTarget();
}

// The grabbed text comes first, then the previewed items in their order. Trimming only decides
// whether the text counts as blank; the item keeps its outer whitespace.
ClipboardItems ContentViewModel::itemsForPaste() const
{
    ClipboardItems items;
    if (!m_grabbedText.trimmed().isEmpty())
        items.emplace_back(m_grabbedText, m_grabbedRichText);
    items.insert(items.end(), m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end());
    return items;
}

// True when no prompt is typed, no result is waiting and at least one item is text. A selection of
// images alone gives false.
bool ContentViewModel::canPasteSelectionDirectly() const
{
    const ClipboardItems items = itemsForPaste();
    return m_inputText.trimmed().isEmpty() && m_requests.updatedContent().isEmpty()
        && std::any_of(items.begin(), items.end(), [](const ClipboardItem& item) { return item.isText(); });
}

void ContentViewModel::pasteItemsSequentially(const ClipboardItems& items, bool asPlainText)
{
    // Holds its own copy of the items, because it may run after the caller's list is gone. The
    // view model is checked here, on the main thread, and not in the pool.
    const auto start = [self = QPointer(this), items, asPlainText](const PasteAction::ImageData& images) {
        if (!self)
            return;
        auto actions = std::make_shared<const std::vector<PasteAction>>(PasteAction::plan(items, images, asPlainText));
        self->pasteAction(0, std::move(actions), items);
    };
    const PasteAction::ImageFiles files = PasteAction::imageFiles(items);
    if (files.empty()) {
        start({});
        return;
    }
    // Every file is read in one pass off the main thread before the first paste.
    Scheduler* main = &Platform::mainScheduler();
    Platform::utilityPool().start([files, main, start] {
        const PasteAction::ImageData images = PasteAction::readImageFiles(files);
        main->post([start, images] { start(images); });
    });
}

// Writes the action at this position, sends the paste and schedules the next one. With three
// actions, positions 0 and 1 go on through awaitFetch, while position 2 reorders the history and
// finishes.
void ContentViewModel::pasteAction(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions,
                                   ClipboardItems items)
{
    // Reached only when the plan is empty, since a later position is scheduled only if it exists.
    if (position >= actions->size()) {
        m_clipboardManager.reorderHistory(items, false);
        finishPaste();
        return;
    }
    Pasteboard& pasteboard = Platform::pasteboard();
    const PasteAction& action = (*actions)[position];
    action.write(pasteboard);
    // Our own write: the watcher records nothing for it.
    m_clipboardManager.setLastChangeCount(pasteboard.changeCount());
    // Read after our write and before the paste is sent, so that a higher count later means a read
    // that followed the paste.
    const qint64 fetchesBefore = pasteboard.fetchCount();
    const bool posted = pasteToTarget();
    if (position + 1 == actions->size()) {
        m_clipboardManager.reorderHistory(items, false);
        finishPaste();
        return;
    }
    // A refused paste is never fetched: only its pause is waited.
    const qint64 fetches = posted ? fetchesBefore : -1;
    const std::chrono::milliseconds pause = action.pause();
    Platform::mainScheduler().postAfter(pause, [self = QPointer(this), position, actions, items, fetches, pause] {
        if (self)
            self->awaitFetch(position + 1, actions, items, fetches, pause);
    });
}

// Goes on to the next action once the clipboard was read, the paste was refused (-1) or
// fetchPatience has run out. The action's own pause counts as time waited: the first look sees
// pause, the second pause + fetchLookInterval, the third pause + 2 * fetchLookInterval.
void ContentViewModel::awaitFetch(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions,
                                  ClipboardItems items, qint64 fetchesBefore, std::chrono::milliseconds waited)
{
    // The target reads the clipboard some time after the key: replacing it sooner would paste the next item.
    if (fetchesBefore < 0 || Platform::pasteboard().fetchCount() != fetchesBefore || waited >= fetchPatience) {
        pasteAction(position, std::move(actions), std::move(items));
        return;
    }
    Platform::mainScheduler().postAfter(fetchLookInterval, [self = QPointer(this), position, actions, items, fetchesBefore, waited] {
        if (self)
            self->awaitFetch(position, actions, items, fetchesBefore, waited + fetchLookInterval);
    });
}

// Posts the reset instead of running it, so the calling paste method returns before the state it
// works on is emptied.
void ContentViewModel::finishPaste()
{
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->resetAfterPaste();
    });
}

void ContentViewModel::resetAfterPaste()
{
    // Has to come before the lines below, which empty the input text passed here.
    m_requests.storeLoadedState(m_inputText);
    setGrabbedText({});
    setGrabbedRichText(std::nullopt);
    m_grabbedTextOwnsOriginalContext = false;
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_loadedStateOwner.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText({});
    m_requests.setUpdatedContent({});
    setInputText({});
    m_requests.setUpdatedTextHistory({});
    m_requests.setUpdatedTextHistoryIndex(0);
    m_requests.setErrorMessage(std::nullopt);
}
