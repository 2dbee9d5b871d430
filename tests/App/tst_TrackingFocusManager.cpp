/*
 * Checks TrackingFocusManager against an in-memory platform whose frontmost application, windows
 * and focused elements are plain data that the tests change. Some tests call updateFrontApp
 * directly; another fires the platform's notifiers and runs a manual scheduler to see when the
 * tracker wakes. The last three install the tracker as the shared FocusManager and check what a
 * copy's source context says, two of them through the clipboard manager. Each test gets a new
 * platform from init, but the shared manager and the main scheduler outlive a test, so a test that
 * replaces them puts them back.
 */
#include "AutomationTestPlatform.h"

#include "App/TrackingFocusManager.h"
#include "HistoryFixture.h"
#include "ManualScheduler.h"
#include "Platform/PasteboardType.h"
#include "Platform/QtScheduler.h"

#include <QScopeGuard>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// An empty title adds no Title attribute at all, which is different from a title that is present
// but empty. The window in sourceContextFromAccessibility relies on this to have no accessible
// title.
std::shared_ptr<InMemoryAccessibleElement> element(const QString& title = {})
{
    auto result = std::make_shared<InMemoryAccessibleElement>();
    if (!title.isEmpty())
        result->attributes.insert(Accessibility::Attribute::Title, title);
    return result;
}

} // namespace

class tst_TrackingFocusManager : public QObject {
    Q_OBJECT

    std::unique_ptr<AutomationTestPlatform> m_platform;

