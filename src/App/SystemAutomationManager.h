#pragma once

#include "Model/ClipboardRichText.h"
#include "Platform/Accessibility.h"
#include "Platform/PasteboardItem.h"
#include "Platform/Workspace.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardManager;
class Pasteboard;
class TrackingFocusManager;

// Grabs the text selected in the front application with one synthetic copy, and owns the
// permission request for synthetic input. The capture borrows the clipboard: it saves what the
// clipboard holds, sends the copy key, waits a bounded time for the copy, and puts the saved
// contents back. Main thread only.
class SystemAutomationManager {
public:
    struct CaptureResult {
        std::optional<QString> text;
        std::optional<ClipboardRichText> richText;
    };
    struct PasteboardCopyResult {
        std::optional<QString> text;
        std::optional<ClipboardRichText> richText;
        bool didChange = false;
    };
    enum class SelectionState { hasSelection, noSelection, indeterminate };
    // Lets `duration` pass while the event loop keeps delivering clipboard changes.
    using Pause = std::function<void(std::chrono::milliseconds duration)>;

    static SystemAutomationManager& shared();
    static void setShared(std::unique_ptr<SystemAutomationManager> manager);

    // `watcher` and `tracker` (either may be null) are held while the capture waits, so neither sees
    // the borrowed clipboard nor ticks in between. The default pause runs a nested event loop
    // that leaves user input queued.
    SystemAutomationManager(ClipboardManager* watcher, TrackingFocusManager* tracker, Pause pause = nestedEventLoopPause);

    // The selected text of the front application; nothing when it is this program, when the
    // clipboard could not be saved faithfully, when the copy did not come, or during a capture.
    CaptureResult captureSelectedText();
    // Asks the desktop to switch its accessibility service on. Callable from any thread.
    void requestAccessibilityPermission();

    // Whether the front application's focused element reports a selection.
    SelectionState selectionState(const RunningApplication& front) const;
    // Every type of the pasteboard's contents; none when one of them cannot be read.
    static std::optional<QList<PasteboardItem>> snapshotPasteboard(const Pasteboard& pasteboard);
    // Waits for the count to move: a first look after 80 ms, then every 20 ms until 350 ms.
    PasteboardCopyResult waitForCopy(const Pasteboard& pasteboard, qint64 changeCountBefore) const;
    // An editor's copy of the whole current line, made because nothing was selected.
    static bool looksLikeWholeLineCopy(const QString& text);

    static void nestedEventLoopPause(std::chrono::milliseconds duration);

    static constexpr std::chrono::milliseconds firstLook { 80 };
    static constexpr std::chrono::milliseconds lookInterval { 20 };
    static constexpr std::chrono::milliseconds copyDeadline { 350 };

private:
    struct FocusedSelection {
        SelectionState state = SelectionState::indeterminate;
        AccessibleElementRef element;
    };
    class Suspension;

    FocusedSelection focusedSelection(const RunningApplication& front) const;
    CaptureResult copySelectionViaPasteboard(const RunningApplication& front);
    CaptureResult primarySelectionOf(const RunningApplication& front) const;

    ClipboardManager* m_watcher;
    TrackingFocusManager* m_tracker;
    Pause m_pause;
    bool m_capturing = false;
};
