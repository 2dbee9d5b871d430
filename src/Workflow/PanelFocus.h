#pragma once

#include "SideEditorFocusRequest.h"

#include <QObject>

// Keyboard focus between the panels' views and the application shell. A view asks for a target
// (the "Requested" signals); the shell makes the target's panel active and, once the window system
// is done, says the target may take the keyboard (the "Focused" signals). Main thread only.
class PanelFocus : public QObject {
    Q_OBJECT
public:
    enum class Target { promptInput, clipboardHistorySearch, noteInput, clipboardEditorInput, updatedResultInput };

    using QObject::QObject;

    // Emits the request for `target`; `editor` counts for the side editors only.
    void request(Target target, const SideEditorFocusRequest& editor = {});
    // Emits the focus for `target`; `editor` counts for the side editors only.
    void focus(Target target, const SideEditorFocusRequest& editor = {});

Q_SIGNALS:
    void promptInputRequested();
    void clipboardHistorySearchRequested();
    void noteInputRequested(const SideEditorFocusRequest& editor);
    void clipboardEditorInputRequested(const SideEditorFocusRequest& editor);
    void updatedResultInputRequested(const SideEditorFocusRequest& editor);

    void promptInputFocused();
    void clipboardHistorySearchFocused();
    void noteInputFocused(const SideEditorFocusRequest& editor);
    void clipboardEditorInputFocused(const SideEditorFocusRequest& editor);
    void updatedResultInputFocused(const SideEditorFocusRequest& editor);

    // A window of the application became active and the keyboard is still ours.
    void windowReadyForFocus();
};
