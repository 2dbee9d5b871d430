/*
 * Turns a focus target into the matching Qt signal. Requests and grants share one switch and
 * differ only in the table of signal pointers they pass to it, so a new target needs an entry in
 * both tables and a branch in the switch.
 */
#include "PanelFocus.h"

namespace {

using Target = PanelFocus::Target;

// The signals of one direction, one per target.
struct Signals {
    // The tables are filled by position, so this order must match the braces in request and focus.
    // Signals of the same type that are swapped there would still compile.
    void (PanelFocus::*promptInput)();
    void (PanelFocus::*clipboardHistorySearch)();
    void (PanelFocus::*noteInput)(const SideEditorFocusRequest&);
    void (PanelFocus::*clipboardEditorInput)(const SideEditorFocusRequest&);
    void (PanelFocus::*updatedResultInput)(const SideEditorFocusRequest&);
};

void emitFor(PanelFocus& focus, const Signals& signals, Target target, const SideEditorFocusRequest& editor)
{
    // There is no default branch, so compilers can warn about a target without a case.
    switch (target) {
    case Target::promptInput:
        return (focus.*signals.promptInput)();
    case Target::clipboardHistorySearch:
        return (focus.*signals.clipboardHistorySearch)();
    case Target::noteInput:
        return (focus.*signals.noteInput)(editor);
    case Target::clipboardEditorInput:
        return (focus.*signals.clipboardEditorInput)(editor);
    case Target::updatedResultInput:
        return (focus.*signals.updatedResultInput)(editor);
    }
}

} // namespace

void PanelFocus::request(Target target, const SideEditorFocusRequest& editor)
{
    emitFor(*this,
            { &PanelFocus::promptInputRequested, &PanelFocus::clipboardHistorySearchRequested, &PanelFocus::noteInputRequested,
              &PanelFocus::clipboardEditorInputRequested, &PanelFocus::updatedResultInputRequested },
            target, editor);
}

void PanelFocus::focus(Target target, const SideEditorFocusRequest& editor)
{
    emitFor(*this,
            { &PanelFocus::promptInputFocused, &PanelFocus::clipboardHistorySearchFocused, &PanelFocus::noteInputFocused,
              &PanelFocus::clipboardEditorInputFocused, &PanelFocus::updatedResultInputFocused },
            target, editor);
}
