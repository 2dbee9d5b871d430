#pragma once

#include "Model/ClipboardRichText.h"

#include <QString>
#include <optional>

// The view model as the shell's hot-key road sees it.
class RoadViewModel {
public:
    virtual ~RoadViewModel() = default;

    virtual void applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText) = 0;
    virtual QString grabbedText() const = 0;
    virtual void dismissPromptsAndAlerts(bool clearQueryOnly) = 0;
    virtual void selectDefaultClipboardItem(bool force) = 0;
};

// What the hot-key road and the focus relays need of the application delegate: its panels, the
// preferences window and the view model. Main thread only.
class ShellHost {
public:
    enum class Panel { main, detail };

    virtual ~ShellHost() = default;

    // The panel exists and is on screen.
    virtual bool isPanelVisible(Panel panel) const = 0;
    // The panel is the application's active window.
    virtual bool isPanelActive(Panel panel) const = 0;
    // The panel is active, has the keyboard, and letters typed now go where it wants them: into the focused field
    // of the detail panel (the prompt, an editor), into the main panel's history search.
    virtual bool takesTypedText(Panel panel) const = 0;
    // One of the application's windows is the active window, and no mouse button holds a press
    // (a drag of a panel) that a window made active now would end.
    virtual bool hasFreeKeyboard() const = 0;
    // Brings the panel to the front and makes it the active window.
    virtual void makeKeyAndOrderFront(Panel panel) = 0;
    virtual bool isPreferencesWindowVisible() const = 0;
    virtual void closePreferencesWindow() = 0;
    // A modal dialog or sheet of ours is up, or the preferences window has the keyboard: either
    // keeps it until the user is done with it.
    virtual bool isDialogUp() const = 0;

    virtual void setMainPanelPresented(bool presented) = 0;
    // The front application becomes the target of a later paste (never this program).
    virtual void rememberPasteTarget() = 0;
    // Makes the main panel when there is none; false when it cannot be made (no view model yet).
    virtual bool ensureMainPanel() = 0;
    // Beside the pointer on the screen under it, with the detail panel docked.
    virtual void positionPanels() = 0;
    virtual void applyScreenCaptureSharing() = 0;
    // Shows or hides the detail panel for what the view model holds.
    virtual void updateDetailPanel() = 0;
    // Null until the view model exists.
    virtual RoadViewModel* viewModel() = 0;
};
