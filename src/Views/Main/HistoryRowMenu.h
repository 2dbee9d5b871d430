#pragma once

#include "HistoryRowButton.h"
#include "HistoryRowPresentation.h"

#include <QMenu>
#include <vector>

// The actions of one history row as a menu, for the keyboard: the menu key or Shift+F10 opens it
// on the row that has the keyboard. It deletes itself once closed.
class HistoryRowMenu : public QMenu {
    Q_OBJECT
public:
    HistoryRowMenu(const std::vector<HistoryRowPresentation::MenuEntry>& entries, QWidget* parent);

Q_SIGNALS:
    // The entry of that icon button was chosen.
    void chosen(HistoryRowButton button);
};