    // Gives a reference so that tests can change the editor's entry in place. It belongs to the
    // current m_platform and must not be kept past the next init.
    InMemoryAccessibility::Program& editorProgram()
    {
        return m_platform->accessibility->programs[AutomationTestPlatform::editor().processIdentifier];
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so no captured window
    // or frontmost application carries over from one row to the next.
    void init() { m_platform = std::make_unique<AutomationTestPlatform>(); }

    void ticksRememberTheOtherProgramAndItsFocusedElement()
    {
        TrackingFocusManager focus;
        auto window = element("notes.txt");
        auto field = element("Body");
        // The tree is read from the top: program to focused window, window to focused element.
        // Both links must be set before the update, or there is no field to capture.
        window->focusedElement = AccessibleElementRef(field);
        editorProgram().focusedWindow = AccessibleElementRef(window);
        focus.updateFrontApp();
        QCOMPARE(focus.lastUserApp(), AutomationTestPlatform::editor());
        QCOMPARE(focus.capturedFocusedElement(), AccessibleElementRef(field));

        // Our own panel in front: the editor stays the target, its element stays captured.
        m_platform->workspace->frontmost = AutomationTestPlatform::self();
        focus.updateFrontApp();
        QCOMPARE(focus.lastUserApp(), AutomationTestPlatform::editor());
        QCOMPARE(focus.currentTargetApp(), AutomationTestPlatform::editor());
        QCOMPARE(focus.capturedFocusedElement(), AccessibleElementRef(field));
    }

    // The tracker runs when another window becomes active or the focus moves, once for changes
    // that come together; never while the focus stays, while held or after the stop.
    void changesOfTheActiveWindowOrTheFocusWakeTheTracker()
    {
        // Platform takes ownership of the scheduler, so a reference is kept first to drive it by
        // hand. The reference is good until the guard below installs another scheduler.
        auto owned = std::make_unique<ManualScheduler>();
        ManualScheduler& scheduler = *owned;
        Platform::setMainScheduler(std::move(owned));
        // Declared before the tracker, so it runs after the tracker is destroyed: the manual
        // scheduler is still installed while the tracker goes away.
        const auto restore = qScopeGuard([] { Platform::setMainScheduler(std::make_unique<QtScheduler>()); });
        Workspace& workspace = *m_platform->workspace;
        Accessibility& accessibility = *m_platform->accessibility;
        TrackingFocusManager focus;
        focus.startMonitoring();
        // Starting queues one run by itself, so the program already in front is known without
        // waiting for a change.
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(focus.lastUserApp(), AutomationTestPlatform::editor());
        // An hour on the manual clock runs nothing, which shows that the tracker does not poll.
        QCOMPARE(scheduler.advance(1h), 0);

        // A copy of the editor that differs in its process identifier alone. That number is also
        // the key under which accessibility finds the program's window further down.
        RunningApplication browser = AutomationTestPlatform::editor();
        browser.processIdentifier = 77;
        m_platform->workspace->frontmost = browser;
        workspace.frontmostApplicationNotifier().notify();
        accessibility.focusNotifier().notify();
        // Two notifiers fired, one run counted: the second notification joins the run that the
        // first has queued.
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(focus.lastUserApp(), browser);

        // A new focused element inside the same window.
        auto window = element();
        auto field = element("Address");
        window->focusedElement = AccessibleElementRef(field);
        m_platform->accessibility->programs[77].focusedWindow = AccessibleElementRef(window);
        // The front application is still the browser, so the focus notifier alone has to be enough
        // to wake the tracker.
        accessibility.focusNotifier().notify();
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(focus.capturedFocusedElement(), AccessibleElementRef(field));

        // While held, a notification queues nothing and the last application stays the browser,
        // although the editor is already in front.
        focus.suspendMonitoring();
        m_platform->workspace->frontmost = AutomationTestPlatform::editor();
        workspace.frontmostApplicationNotifier().notify();
        QCOMPARE(scheduler.runPending(), 0);
        QCOMPARE(focus.lastUserApp(), browser);
        // Resuming queues a run of its own. No notifier fires again here, so this run is what
        // catches up with the change missed during the hold.
        focus.resumeMonitoring();
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(focus.lastUserApp(), AutomationTestPlatform::editor());

        // After the stop both notifiers leave the queue empty, and the last application found, the
        // editor, can still be asked for.
        focus.stopMonitoring();
        m_platform->workspace->frontmost = browser;
        workspace.frontmostApplicationNotifier().notify();
        accessibility.focusNotifier().notify();
        QCOMPARE(scheduler.runPending(), 0);
        QCOMPARE(focus.lastUserApp(), AutomationTestPlatform::editor());
    }

    // The rows separate a read that gives no answer from an answer that says there is no element.
    // The first keeps the earlier capture, the second clears it.
    void anElementIsKeptWhenTheReadFails_data()
    {
        QTest::addColumn<bool>("windowAnswers");
        QTest::addColumn<bool>("elementAnswers");
        QTest::addColumn<bool>("kept");
        QTest::newRow("program silent") << false << false << true;
        QTest::newRow("window without a focused element read") << true << false << true;
        QTest::newRow("window answers no element") << true << true << false;
    }
    void anElementIsKeptWhenTheReadFails()
    {
        QFETCH(bool, windowAnswers);
        QFETCH(bool, elementAnswers);
        QFETCH(bool, kept);
        TrackingFocusManager focus;
        auto window = element();
        auto field = element();
        window->focusedElement = AccessibleElementRef(field);
        editorProgram().focusedWindow = AccessibleElementRef(window);
        // Captures the field first, so that the second update has something to keep or to drop.
        focus.updateFrontApp();
        QCOMPARE(focus.capturedFocusedElement(), AccessibleElementRef(field));

        if (!windowAnswers)
            editorProgram().focusedWindow.reset();
        // A reset optional stands for a read that failed; an optional holding an empty reference
        // stands for a window that answered and has no focused element.
        if (!elementAnswers)
            window->focusedElement.reset();
        else
            window->focusedElement = AccessibleElementRef();
        focus.updateFrontApp();
        QCOMPARE(focus.capturedFocusedElement(), kept ? AccessibleElementRef(field) : AccessibleElementRef());
    }

    void handedOverApplications()
    {
        TrackingFocusManager focus;
        // Neither our own application nor an empty value counts as a user application, so after
        // both calls there is still none.
        focus.setLastUserApp(AutomationTestPlatform::self());
        focus.setLastUserApp(std::nullopt);
        QCOMPARE(focus.lastUserApp(), std::nullopt);
        RunningApplication other = AutomationTestPlatform::editor();
        other.processIdentifier = 77;
        focus.setLastUserApp(other);
        QCOMPARE(focus.lastUserApp(), other);
        // Handing over an application captures no element, since no window was read.
        QCOMPARE(focus.capturedFocusedElement(), AccessibleElementRef());
        // With nothing in front, the target falls back to the application handed over.
        m_platform->workspace->frontmost.reset();
        QCOMPARE(focus.currentTargetApp(), other);
    }

    void sourceContextFromAccessibility()
    {
        FocusManager::setShared(std::make_unique<TrackingFocusManager>());
        auto window = element();
        auto field = element("Search");
        // The AX prefix is dropped from the role: AXTextField is reported as TextField.
        field->attributes.insert(Accessibility::Attribute::Role, "AXTextField");
        // A description of blanks counts as none, so the help text takes its place in
        // elementDescription.
        field->attributes.insert(Accessibility::Attribute::Description, "  ");
        field->attributes.insert(Accessibility::Attribute::Help, "Type to search");
        field->attributes.insert(Accessibility::Attribute::DocumentURL, "https://example.org/doc");
        window->focusedElement = AccessibleElementRef(field);
        editorProgram().focusedWindow = AccessibleElementRef(window);
        // The item carries nothing but a string, so the source URL checked below has to come from
        // the element's DocumentURL attribute.
        m_platform->pasteboard->writeItem([] {
            PasteboardItem item;
            item.setString(PasteboardType::string, "x");
            return item;
        }());

        const auto context = FocusManager::shared().makeSourceContext(*m_platform->pasteboard);
        QVERIFY(context);
        // The window has no accessible title: the title the window manager knows stands in.
        QCOMPARE(context->windowTitle, std::optional<QString>("notes.txt - Editor"));
        QCOMPARE(context->elementRole, std::optional<QString>("TextField"));
        QCOMPARE(context->elementTitle, std::optional<QString>("Search"));
        QCOMPARE(context->elementDescription, std::optional<QString>("Type to search"));
        QCOMPARE(context->sourceURLString, std::optional<QString>("https://example.org/doc"));

        // Without the accessibility permission the window title goes too, even the one the window
        // manager supplied above. The application's name remains.
        m_platform->accessibility->trusted = false;
        const auto untrusted = FocusManager::shared().makeSourceContext(*m_platform->pasteboard);
        QCOMPARE(untrusted->windowTitle, std::nullopt);
        QCOMPARE(untrusted->appName, std::optional<QString>("Editor"));
        FocusManager::setShared(nullptr);
    }

    // Where no window names its program, the front application is the program of the element that
    // accessibility last said has the focus, and that word comes by a way of its own: the user's
    // copies made right after a move of the focus may arrive first. They wait for the moves told
    // before them, and come from where the focus went; a later copy waits behind them.
    void copiesComeFromTheFocusMovedToBeforeThem()
    {
        HistoryFixture f(false);
        FocusManager::setShared(std::make_unique<TrackingFocusManager>());
        const auto restore = qScopeGuard([] { FocusManager::setShared(nullptr); });
        // Asked of Platform after the fixture has been built, so this is the workspace installed
        // at that point. The cast requires it to be the in-memory one.
        auto& workspace = static_cast<InMemoryWorkspace&>(Platform::workspace());
        InMemoryAccessibility& accessibility = *m_platform->accessibility;
        f.pasteboard().anotherProgramOwns = true;
        f.manager().startMonitoring();
        // The move is a function that has not run yet: the editor comes to the front when
        // deliverFocusMoves calls it, not here.
        accessibility.focusMovesOnTheirWay << [&workspace] { workspace.frontmost = AutomationTestPlatform::editor(); };

        f.copyText("first");
        f.manager().checkForChanges();
        // The first copy has been noticed but is held back, because a focus move was already on
        // its way when it was made.
        QVERIFY(f.manager().hasPendingCaptures());
        f.copyText("second");
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList());

        accessibility.deliverFocusMoves();
        // The order matters as much as the content: the second copy must not overtake the first
        // once both are released.
        QTRY_COMPARE(f.texts(), QStringList({ "first", "second" }));
        // Both copies name the editor, although it came to the front after they had been made.
        for (const auto& source : f.manager().historySourceContexts())
            QCOMPARE(source ? source->appName : std::nullopt, std::optional<QString>("Editor"));
    }

    // A copy still waiting at quit is kept, from where the focus is known to be then.
    void aCopyWaitingAtQuitIsKept()
    {
        HistoryFixture f(false);
        FocusManager::setShared(std::make_unique<TrackingFocusManager>());
        const auto restore = qScopeGuard([] { FocusManager::setShared(nullptr); });
        // This move does nothing and is not delivered in this test, so the copy has nothing that
        // would release it before quit.
        m_platform->accessibility->focusMovesOnTheirWay << [] {};
        f.pasteboard().anotherProgramOwns = true;
        f.manager().startMonitoring();
        f.copyText("last");
        f.manager().checkForChanges();
        f.manager().stopMonitoring();
        // Finishing does not wait for the move. The text is compared directly afterwards, without
        // polling, so it must be in the history when this call returns.
        f.manager().finishPendingCaptures();
        QCOMPARE(f.texts(), QStringList({ "last" }));
        QVERIFY(!f.manager().hasPendingCaptures());
    }
};

QTEST_MAIN(tst_TrackingFocusManager)
#include "tst_TrackingFocusManager.moc"
