/*
 * Makes one action per entry, in the order given, and turns its trigger into `chosen` with that
 * entry's button, so receivers never handle the actions themselves.
 */
#include "HistoryRowMenu.h"

HistoryRowMenu::HistoryRowMenu(const std::vector<HistoryRowPresentation::MenuEntry>& entries, QWidget* parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("historyRowMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    for (const HistoryRowPresentation::MenuEntry& entry : entries) {
        QAction* action = addAction(entry.text);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, button = entry.button] { Q_EMIT chosen(button); });
    }
}
