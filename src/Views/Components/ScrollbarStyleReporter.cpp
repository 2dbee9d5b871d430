/*
 * Watches style changes on a widget and its vertical scroll bar and turns them into a signal. A
 * report takes two scheduler turns: the first reads the style and compares it with the stored
 * value, the second stores the new value and emits. Both tasks hold the reporter weakly, so one
 * that outlives it does nothing.
 */
#include "ScrollbarStyleReporter.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace {

QAbstractScrollArea* enclosingScrollArea(const QWidget* widget)
{
    // Starts at the widget itself, so a host that is a scroll area finds itself.
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    }
    return nullptr;
}

} // namespace

ScrollbarStyleReporter::ScrollbarStyleReporter(QWidget* host, bool isOverlayStyle)
    : QObject(host)
    , m_host(host)
    , m_isOverlayStyle(isOverlayStyle)
{
    watch(host);
    if (QAbstractScrollArea* area = enclosingScrollArea(host))
        watch(area->verticalScrollBar());
    report();
}

void ScrollbarStyleReporter::watch(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

qreal ScrollbarStyleReporter::gutterWidth(const QStyle* style)
{
    // An extent of 15 gives a gutter of 9.
    return 0.6 * style->pixelMetric(QStyle::PM_ScrollBarExtent);
}

bool ScrollbarStyleReporter::overlayStyleNow(const QWidget* host)
{
    if (QAbstractScrollArea* area = host ? enclosingScrollArea(host) : nullptr) {
        const QScrollBar* bar = area->verticalScrollBar();
        // The bar's own style is asked, since a widget may carry another style than the
        // application's.
        return bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) != 0;
    }
    return QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient) != 0;
}

void ScrollbarStyleReporter::report()
{
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->reportNow();
    });
}

void ScrollbarStyleReporter::reportNow()
{
    const bool overlay = overlayStyleNow(m_host);
    if (overlay == m_isOverlayStyle)
        return;
    Platform::mainScheduler().post([self = QPointer(this), overlay] {
        // Two reports may both have seen the new value before either stored it; the second then
        // stops here, so the signal comes once.
        if (!self || self->m_isOverlayStyle == overlay)
            return;
        self->m_isOverlayStyle = overlay;
        Q_EMIT self->overlayStyleChanged(overlay);
    });
}

bool ScrollbarStyleReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        report();
    return QObject::eventFilter(watched, event);
}
