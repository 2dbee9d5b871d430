#include "InMemoryWorkspace.h"
#include "PanelFixture.h"

#include "App/SystemAutomationManager.h"
#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"

#include <QTest>

using namespace std::chrono_literals;
using Mode = PanelContent::SidePanelMode;

Q_DECLARE_METATYPE(std::optional<PanelContent::State>)

// Which panels stay on screen as focus, pinning and the view model's content change.
class tst_PanelVisibility : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> f;
    int m_didHide = 0;
    QObject m_observer;

    bool mainVisible() const { return f->windows.isVisible(&f->main); }
    bool detailVisible() const { return f->windows.isVisible(&f->detail); }

    // Time passing in small steps, so that work posted on the way also runs when it is due.
    void passTime(std::chrono::milliseconds total)
    {
        for (auto passed = 0ms; passed < total; passed += 10ms)
            f->scheduler.advance(10ms);
    }

    static std::optional<PanelContent::State> grabbed(const QString& text)
    {
        return PanelContent::State { false, text, {}, Mode::detail };
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<PanelFixture>();
        m_didHide = 0;
        QObject::connect(&f->events, &PanelEvents::windowDidHide, &m_observer, [this] { ++m_didHide; });
    }
    void cleanup()
    {
        f.reset();
    }

    void detailPanelNeeded_data()
    {
        QTest::addColumn<std::optional<PanelContent::State>>("state");
        QTest::addColumn<bool>("needed");
        QTest::newRow("no view model") << std::optional<PanelContent::State>() << false;
        QTest::newRow("nothing") << grabbed({}) << false;
        QTest::newRow("white space and newlines only") << grabbed(QStringLiteral(" \t\n\u00a0\r\n")) << false;
        QTest::newRow("grabbed text") << grabbed(QStringLiteral("  a ")) << true;
        QTest::newRow("a selected history item")
            << std::optional(PanelContent::State { true, {}, {}, Mode::detail }) << true;
        QTest::newRow("blank original text")
            << std::optional(PanelContent::State { false, {}, QStringLiteral("\n\n"), Mode::detail }) << false;
        QTest::newRow("original text")
            << std::optional(PanelContent::State { false, {}, QStringLiteral("x"), Mode::detail }) << true;
        QTest::newRow("a side editor open") << std::optional(PanelContent::State { false, {}, {}, Mode::note }) << true;
    }
    void detailPanelNeeded()
    {
        QFETCH(std::optional<PanelContent::State>, state);
        QFETCH(bool, needed);
        QCOMPARE(PanelVisibility::detailPanelNeeded(state), needed);
    }

    void focusBetweenOurWindowsHidesNothing()
    {
        // On X11 focus passes through "no window" on its way to the other panel.
        f->windows.activate(nullptr);
        f->scheduler.advance(20ms);
        f->windows.activate(&f->detail);
        f->windows.activate(&f->preferences);
        f->windows.activate(&f->main);
        f->scheduler.advance(100ms);
        QVERIFY(mainVisible() && detailVisible());
        QCOMPARE(m_didHide, 0);
        QVERIFY(f->calls.isEmpty());
    }

    // A window of ours closing and the one it opens (the held-key note, Preferences): on a loaded
    // desktop Qt knows no focus window for longer than the usual wait. Unless the window manager
    // names another program, the panels stay for one more look, and go if the keyboard is still in
    // none of our windows then.
    void keyboardNowhereWaitsUnlessAnotherProgramIsNamed_data()
    {
        QTest::addColumn<qint64>("namedProcess"); // 0: the window manager names none
        QTest::addColumn<bool>("waits");
        QTest::newRow("none named") << qint64(0) << true;
        QTest::newRow("ours named") << QCoreApplication::applicationPid() << true;
        QTest::newRow("another program named") << QCoreApplication::applicationPid() + 1 << false;
    }
    void keyboardNowhereWaitsUnlessAnotherProgramIsNamed()
    {
        QFETCH(qint64, namedProcess);
        QFETCH(bool, waits);
        auto workspace = std::make_unique<InMemoryWorkspace>();
        if (namedProcess != 0)
            workspace->frontmost = RunningApplication { QStringLiteral("Named"), {}, {}, namedProcess };
        Platform::setWorkspace(std::move(workspace));
        f->windows.activate(nullptr);
        passTime(PanelVisibility::resignKeyDelay + 20ms);
        QCOMPARE(mainVisible(), waits);
        if (!waits)
            return;
        f->windows.activate(&f->preferences);
        passTime(PanelVisibility::keyboardReturnDelay);
        QVERIFY(mainVisible() && detailVisible());

        f->windows.activate(nullptr);
        passTime(PanelVisibility::keyboardReturnDelay + 20ms);
        QVERIFY(!mainVisible() && !detailVisible());
    }

    void focusElsewhereHidesBothAfterTheWait_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("detail") << Mode::detail << QStringList { "discardEmptyClipboardDraft (shown)" };
        QTest::newRow("note") << Mode::note
                              << QStringList { "commitNoteDraft (shown)", "discardEmptyClipboardDraft (shown)" };
        QTest::newRow("clipboard editor") << Mode::clipboardEditor
                                          << QStringList { "commitClipboardEditorDraft (shown)",
                                                           "discardEmptyClipboardDraft (shown)" };
        QTest::newRow("updated result") << Mode::updatedResult
                                        << QStringList { "commitUpdatedResultDraft (shown)",
                                                         "discardEmptyClipboardDraft (shown)" };
    }
    void focusElsewhereHidesBothAfterTheWait()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, calls);
        f->content->sidePanelMode = mode;
        f->windows.activate(&f->elsewhere);
        f->scheduler.advance(49ms);
        QVERIFY(mainVisible() && detailVisible());
        f->scheduler.advance(1ms);
        QVERIFY(!mainVisible() && !detailVisible());
        QVERIFY(!f->visibility.isMainPanelPresented());
        // The open side editor is saved before the panels go.
        QCOMPARE(f->calls, calls);
        QCOMPARE(m_didHide, 1);
    }

    void heldButtonPutsTheDecisionOff_data()
    {
        QTest::addColumn<bool>("keyboardRequested");
        QTest::addColumn<int>("focusBackAfter");
        QTest::newRow("focus back at once") << false << 50;
        // The window manager ends its move late on a loaded machine.
        QTest::newRow("focus back late") << false << 800;
        QTest::newRow("focus back late, the move begun during a keyboard request") << true << 900;
    }

    void heldButtonPutsTheDecisionOff()
    {
        QFETCH(bool, keyboardRequested);
        QFETCH(int, focusBackAfter);
        if (keyboardRequested)
            f->visibility.panelActivationRequested();
        // A window manager's move of a panel takes the focus until the button goes up.
        f->windows.pressLeft(&f->detail);
        f->windows.activate(nullptr);
        passTime(200ms);
        QVERIFY(mainVisible() && detailVisible());
        // The focus comes back after the button went up.
        f->windows.releaseLeftOutside();
        passTime(std::chrono::milliseconds(focusBackAfter));
        QVERIFY(mainVisible() && detailVisible());
        f->windows.activate(&f->detail);
        passTime(PanelVisibility::keyboardReturnDelay);
        QVERIFY(mainVisible() && detailVisible());

        // Held down in another program: the panels go a short wait after it is let go.
        f->windows.activate(&f->elsewhere);
        f->windows.pressLeft(nullptr);
        passTime(200ms);
        QVERIFY(mainVisible());
        f->windows.releaseLeftOutside();
        QVERIFY(mainVisible());
        passTime(2 * PanelVisibility::resignKeyDelay + 20ms);
        QVERIFY(!mainVisible() && !detailVisible());
    }

    void pinnedKeepsMainPanelAndClearsContext()
    {
        Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), true);
        f->content->grabbedText = QStringLiteral("grabbed");
        f->windows.activate(&f->detail);
        f->scheduler.advance(50ms);
        QVERIFY(detailVisible());
        f->windows.activate(&f->elsewhere);
        f->scheduler.advance(50ms);
        QVERIFY(mainVisible());
        QVERIFY(!detailVisible());
        QVERIFY(f->visibility.isMainPanelPresented());
        QCOMPARE(f->calls, QStringList { "clearCurrentContext (shown)" });
        QVERIFY(f->content->grabbedText.isEmpty());
        QCOMPARE(m_didHide, 0);
    }

    void sheetKeepsThePanels()
    {
        QWindow sheet;
        sheet.setModality(Qt::WindowModal);
        f->windows.place(&sheet, QRectF(400, 300, 200, 100));
        f->windows.setParentWindow(&sheet, &f->main);
        QVERIFY(f->visibility.isOwnWindow(&sheet));
        // Focus moving into the sheet keeps both panels, also when it passes through "no window".
        f->windows.activate(nullptr);
        f->scheduler.advance(20ms);
        f->windows.activate(&sheet);
        f->scheduler.advance(100ms);
        QVERIFY(mainVisible() && detailVisible());
        // Back to the panel when the sheet closes: nothing hides.
        f->windows.orderOut(&sheet);
        f->windows.activate(&f->main);
        f->scheduler.advance(100ms);
        QVERIFY(mainVisible() && detailVisible());
        QCOMPARE(m_didHide, 0);
    }

    // The tray's menu belongs to no window of ours, and takes the keyboard from the panel while it
    // is open: the panels stay, and go once the menu hands the keyboard to another program.
    void trayMenuKeepsThePanelsWhileOpen()
    {
        QWindow menu;
        menu.setFlags(Qt::Popup);
        f->windows.place(&menu, QRectF(1800, 0, 120, 90));
        f->windows.activate(&menu);
        passTime(PanelVisibility::keyboardReturnDelay + 100ms);
        QVERIFY(mainVisible() && detailVisible());
        QCOMPARE(m_didHide, 0);

        f->windows.activate(&f->elsewhere);
        f->windows.orderOut(&menu);
        passTime(PanelVisibility::keyboardReturnDelay + 20ms);
        QVERIFY(!mainVisible() && !detailVisible());
    }

    // The keyboard never stays in another program while the panels are up: a dialog, sheet or the
    // preferences window of ours that loses it to another program takes the panels with it.
    void ownWindowLosingTheKeyboardHidesThePanels_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("sheet") << "sheet" << false;
        QTest::newRow("sheet, pinned") << "sheet" << true;
        QTest::newRow("sheet closed, focus to the other program") << "closed sheet" << false;
        QTest::newRow("preferences") << "preferences" << false;
    }
    void ownWindowLosingTheKeyboardHidesThePanels()
    {
        QFETCH(QString, window);
        QFETCH(bool, pinned);
        Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), pinned);
        QWindow sheet;
        sheet.setModality(Qt::WindowModal);
        f->windows.place(&sheet, QRectF(400, 300, 200, 100));
        f->windows.setParentWindow(&sheet, &f->main);
        QWindow* own = window == QLatin1String("preferences") ? &f->preferences : &sheet;
        f->windows.place(&f->preferences, QRectF(600, 200, 680, 700));
        f->windows.activate(own);
        f->scheduler.advance(100ms);
        QVERIFY(mainVisible() && detailVisible());

        if (window == QLatin1String("closed sheet"))
            f->windows.orderOut(&sheet);
        f->windows.activate(&f->elsewhere);
        // The window manager gets its time to carry out a hand-back to the panel.
        f->scheduler.advance(PanelVisibility::keyboardReturnDelay - 1ms);
        QVERIFY(mainVisible() && detailVisible());
        f->scheduler.advance(1ms);
        QCOMPARE(mainVisible(), pinned);
        QVERIFY(!detailVisible());
        QCOMPARE(m_didHide, pinned ? 0 : 1);
    }

    // After a dialog closed (taking its window along, so no resign is told) the keyboard was handed
    // back: the panels stay when a panel has it, and go when another program has it.
    void handedBackKeyboardIsConfirmed_data()
    {
        QTest::addColumn<bool>("reachedThePanel");
        QTest::newRow("the panel has it") << true;
        QTest::newRow("another program has it") << false;
    }
    void handedBackKeyboardIsConfirmed()
    {
        QFETCH(bool, reachedThePanel);
        {
            // No resign is told for the window that went away.
            const QSignalBlocker untold(&f->windows);
            f->windows.activate(reachedThePanel ? &f->detail : &f->elsewhere);
        }
        QVERIFY(mainVisible() && detailVisible());
        f->visibility.confirmKeyboardLater();
        f->scheduler.advance(PanelVisibility::keyboardReturnDelay);
        QCOMPARE(mainVisible(), reachedThePanel);
        QCOMPARE(m_didHide, reachedThePanel ? 0 : 1);
    }

    // The hot key pressed a moment after the user left for another program: the loss of the
    // keyboard, told before or after our request for it, takes nothing down while the window
    // manager carries the request out; a request it never carries out takes the panels down.
    void showRightAfterTheKeyboardLeftIsKept_data()
    {
        QTest::addColumn<bool>("lossToldFirst");
        QTest::addColumn<bool>("granted");
        QTest::newRow("loss told first, granted") << true << true;
        QTest::newRow("loss told after the request, granted") << false << true;
        QTest::newRow("loss told first, never granted") << true << false;
        QTest::newRow("loss told after the request, never granted") << false << false;
    }
    void showRightAfterTheKeyboardLeftIsKept()
    {
        QFETCH(bool, lossToldFirst);
        QFETCH(bool, granted);
        f->content = grabbed(QStringLiteral("old grab"));
        if (lossToldFirst) {
            f->windows.activate(&f->elsewhere);
            f->scheduler.advance(20ms);
        }
        f->content = grabbed(QStringLiteral("new grab"));
        f->visibility.panelActivationRequested();
        if (!lossToldFirst)
            f->windows.activate(&f->elsewhere);
        f->visibility.updateDetailPanel();
        QVERIFY(mainVisible() && detailVisible());
        // The window manager is slow under load.
        f->scheduler.advance(300ms);
        QVERIFY(mainVisible() && detailVisible());
        if (granted) {
            f->windows.activate(&f->main);
            f->visibility.panelBecameKey();
        }
        f->scheduler.advance(PanelVisibility::keyboardReturnDelay);
        QVERIFY(mainVisible() && detailVisible());
        f->scheduler.advance(PanelVisibility::resignKeyDelay);
        QCOMPARE(mainVisible(), granted);
        QCOMPARE(detailVisible(), granted);
        QCOMPARE(m_didHide, granted ? 0 : 1);

        // Carried out, the request leaves the next loss to the usual wait.
        if (granted) {
            f->windows.activate(&f->elsewhere);
            f->scheduler.advance(PanelVisibility::resignKeyDelay);
            QVERIFY(!mainVisible() && !detailVisible());
        }
    }

    // The look of a request already carried out leaves a later request's wait alone: the hot key
    // pressed within a second of the last show.
    void anEarlierRequestsLookLeavesALaterOneAlone()
    {
        f->content = grabbed(QStringLiteral("text"));
        f->visibility.panelActivationRequested();
        f->visibility.updateDetailPanel();
        f->visibility.panelBecameKey();
        passTime(500ms);
        f->windows.activate(&f->elsewhere);
        f->scheduler.advance(20ms);
        f->visibility.panelActivationRequested();
        // Past the first request's look.
        passTime(PanelVisibility::keyboardReturnDelay - 400ms);
        QVERIFY(mainVisible() && detailVisible());
        f->windows.activate(&f->main);
        f->visibility.panelBecameKey();
        passTime(PanelVisibility::keyboardReturnDelay);
        QVERIFY(mainVisible() && detailVisible());
        QCOMPARE(m_didHide, 0);
    }

    // The hot key on a desktop whose window manager is too busy to take in the panel we showed:
    // the panels wait for it while it does not hold the panel, and no longer once it does.
    void busyWindowManagerIsWaitedFor_data()
    {
        QTest::addColumn<int>("takesItInAfterMs"); // -1: never
        QTest::addColumn<bool>("grants");
        QTest::addColumn<bool>("kept");
        QTest::newRow("takes the panel in after 3 s and gives it the keyboard") << 3000 << true << true;
        QTest::newRow("takes the panel in at once, the keyboard stays elsewhere") << 0 << false << false;
        QTest::newRow("takes the panel in after 3 s, the keyboard stays elsewhere") << 3000 << false << false;
        QTest::newRow("never takes it in") << -1 << false << false;
    }
    void busyWindowManagerIsWaitedFor()
    {
        QFETCH(int, takesItInAfterMs);
        QFETCH(bool, grants);
        QFETCH(bool, kept);
        f->windows.notTakenIn = { &f->main };
        f->content = grabbed(QStringLiteral("text"));
        f->windows.activate(&f->elsewhere);
        f->scheduler.advance(20ms);
        f->visibility.panelActivationRequested();
        f->visibility.updateDetailPanel();
        if (takesItInAfterMs >= 0) {
            passTime(std::chrono::milliseconds(takesItInAfterMs));
            QVERIFY(mainVisible());
            f->windows.notTakenIn.clear();
            if (grants) {
                f->windows.activate(&f->main);
                f->visibility.panelBecameKey();
            }
            // Once held, the panel gets the usual wait from the next look on.
            const auto caughtUpBy = takesItInAfterMs ? 2 * PanelVisibility::keyboardReturnDelay : PanelVisibility::keyboardReturnDelay;
            passTime(caughtUpBy - 20ms);
            QVERIFY(mainVisible());
            passTime(PanelVisibility::resignKeyDelay + 40ms);
            QCOMPARE(mainVisible(), kept);
        }
        passTime(SystemAutomationManager::activationPatience + PanelVisibility::keyboardReturnDelay);
        QCOMPARE(mainVisible(), kept);
        QCOMPARE(detailVisible(), kept);
        QCOMPARE(m_didHide, kept ? 0 : 1);
    }

    // With the panels hidden, the preferences window may lose the keyboard freely.
    void preferencesLosingTheKeyboardWithoutPanelsDoesNothing()
    {
        f->visibility.hideMainWindows();
        QCOMPARE(m_didHide, 1);
        f->windows.place(&f->preferences, QRectF(600, 200, 680, 700));
        f->windows.activate(&f->preferences);
        f->windows.activate(&f->elsewhere);
        f->scheduler.advance(100ms);
        QCOMPARE(m_didHide, 1);
    }

    void ownWindows()
    {
        QWindow dialog;
        f->windows.setParentWindow(&dialog, &f->preferences);
        QVERIFY(f->visibility.isOwnWindow(&dialog));
        QVERIFY(!f->visibility.isOwnWindow(&f->elsewhere));
        QVERIFY(!f->visibility.isOwnWindow(nullptr));
        f->windows.modal = &f->elsewhere;
        QVERIFY(f->visibility.isOwnWindow(&f->elsewhere));
        f->windows.activate(nullptr);
        QVERIFY(f->visibility.isOwnWindowActive());
        f->windows.orderOut(&f->elsewhere);
        QVERIFY(!f->visibility.isOwnWindowActive());
    }

    void viewModelChangesBringAndTakeTheDetailPanel()
    {
        f->windows.orderOut(&f->detail);
        f->windows.place(&f->detail, QRectF(0, 0, 680, 480), false);
        f->content->hasSelectedClipboardItems = true;
        for (int i = 0; i < 4; ++i)
            f->visibility.scheduleDetailPanelUpdate();
        QVERIFY(!detailVisible());
        QCOMPARE(f->scheduler.runPending(), 1);
        QVERIFY(detailVisible());
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));

        f->content->hasSelectedClipboardItems = false;
        f->content->sidePanelMode = Mode::note;
        f->visibility.scheduleDetailPanelUpdate();
        f->scheduler.runPending();
        QVERIFY(detailVisible());
        f->content = PanelContent::State {};
        f->visibility.scheduleDetailPanelUpdate();
        f->scheduler.runPending();
        QVERIFY(!detailVisible());
        QVERIFY(mainVisible());
        QCOMPARE(f->calls, QStringList { "discardEmptyClipboardDraft (shown)" });
        QCOMPARE(m_didHide, 0);
    }

    void detailPanelIsBuiltOnceItIsNeeded()
    {
        f->hasDetailPanel = false;
        f->content = PanelContent::State {};
        f->visibility.updateDetailPanel();
        QVERIFY(!f->hasDetailPanel);
        f->content->hasSelectedClipboardItems = true;
        f->visibility.updateDetailPanel();
        QVERIFY(f->hasDetailPanel);
        QVERIFY(detailVisible());
    }

    void detailPanelStaysAwayWhileNotPresentedOrDragged()
    {
        f->content->grabbedText = QStringLiteral("grabbed");
        f->visibility.setMainPanelPresented(false);
        f->visibility.updateDetailPanel();
        QVERIFY(!detailVisible());

        // During a drag of the main panel the detail panel is shown where it is, and docks later.
        f->visibility.setMainPanelPresented(true);
        f->windows.pressLeft(&f->main);
        f->windows.userMove(&f->main, QPointF(100, 100));
        f->visibility.updateDetailPanel();
        QVERIFY(detailVisible());
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));
        f->windows.releaseLeft(&f->main);
        f->scheduler.advance(30ms);
        QCOMPARE(f->frame(f->detail), QRectF(384, 100, 680, 480));
    }

    void noViewModelStillHides()
    {
        f->content.reset();
        f->visibility.hideMainWindows();
        QVERIFY(!mainVisible() && !detailVisible());
        QVERIFY(f->calls.isEmpty());
        QCOMPARE(m_didHide, 1);
    }
};

QTEST_MAIN(tst_PanelVisibility)
#include "tst_PanelVisibility.moc"
