#pragma once

#include "Model/ClipboardRichText.h"
#include "Platform/Accessibility.h"
#include "Platform/PasteboardItem.h"
#include "Platform/Workspace.h"
#include "Workflow/PasteAutomation.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ClipboardManager;
class PanelHost;
class Pasteboard;
class PasteboardContents;
class TrackingFocusManager;

// Grabs the text selected in the front application with one synthetic copy, pastes results back
// into it, and owns the permission request for synthetic input. The capture borrows the clipboard:
// it saves what the clipboard holds, sends the copy key, waits a bounded time for the copy, and
// puts the saved contents back. Another program's clipboard or PRIMARY selection is read in the
// reading pool while a nested event loop waits, for at most `readLimit`. A paste gate lets one
// paste run at a time, 30 ms apart at least. Main thread only, but for `prepareForPaste` and
// `requestAccessibilityPermission`.
class SystemAutomationManager : public PasteAutomation {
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

    // The installed manager, which is also the workflow's paste automation.
    static SystemAutomationManager& shared();
    static void setShared(std::unique_ptr<SystemAutomationManager> manager);

    // `watcher` and `tracker` (either may be null) are held while the capture waits, so neither sees
    // the borrowed clipboard nor ticks in between. The default pause runs a nested event loop
    // that leaves user input queued.
    SystemAutomationManager(ClipboardManager* watcher, TrackingFocusManager* tracker, Pause pause = nestedEventLoopPause);

    // The selected text of the front application; nothing when it is this program, when the
    // clipboard could not be saved faithfully, when the copy did not come, or during a capture.
    // Without synthetic input, only the selection its focused element tells. With
    // `pressFoundKeyboardElsewhere`, a window of ours that took the keyboard after the press does
    // not stop it: the program the user was in is asked without a key, see `selectionLeftBehind`.
    CaptureResult captureSelectedText(bool pressFoundKeyboardElsewhere = false);
    // Asks the desktop to switch its accessibility service on. Callable from any thread.
    void requestAccessibilityPermission();

    // Hides our panels unless the main panel is pinned. Callable from any thread.
    void prepareForPaste() override;
    // Brings the target application back and pastes the clipboard into it with Ctrl+V (terminals:
    // Shift+Insert, with the text in PRIMARY too). False when the gate refused, synthetic input is
    // impossible, nothing pasteable is on the clipboard, there is no target, or it did not come back.
    bool pasteToTarget() override;
    // Opens the desktop's accessibility settings where the desktop has a program for them.
    void openAccessibilitySettings();
    // The panels that a paste hides; none until the shell has made them.
    void setPanelHost(PanelHost* panels) { m_panels = panels; }

    // Whether the front application's focused element reports a selection.
    SelectionState selectionState(const RunningApplication& front) const;
    // Every type of the pasteboard's contents; none when one of them cannot be read.
    static std::optional<QList<PasteboardItem>> snapshotPasteboard(const PasteboardContents& pasteboard);
    // Waits for the count to move: a first look after 80 ms, then every 20 ms until 350 ms.
    PasteboardCopyResult waitForCopy(const Pasteboard& pasteboard, qint64 changeCountBefore) const;
    // An editor's copy of the whole current line, made because nothing was selected.
    static bool looksLikeWholeLineCopy(const QString& text);

    static void nestedEventLoopPause(std::chrono::milliseconds duration);

    static constexpr std::chrono::milliseconds firstLook { 80 };
    static constexpr std::chrono::milliseconds lookInterval { 20 };
    static constexpr std::chrono::milliseconds copyDeadline { 350 };
    static constexpr std::chrono::milliseconds minimumPasteSpacing { 30 };
    // How long a window (the paste target's, a panel) may take to become active once asked for: a
    // busy desktop took up to 2 s to hand the keyboard back after our panels hid.
    static constexpr std::chrono::milliseconds activationPatience { 5000 };
    // How long the capture waits for another program's clipboard or selection to arrive.
    static constexpr std::chrono::milliseconds readLimit { 5000 };

private:
    struct FocusedSelection {
        SelectionState state = SelectionState::indeterminate;
        AccessibleElementRef element;
    };
    class Suspension;
    class GateRelease;

    FocusedSelection focusedSelection(const RunningApplication& front) const;
    static FocusedSelection selectionOf(const AccessibleElementRef& element);
    // The element's own selected text, where it reports a selection.
    static CaptureResult selectedTextOf(const FocusedSelection& selection);
    CaptureResult copySelectionViaPasteboard(const RunningApplication& front);
    CaptureResult primarySelectionOf(const RunningApplication& front) const;
    // While no other program is in front: what the program the user was last in selected. A key
    // would not reach it.
    CaptureResult selectionLeftBehind() const;
    // What `program` selected, read where it sits: its PRIMARY selection, else what its focused
    // element (`selection`) reports selected.
    CaptureResult selectionWithoutKey(const RunningApplication& program, const FocusedSelection& selection) const;

    bool admitPaste(std::chrono::nanoseconds uptime);
    std::optional<RunningApplication> pasteTarget() const;
    // Hides the main and detail panels when one of them is the active window.
    bool hideOwnPanels();
    static void announceHide();
    // The target's element to focus: the captured one only when it is the target's own.
    AccessibleElementRef targetElement(const RunningApplication& target) const;
    bool restoreFocus(const RunningApplication& target);
    bool postCommandV(const RunningApplication& target);

    ClipboardManager* m_watcher;
    TrackingFocusManager* m_tracker;
    Pause m_pause;
    PanelHost* m_panels = nullptr;
    bool m_capturing = false;
    std::mutex m_pasteGate;
    bool m_pasteInProgress = false;
    std::chrono::nanoseconds m_lastPasteAt { 0 };
};
