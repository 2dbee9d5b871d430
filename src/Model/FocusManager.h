#pragma once

#include "ClipboardSourceContext.h"
#include "Platform/Workspace.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PasteboardContents;

// Knows where the user works: the application that a copy comes from and pastes go back to. This
// base tells the front application and what the pasteboard itself says; the application shell
// installs a subclass that adds the last application the user worked in and what Accessibility
// tells of its focused window and element. Main thread only.
class FocusManager {
public:
    // What Accessibility tells of the target application's focused window and element.
    struct AccessibilityContext {
        std::optional<QString> windowTitle;
        std::optional<QString> urlString;
        std::optional<QString> document;
        std::optional<QString> elementRole;
        std::optional<QString> elementTitle;
        std::optional<QString> elementDescription;
    };

    virtual ~FocusManager() = default;

    static FocusManager& shared();
    // The shell installs its own; null brings back this base.
    static void setShared(std::unique_ptr<FocusManager> manager);

    // Where a copy is made, as the desktop tells it at the copy.
    struct CopySource {
        std::optional<RunningApplication> application;
        AccessibilityContext accessibility;
    };

    // Where the pasteboard's current contents were copied; none when nothing at all is known.
    std::optional<ClipboardSourceContext> makeSourceContext(const PasteboardContents& pasteboard) const;
    // The same in two steps, for contents read off the main thread: the source now, and what the
    // contents add to it on the thread that reads them.
    CopySource copySource() const;
    // Runs `then` once the desktop's focus moves told before this call are known, so that a
    // copySource() inside it names the program a copy that just arrived came from; here at once.
    virtual void afterPendingFocusChanges(std::function<void()> then) const { then(); }
    static std::optional<ClipboardSourceContext> sourceContext(const CopySource& source, const PasteboardContents& pasteboard);

    // The path of the pasteboard's file URL, normalised; none without one.
    static std::optional<QString> pasteboardDocumentPath(const PasteboardContents& pasteboard);
    // The web address that the pasteboard carries as a link flavour, normalised; none without one.
    static std::optional<QString> pasteboardURL(const PasteboardContents& pasteboard);
    // The page a copied piece of HTML came from: a "SourceURL:" line in the HTML flavour, else the
    // page address that Firefox puts beside its copies; normalised; none without one.
    static std::optional<QString> pasteboardHTMLSourceURL(const PasteboardContents& pasteboard);

    // The application that copies come from and pastes go to: here the front application.
    virtual std::optional<RunningApplication> currentTargetApp() const;

protected:
    // Nothing here: Accessibility belongs to the shell.
    virtual AccessibilityContext accessibilityContext(const RunningApplication& application) const;
};
