/*
 * Walks Qt's circular focus chain from a widget until a control passes the Tab test or the walk is
 * back at its start, and can hand that control the focus.
 */
#include "FocusChain.h"

#include <QWidget>

namespace FocusChain {

namespace {

bool takesTab(const QWidget* widget, const QWidget* window)
{
    // A widget with a focus proxy is skipped: focus given to it would land on the proxy.
    return widget != window && widget->window() == window && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->focusProxy() && widget->isEnabled() && widget->isVisibleTo(window);
}

} // namespace

QWidget* next(QWidget* from, bool forward)
{
    QWidget* window = from->window();
    for (QWidget* widget = forward ? from->nextInFocusChain() : from->previousInFocusChain(); widget != from;
         widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        if (takesTab(widget, window))
            return widget;
    }
    return nullptr;
}

bool focusNext(QWidget* from, bool forward)
{
    QWidget* target = next(from, forward);
    if (target)
        target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return target != nullptr;
}

} // namespace FocusChain
