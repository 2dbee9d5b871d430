/*
 * Checks with hand-made mouse events when a gesture on a header's button counts as a click, when
 * it moves the window, and when the drag state ends. init() hands a manual scheduler and an
 * in-memory window system to Platform before it builds the window, header, filter and button. The
 * deferred end of a drag therefore comes only when a test calls runPending(). Each test reads the
 * result from the button's clicks, the window's position and isDragging().
 */
#include "Views/Components/WindowDragFilter.h"

#include "InMemoryWindowSystem.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// The drag gesture on a header with a button, offscreen: the window system cannot move windows
// there, so the window moves by hand.
class tst_WindowDragFilter : public QObject {
    Q_OBJECT

    ManualScheduler* m_scheduler = nullptr;
    // Borrowed, like m_scheduler: init() moves the object itself into Platform, so neither pointer
    // may be used after cleanup().
    InMemoryWindowSystem* m_windows = nullptr;
    std::unique_ptr<QWidget> m_window;
    QWidget* m_header = nullptr;
    QPushButton* m_button = nullptr;
    WindowDragFilter* m_filter = nullptr;

    static void send(QWidget* target, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
    {
        // Qt reports no causing button for a move; the held ones travel in `buttons`.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out anew for each event, so it stays right after the window
        // has moved under the pointer.
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Presses at the button's centre, moves by `offset` and releases there.
    void dragButton(QPointF offset)
    {
        // Taken once, before the press: mapped again later, it would shift with the dragged
        // window.
        const QPointF start = m_button->mapToGlobal(m_button->rect().center());
        send(m_button, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // For the 6 px row this move is only 3 px, so the distance has to count from the press,
        // not from the previous event.
        send(m_button, QEvent::MouseMove, start + offset / 2, Qt::LeftButton);
        send(m_button, QEvent::MouseMove, start + offset, Qt::LeftButton);
        send(m_button, QEvent::MouseButtonRelease, start + offset, Qt::NoButton);
    }

private Q_SLOTS:
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        auto windows = std::make_unique<InMemoryWindowSystem>();
        m_windows = windows.get();
        Platform::setWindowSystem(std::move(windows));

        m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        m_window->setGeometry(200, 200, 300, 200);
        m_header = new QWidget(m_window.get());
        auto* layout = new QVBoxLayout(m_header);
        m_button = new QPushButton(QStringLiteral("Pin"));
        m_button->setMinimumSize(120, 60);
        m_filter = new WindowDragFilter(m_header);
        // Added after the filter: children that come later are watched too.
        layout->addWidget(m_button);
        m_header->setGeometry(0, 0, 300, 100);
        m_window->show();
    }

    void cleanup()
    {
        // The window goes before the services that were in place when it was built.
        m_window.reset();
        Platform::setWindowSystem(nullptr);
        Platform::setMainScheduler(nullptr);
    }

    void clickOrDrag_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("drags");
        QTest::newRow("still") << QPointF(0, 0) << false;
        QTest::newRow("5 px is a click") << QPointF(5, 0) << false;
        // Straight-line length decides: the root of 3.4² + 3.5² is about 4.9, while the sum of
        // both axes, 6.9, would already be a drag.
        QTest::newRow("4.9 px diagonally is a click") << QPointF(3.4, 3.5) << false;
        QTest::newRow("6 px is a drag") << QPointF(0, 6) << true;
        QTest::newRow("far is a drag") << QPointF(-80, 40) << true;
    }
    void clickOrDrag()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, drags);
        QSignalSpy clicked(m_button, &QAbstractButton::clicked);
        const QPoint origin = m_window->pos();

        dragButton(offset);

        QCOMPARE(clicked.count(), drags ? 0 : 1);
        QCOMPARE(m_filter->isDragging(), drags);
        // The window moves by the full offset; the distance needed to start the drag is not taken
        // off.
        QCOMPARE(m_window->pos(), drags ? origin + offset.toPoint() : origin);
        QVERIFY(!m_button->isDown());
        // The gate falls on the next turn; then a click works again.
        m_scheduler->runPending();
        QVERIFY(!m_filter->isDragging());
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(clicked.count(), drags ? 1 : 2);
    }

    void gateFallsWithoutARelease()
    {
        QSignalSpy clicked(m_button, &QAbstractButton::clicked);
        const QPointF start = m_button->mapToGlobal(m_button->rect().center());
        send(m_button, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(m_button, QEvent::MouseMove, start + QPointF(20, 0), Qt::LeftButton);
        QVERIFY(m_filter->isDragging());

        // The window manager kept the release; the global monitor heard it.
        m_windows->releaseLeftOutside();
        // The release outside only schedules the end, so the drag still holds until the scheduler
        // runs.
        QVERIFY(m_filter->isDragging());
        m_scheduler->runPending();
        QVERIFY(!m_filter->isDragging());

        // Neither release seen: the next press ends the drag, and its click counts.
        send(m_button, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(m_button, QEvent::MouseMove, start + QPointF(20, 0), Qt::LeftButton);
        QVERIFY(m_filter->isDragging());
        QTest::mouseClick(m_button, Qt::LeftButton);
        QVERIFY(!m_filter->isDragging());
        // Counts over the whole test: neither drag clicked, only the last press and release did.
        QCOMPARE(clicked.count(), 1);
    }
};

QTEST_MAIN(tst_WindowDragFilter)
#include "tst_WindowDragFilter.moc"
