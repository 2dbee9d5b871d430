/*
 * Copies a control's tooltip, without its shortcut hint, into its accessible name, once in
 * follow() and again at each tooltip change. The filter is the control's child and is deleted with
 * it.
 */
#include "ToolTipName.h"

#include <QEvent>
#include <QRegularExpression>
#include <QWidget>

void ToolTipName::follow(QWidget* control)
{
    control->installEventFilter(new ToolTipName(control));
    apply(control);
}

QString ToolTipName::fromToolTip(const QString& toolTip)
{
    // Only a final bracket that starts with a modifier goes: "Copy (Ctrl+Shift+C)" becomes "Copy",
    // while "Sort (A-Z)" stays whole.
    static const QRegularExpression shortcutHint(QStringLiteral("\\s*\\((Ctrl|Shift|Alt|Meta)\\+[^()]*\\)$"));
    return QString(toolTip).remove(shortcutHint).trimmed();
}

void ToolTipName::apply(QWidget* control)
{
    control->setAccessibleName(fromToolTip(control->toolTip()));
}

bool ToolTipName::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange)
        apply(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}
