#pragma once

#include "KeyPress.h"

#include <optional>

class ContentView;
class HistoryListView;
class QWidget;

// The keys that walk a panel's controls without the mouse, beside the keyboard model's rules:
// Tab over the prompt's suggestion pills and on through the controls in reading order, Return on
// a focused button, and in the history list the row's actions menu (the menu key or Shift+F10)
// and the page keys.
class PanelKeyNavigation {
public:
    explicit PanelKeyNavigation(ContentView& view);

    // Keys for the focused control, asked before the keyboard model's rules: true handled here,
    // false passed on to the control, none when the rules decide.
    std::optional<bool> handleFocusedControlKey(const KeyPress& press);
    // Tab without Shift: true when handled here, false when the focus moves on as Qt moves it.
    bool handleTab(const KeyPress& press);
    // Tab in the prompt: the next suggestion pill, and after the last one (or without pills) the
    // next control. A press seen before (same non-zero time stamp) changes nothing.
    void tabInPrompt(quint64 timestamp);
    // The actions menu of the history row that has the keyboard; false without one.
    bool openRowMenu();

private:
    QWidget* focusedControl() const;
    HistoryListView* focusedList() const;

    ContentView& m_view;
};
