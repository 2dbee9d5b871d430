#pragma once

#include "HistoryRowButton.h"
#include "Model/ClipboardSourceContext.h"
#include "Workflow/CancellableTask.h"
#include "Workflow/PanelFocus.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <optional>

class ContentView;
class PinnedDeleteBubble;

// What the icon buttons of a history row do: show the entry's source, star it, delete it (asking
// first when notes would go), and open or save its note and text editors. Each press keeps the
// row from taking a double click for a moment. Main thread only.
class HistoryRowActions : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds doubleClickSuppression { 450 };
    static constexpr std::chrono::seconds pinnedDeleteTooltipDuration { 2 };

    // Where the delete button of a visible row lies, in the bubble's parent's coordinates.
    using ButtonRect = std::function<std::optional<QRect>(int historyIndex)>;

    explicit HistoryRowActions(ContentView& view);

    // The bubble of a starred row's delete, shown beside that row's delete button.
    void setPinnedDeleteBubble(PinnedDeleteBubble* bubble, ButtonRect deleteButtonRect);
    // Saves the open side editor's draft when it can be saved.
    void setCommitSidePanel(std::function<void()> commit) { m_commitSidePanel = std::move(commit); }

    // A press on one of the row's icons.
    void press(int index, HistoryRowButton button);

    void showSourceContext(const ClipboardSourceContext* context);
    void toggleStar(int index, bool isPinned);
    void deleteRowItem(int index, bool isPinned);
    // The note and edit buttons: a save when this row's editor is open, else `open` runs with the
    // index on the next turn and the editor's focus request follows.
    void runRowEditorAction(bool editorOpen, int index, std::function<void(int)> open, PanelFocus::Target focusTarget);

    void showPinnedDeleteTooltip(int index);
    void dismissPinnedDeleteTooltip();

    // Deletes the row, or the selection it belongs to, once the note question allows it.
    void deleteItemWithConfirmation(int index);
    // Deletes the selected entries once the note question allows it.
    void deleteSelectionWithConfirmation();
    // Runs `proceed` when deleting `notedCount` entries with notes may go ahead: at once without
    // notes or while an earlier answer is remembered, else after the user chose Delete.
    void confirmDeleteOfNotedItems(int notedCount, std::function<void()> proceed);
    void showClipboardSourceInfo(const ClipboardSourceContext* context);

    // Drops the bubble and the double-click memory, as at a fresh show of the panels.
    void resetForFreshShow();

private:
    void beginAction(bool dismissBubble);

    ContentView& m_view;
    QPointer<PinnedDeleteBubble> m_bubble;
    ButtonRect m_deleteButtonRect;
    std::function<void()> m_commitSidePanel;
    CancellableTask m_tooltipDismissTask;
};
