#pragma once

#include "Workflow/PanelFocus.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

// Records the focus requests views make on one PanelFocus while it lives, in order: the target's
// name ("prompt input", "history search", "note input", "clipboard editor input", "updated result
// input") and, for the side editors, what they asked for.
class FocusRequestLog : public QObject {
public:
    explicit FocusRequestLog(PanelFocus& focus)
    {
        connect(&focus, &PanelFocus::promptInputRequested, this, [this] { names << "prompt input"; });
        connect(&focus, &PanelFocus::clipboardHistorySearchRequested, this, [this] { names << "history search"; });
        connect(&focus, &PanelFocus::noteInputRequested, this, editor("note input"));
        connect(&focus, &PanelFocus::clipboardEditorInputRequested, this, editor("clipboard editor input"));
        connect(&focus, &PanelFocus::updatedResultInputRequested, this, editor("updated result input"));
    }

    QStringList names;
    QList<SideEditorFocusRequest> editors;

private:
    std::function<void(const SideEditorFocusRequest&)> editor(const QString& name)
    {
        return [this, name](const SideEditorFocusRequest& request) {
            names << name;
            editors << request;
        };
    }
};
