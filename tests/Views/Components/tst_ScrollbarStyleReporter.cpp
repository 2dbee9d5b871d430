/*
 * Checks that a reporter tells whether the scroll bars around a widget are of the overlay kind,
 * and signals only when that answer changes. A style with a switchable transient hint is set on a
 * list's scroll bar, and a hand-run scheduler holds the reporter's deferred write until
 * runPending(). Each step therefore flips the hint, sends the style event, runs the queue and only
 * then counts signals.
 */
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/ScrollbarStyleReporter.h"

#include <QApplication>
#include <QListWidget>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

class TransientStyle : public QProxyStyle {
public:
    bool transient = false;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        // Other hints go on to the proxied style, so the scroll bar keeps its usual behaviour
        // apart from this one answer.
        if (hint == SH_ScrollBar_Transient)
            return transient ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

void announceStyleChange(QWidget* widget)
{
    // Flipping the flag inside the style notifies nobody, so the event is sent by hand.
    // sendEvent() delivers it before returning, which is why it can live on the stack.
    QEvent change(QEvent::StyleChange);
    QApplication::sendEvent(widget, &change);
}

} // namespace

class tst_ScrollbarStyleReporter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // The plain pointer is taken before the move, which leaves the local unique_ptr empty.
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }
    void cleanup() { Platform::setMainScheduler(nullptr); }

    void followsTheScrollBarsStyleWritingOnlyChanges()
    {
        QListWidget list;
        auto* style = new TransientStyle;
        // QWidget::setStyle() does not take ownership, so the list is made the parent that frees
        // the style.
        style->setParent(&list);
        list.verticalScrollBar()->setStyle(style);
        auto* content = new QWidget(list.viewport());
        ScrollbarStyleReporter reporter(content);
        QSignalSpy writes(&reporter, &ScrollbarStyleReporter::overlayStyleChanged);

        QVERIFY(!reporter.isOverlayStyle());
        m_scheduler->runPending();
        QCOMPARE(writes.count(), 0); // legacy scroll bars, as the value already says

        style->transient = true;
        announceStyleChange(list.verticalScrollBar());
        QVERIFY(!reporter.isOverlayStyle()); // written on a later turn, never during the change
        m_scheduler->runPending();
        QCOMPARE(writes.count(), 1);
        QVERIFY(reporter.isOverlayStyle());

        // The hint is still on, so two direct reports and one more event add no signal: the count
        // stays at 1.
        reporter.report();
        reporter.report();
        announceStyleChange(list.verticalScrollBar());
        m_scheduler->runPending();
        QCOMPARE(writes.count(), 1);

        style->transient = false;
        announceStyleChange(list.verticalScrollBar());
        m_scheduler->runPending();
        QCOMPARE(writes.count(), 2);
        QCOMPARE(writes.last().first().toBool(), false);
    }

    void outsideAScrollAreaTheApplicationStyleAnswers()
    {
        QWidget lonely;
        ScrollbarStyleReporter reporter(&lonely);
        m_scheduler->runPending();
        QCOMPARE(reporter.isOverlayStyle(), QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient) != 0);
        QCOMPARE(ScrollbarStyleReporter::overlayStyleNow(&lonely), reporter.isOverlayStyle());
    }

    void gutterIsSixTenthsOfTheScrollBar()
    {
        const QStyle* style = QApplication::style();
        // An extent of 15 pixels, for example, gives a gutter of 9.
        QCOMPARE(ScrollbarStyleReporter::gutterWidth(style), 0.6 * style->pixelMetric(QStyle::PM_ScrollBarExtent));
    }

private:
    ManualScheduler* m_scheduler = nullptr;
};

QTEST_MAIN(tst_ScrollbarStyleReporter)
#include "tst_ScrollbarStyleReporter.moc"
