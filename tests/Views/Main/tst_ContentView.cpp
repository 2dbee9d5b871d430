/*
 * Tests ContentView in its combined, history-only and detail-only modes against a real
 * ContentViewModel from WorkflowFixture. Input comes as model changes, panel signals, settings
 * writes or key and mouse events; the results are read from the view's state, the model's
 * selection and signal spies. Delayed work runs on the fixture's scheduler, so tests advance its
 * time by hand and can check both sides of a delay. The model, the panel events and the settings
 * store are shared between views, which is why several tests build two views and check which of
 * them reacts.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Views/Main/ContentView.h"
#include "Workflow/ContentViewSettings.h"
#include "Views/Main/DetailColumn.h"
#include "Views/Main/HistoryColumn.h"
#include "Views/Main/HistoryHeader.h"
#include "Views/Main/HistoryListView.h"
#include "Views/Main/OriginalUpdatedView.h"
#include "Views/Components/CopiedToastOverlay.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Views/Main/ModelActivityOverlay.h"
#include "Workflow/ContentViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

// Makes the enum known to Qt's meta-type system, which the test data columns and QFETCH rely on.
Q_DECLARE_METATYPE(ContentViewMode)

namespace {

// True for the press of a modifier key itself, not for another key pressed while a modifier is
// held: Ctrl+N arrives as Key_Control, which is skipped, and then Key_N, which is not.
bool isModifierKey(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

// Records the key presses that reach a widget (a key click with modifiers presses those first).
class KeyRecorder : public QObject {
public:
    // A filter sees events before the widget handles them, so presses the widget later accepts or
    // ignores are counted alike.
    explicit KeyRecorder(QWidget* widget) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && !isModifierKey(static_cast<QKeyEvent*>(event)))
            ++presses;
        // Never consumes the event, so recording does not change what the widget does with it.
        return false;
    }
};

} // namespace

class tst_ContentView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The column "covers" is the object name of the widget the overlay lies on; an empty name
    // means that the mode has no overlay at all.
    void overlayPerModeAndActivity_data()
    {
        QTest::addColumn<ContentViewMode>("mode");
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("covers");
        for (const auto& [name, mode, covers] : { std::tuple { "combined", ContentViewMode::combined, "detailColumn" },
                 std::tuple { "historyOnly", ContentViewMode::historyOnly, "" },
                 std::tuple { "detailOnly", ContentViewMode::detailOnly, "contentView" } }) {
            // Also the expected visibility of the busy rows: with an overlay, loading shows it;
            // without one, there is nothing to show.
            const bool hasOverlay = !QString::fromLatin1(covers).isEmpty();
            QTest::addRow("%s, idle", name) << mode << false << false << false << QString::fromLatin1(covers);
            QTest::addRow("%s, loading", name) << mode << false << true << hasOverlay << QString::fromLatin1(covers);
            QTest::addRow("%s, downloading and loading", name) << mode << true << true << hasOverlay << QString::fromLatin1(covers);
        }
    }

    // The view is shown before the model becomes busy, so the overlay has to follow the model's
    // changes and not just its state at construction.
    void overlayPerModeAndActivity()
    {
        QFETCH(ContentViewMode, mode);
        QFETCH(bool, download);
        QFETCH(bool, loading);
        QFETCH(bool, shown);
        QFETCH(QString, covers);
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(mode, model);
        view.resize(700, 480);
        view.show();
        if (download)
            model.requests().localModel().setDownloadProgress(LocalModelDownloadProgressInfo { 10, 100, std::nullopt, std::nullopt });
        model.requests().localModel().setLoading(loading);

        ModelActivityOverlay* overlay = view.modelActivityOverlay();
        // A mode without an overlay returns null here rather than a hidden widget, and the test
        // ends early for it.
        QCOMPARE(overlay != nullptr, !covers.isEmpty());
        if (!overlay)
            return;
        QCOMPARE(overlay->isVisible(), shown);
        QCOMPARE(overlay->parentWidget()->objectName(), covers);
        // The overlay fills its parent exactly. Its geometry is in the parent's coordinates, so it
        // is compared with rect() and not with the parent's own geometry.
        QCOMPARE(overlay->geometry(), overlay->parentWidget()->rect());
        // Download progress and loading are both set in this row; the download is the one that is
        // reported.
        if (download)
            QCOMPARE(overlay->activity(), ContentViewLayout::ModelActivity::downloading);
    }

    // Deleting needs a selection and no running request. In the other rows the keys are left to
    // the widgets above the column.
    void historyColumnDeleteKeys_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("selected, idle") << true << false << true;
        QTest::newRow("nothing selected: passes on") << false << false << false;
        QTest::newRow("request running: nothing") << true << true << false;
    }

    // Sends Delete and Ctrl+Backspace to the column and counts where they end up: as deletion
    // requests of the view, or as key presses that travel on to the view.
    void historyColumnDeleteKeys()
    {
        QFETCH(bool, selection);
        QFETCH(bool, processing);
        QFETCH(bool, deletes);
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        view.show();
        if (selection)
            model.setSelectedClipboardIndicesInOrder({ 1 });
        model.requests().setIsProcessing(processing);
        QSignalSpy requests(&view, &ContentView::deleteSelectionRequested);
        // Sits on the view, the column's ancestor, so it only sees presses that the column did not
        // accept.
        KeyRecorder mainHandler(&view);

        view.historyColumn()->setFocus();
        QTest::keyClick(view.historyColumn(), Qt::Key_Delete);
        QTest::keyClick(view.historyColumn(), Qt::Key_Backspace, Qt::ControlModifier);
        // Two clicks give two requests or two passed-on presses, never a mixture. The press of
        // Ctrl before Backspace is not counted, otherwise the second number would be 3.
        QCOMPARE(requests.count(), deletes ? 2 : 0);
        QCOMPARE(mainHandler.presses, deletes ? 0 : 2);
    }

    // A copy in the detail panel is said by the main panel; there the capsule lies clear of the
    // header's buttons.
    void copiedToastInTheMainPanel()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView detail(ContentViewMode::detailOnly, model);
        ContentView main(ContentViewMode::historyOnly, model);
        connect(&detail, &ContentView::copiedElsewhere, &main, &ContentView::showCopiedToast);
        main.resize(280, 480);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // Calls the copy callback directly in place of a click. The detail view emits
        // copiedElsewhere, and the connection above brings the toast to the main view.
        detail.detailColumn()->originalUpdatedView()->configuration().onCopied();
        QVERIFY(!detail.state().isCopiedToastVisible);
        QVERIFY(main.state().isCopiedToastVisible);
        CopiedToastOverlay* toast = main.copiedToast();
        // The capsule and each button are mapped into the main view's coordinates, since
        // rectangles of different widgets can't be compared directly.
        const QRect capsule(toast->mapTo(&main, toast->capsuleRect().topLeft()), toast->capsuleRect().size());
        const auto buttons = main.historyContent()->header()->findChildren<QToolButton*>();
        // Without any button the loop below would pass without checking anything.
        QVERIFY(!buttons.isEmpty());
        for (const QToolButton* button : buttons) {
            const QRect area(button->mapTo(&main, QPoint(0, 0)), button->size());
            QVERIFY2(!capsule.intersects(area), qPrintable(button->objectName()));
        }
        QVERIFY(capsule.top() >= CopiedToastOverlay::topInset);
    }

    void clickFocusesTheHistoryColumn()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::combined, model);
        view.resize(700, 480);
        view.show();
        // Gives the input the focus first, so that the click has to take it away as well as set
        // the history focus.
        view.updateState([](ContentViewState& state) { state.isInputFocused = true; });
        QTest::mouseClick(view.historyColumn(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(view.state().isHistoryFocused);
        QVERIFY(!view.state().isInputFocused);
    }

    // Each row names what the ready signal should lead to. A grab of only white space counts as no
    // grab, so the third row behaves like the first.
    void readyForFocus_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("grabbed");
        QTest::addColumn<bool>("selectsNewest");
        QTest::addColumn<bool>("asksForPrompt");
        QTest::newRow("unpinned, nothing grabbed") << false << QString() << true << false;
        QTest::newRow("pinned keeps the selection") << true << QString() << false << false;
        QTest::newRow("blank grab: history") << false << QStringLiteral(" \n\t ") << true << false;
        QTest::newRow("grabbed text: prompt") << false << QStringLiteral(" fix me ") << false << true;
    }

    // Emits the ready signal, lets the 50 ms focus step run, then checks the selection, the prompt
    // request and the focus. The view is never shown, so the key monitor must come from the signal
    // alone.
    void readyForFocus()
    {
        QFETCH(bool, pinned);
        QFETCH(QString, grabbed);
        QFETCH(bool, selectsNewest);
        QFETCH(bool, asksForPrompt);
        WorkflowFixture f;
        f.addTexts({ "a", "b", "c" });
        // Written before the model and the view exist, so both start with the pinned value of the
        // row.
        Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), pinned);
        ContentViewModel& model = f.makeViewModel();
        model.setGrabbedText(grabbed);
        ContentView view(ContentViewMode::historyOnly, model);
        QSignalSpy promptRequests(&model.panelFocus(), &PanelFocus::promptInputRequested);

        Q_EMIT model.panelFocus().windowReadyForFocus();
        f.scheduler().advance(50ms);

        QVERIFY(view.isKeyMonitorInstalled());
        // Index 2 is the last of the three added texts. The comparison yields a bool, so one line
        // covers the rows that select and those that don't; the check below adds that the latter
        // select nothing at all.
        QCOMPARE(model.selectedClipboardIndicesInOrder() == HistoryIndices { 2 }, selectsNewest);
        if (!selectsNewest)
            QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QCOMPARE(promptRequests.count(), asksForPrompt ? 1 : 0);
        // The history has the focus exactly when the prompt was not asked for, also in the pinned
        // row, where nothing is selected.
        QCOMPARE(view.state().isHistoryFocused, !asksForPrompt);
    }

    // Qt hands an activated panel's keyboard to the control that last had it (a header button); the
    // list takes it at once where it would once the panel is ready, so no key typed before acts there.
    void activationPutsTheKeyboardInTheListAtOnce_data()
    {
        QTest::addColumn<QString>("grabbed");
        QTest::addColumn<bool>("toList");
        QTest::newRow("nothing grabbed") << QString() << true;
        QTest::newRow("grabbed text waits for the prompt") << QStringLiteral("fix me") << false;
    }

    // Uses real window activation and no ready signal, so the focus checked at the end comes from
    // the activation itself.
    void activationPutsTheKeyboardInTheListAtOnce()
    {
        QFETCH(QString, grabbed);
        QFETCH(bool, toList);
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        model.setGrabbedText(grabbed);
        ContentView view(ContentViewMode::historyOnly, model);
        view.resize(300, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* button = view.findChild<QAbstractButton*>(QStringLiteral("plus"));
        QVERIFY(button);
        // Leaves the button as the last focused control of the window, which is the one Qt would
        // give the keyboard back to.
        button->setFocus();
        // A second window has to become active first; otherwise activating the view again would be
        // no change.
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));

        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QCOMPARE(view.historyContent()->list()->hasFocus(), toList);
        // With a grabbed text the list does not step in, and the button keeps the focus that Qt
        // restored.
        QCOMPARE(button->hasFocus(), !toList);
    }

    // With the note editor open, the ready signal must leave the selection of item 0 and the
    // note's focus as they are.
    void readyForFocusWithASideEditorOpenOnlyInstallsTheMonitor()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder({ 0 });
        model.sideEditors().setMode(ContentViewModel::SidePanelMode::note);
        ContentView view(ContentViewMode::historyOnly, model);
        view.updateState([](ContentViewState& state) { state.isNoteFocused = true; });
        // Created after the note focus was set, so the count of 0 below covers only what the ready
        // signal causes.
        QSignalSpy changes(&view, &ContentView::stateChanged);

        Q_EMIT model.panelFocus().windowReadyForFocus();
        f.scheduler().advance(100ms);

        QVERIFY(view.isKeyMonitorInstalled());
        QCOMPARE(model.selectedClipboardIndicesInOrder(), HistoryIndices { 0 });
        QCOMPARE(changes.count(), 0);
        QVERIFY(view.state().isNoteFocused);
    }

    // Ctrl+F in the detail panel makes the main panel active for the search: the grab must not
    // pull the keyboard back to the prompt when the panel reports it is ready.
    void readyForFocusKeepsAnOpenSearch()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        model.setGrabbedText(QStringLiteral("fix me"));
        ContentView view(ContentViewMode::historyOnly, model);
        QSignalSpy promptRequests(&model.panelFocus(), &PanelFocus::promptInputRequested);

        model.panelFocus().focus(PanelFocus::Target::clipboardHistorySearch);
        Q_EMIT model.panelFocus().windowReadyForFocus();
        // Runs well past the 50 ms step, so a delayed request for the prompt would show up in the
        // spy.
        f.scheduler().advance(100ms);

        QVERIFY(view.isKeyMonitorInstalled());
        QCOMPARE(promptRequests.count(), 0);
        QVERIFY(view.state().isHistorySearchInputFocused);
        QVERIFY(view.state().showHistorySearchInput);
    }

    // The panel reports it is ready late on a loaded desktop, as the user presses Ctrl+F: the keys
    // typed next stay in the search, however late the placement in the list would come.
    void aSearchOpenedAsThePanelGetsReadyKeepsTheKeyboard()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        view.resize(300, 480);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));

        // The ready signal comes first and the search opens before any scheduler time has passed.
        // The step the signal left waiting then runs in the advance below and must not take the
        // focus from the field.
        Q_EMIT model.panelFocus().windowReadyForFocus();
        view.showHistorySearchForShortcut();
        f.scheduler().advance(100ms);

        auto* field = view.findChild<QLineEdit*>(QStringLiteral("historySearchField"));
        QVERIFY(field);
        QVERIFY(field->hasFocus());
        QVERIFY(view.state().isHistorySearchInputFocused);
    }

    // Ctrl+F typed in the detail panel reaches this panel's key monitor: the search opens once this
    // panel was made active for it, so that the typed keys reach its field.
    void searchShortcutFromAnotherWindowAsksForThisPanel()
    {
        WorkflowFixture f;
        f.addTexts({ "a" });
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        view.show();
        QWidget detail;
        detail.show();
        // Makes the other widget the active window, which puts the view in the position of a panel
        // whose shortcut was typed elsewhere.
        QApplication::setActiveWindow(&detail);
        QSignalSpy requests(&model.panelFocus(), &PanelFocus::clipboardHistorySearchRequested);

        view.showHistorySearchForShortcut();
        // At first the view only asks for its panel; the search row stays hidden until the focus
        // request below answers it.
        QCOMPARE(requests.count(), 1);
        QVERIFY(!view.state().showHistorySearchInput);

        model.panelFocus().focus(PanelFocus::Target::clipboardHistorySearch);
        QVERIFY(view.state().showHistorySearchInput);
        QVERIFY(view.state().isHistorySearchInputFocused);
        // Still one request: opening the search in answer must not ask again, or the two sides
        // would keep calling each other.
        QCOMPARE(requests.count(), 1);
    }

    // Sends a detail-only view the signals meant for the history and expects no key monitor, no
    // selection and no search row.
    void detailPanelIgnoresHistoryNames()
    {
        WorkflowFixture f;
        f.addTexts({ "a" });
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);
        view.show();
        Q_EMIT model.panelFocus().windowReadyForFocus();
        Q_EMIT PanelEvents::shared().globalHotkeyRepeated();
        model.panelFocus().focus(PanelFocus::Target::clipboardHistorySearch);
        // Two seconds go beyond the delays used elsewhere in these tests, 50 ms for focus and 1500
        // ms for the update question, so a late reaction would be seen too.
        f.scheduler().advance(2s);
        QVERIFY(!view.isKeyMonitorInstalled());
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(!view.state().showHistorySearchInput);
    }

    // A focus request is applied twice, on the next scheduler turn and again 50 ms later. The
    // request ID counts these passes: 0 right after the call, 1 after runPending(), still 1 at 49
    // ms and 2 at 50 ms.
    void focusMovesTwiceThroughTheScheduler()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);

        // The false asks for the cursor to stay where it is; that flag is checked before the
        // scheduler has run.
        model.panelFocus().focus(PanelFocus::Target::noteInput, SideEditorFocusRequest { false, std::nullopt });
        QCOMPARE(view.state().noteFocusRequestID, 0);
        QVERIFY(!view.state().moveTextSideEditorCursorToEndOnFocusRequest);
        f.scheduler().runPending();
        QCOMPARE(view.state().noteFocusRequestID, 1);
        QVERIFY(view.state().isNoteFocused);
        f.scheduler().advance(49ms);
        QCOMPARE(view.state().noteFocusRequestID, 1);
        f.scheduler().advance(1ms);
        QCOMPARE(view.state().noteFocusRequestID, 2);

        // A later request for another target takes the focus from the note, so the two are not set
        // together.
        model.panelFocus().focus(PanelFocus::Target::promptInput);
        f.scheduler().advance(50ms);
        QVERIFY(view.state().isInputFocused);
        QVERIFY(!view.state().isNoteFocused);
    }

    // A focus request without a range leaves the model's selection range at its default; one with
    // a range sets it on the next scheduler turn.
    void sideEditorSelectionOnlyWhenGiven()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::combined, model);

        model.panelFocus().focus(PanelFocus::Target::clipboardEditorInput);
        f.scheduler().advance(50ms);
        QCOMPARE(model.sideEditors().selectionRange(), TextRange {});
        // A request without options moves the cursor to the end.
        QVERIFY(view.state().moveTextSideEditorCursorToEndOnFocusRequest);
        // Both passes have run after 50 ms, as for the note.
        QCOMPARE(view.state().clipboardEditorFocusRequestID, 2);

        model.panelFocus().focus(PanelFocus::Target::updatedResultInput, SideEditorFocusRequest { true, TextRange { 4, 2 } });
        QCOMPARE(model.sideEditors().selectionRange(), TextRange {}); // applied on the next turn
        f.scheduler().runPending();
        QCOMPARE(model.sideEditors().selectionRange(), (TextRange { 4, 2 }));
    }

    // With nothing selected, a repeat of the hotkey selects index 2, the last of three. With index
    // 0 selected it stays at 0, the end of the walk, and does not wrap round to 2.
    void hotkeyRepeatStepsDown()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b", "c" });
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        // The input holds the focus at first, so the checks below show that the repeat moves it to
        // the history.
        view.updateState([](ContentViewState& state) { state.isInputFocused = true; });

        Q_EMIT PanelEvents::shared().globalHotkeyRepeated();
        f.scheduler().advance(50ms);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), HistoryIndices { 2 });
        QVERIFY(view.state().isHistoryFocused);
        QVERIFY(!view.state().isInputFocused);

        model.setSelectedClipboardIndicesInOrder({ 0 });
        Q_EMIT PanelEvents::shared().globalHotkeyRepeated();
        f.scheduler().advance(50ms);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), HistoryIndices { 0 });
    }

    // Both views listen to the same model. One of them takes the request and resets the flag, so
    // the other does not open preferences a second time.
    void settingsRequestOpensPreferencesOnce()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView history(ContentViewMode::historyOnly, model);
        ContentView detail(ContentViewMode::detailOnly, model);
        QSignalSpy fromHistory(&history, &ContentView::preferencesRequested);
        QSignalSpy fromDetail(&detail, &ContentView::preferencesRequested);

        model.setShowSettings(true);
        QVERIFY(!model.showSettings());
        // The sum is compared because it does not matter which of the two views answers.
        QCOMPARE(fromHistory.count() + fromDetail.count(), 1);
    }

    // An empty query alone does not hide the row, as it is shown before anything is typed. The
    // change from "abc" back to empty does.
    void clearedQueryHidesTheSearchRow()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        model.panelFocus().focus(PanelFocus::Target::clipboardHistorySearch);
        QVERIFY(view.state().showHistorySearchInput);
        QVERIFY(view.state().isHistorySearchInputFocused);
        model.historySearch().setQuery(QStringLiteral("abc"));
        QVERIFY(view.state().showHistorySearchInput);
        // Takes the history focus away, so that finding it set at the end proves that clearing the
        // query gave it back.
        view.updateState([](ContentViewState& state) { state.isHistoryFocused = false; });
        model.historySearch().setQuery(QString());
        QVERIFY(!view.state().showHistorySearchInput);
        QVERIFY(!view.state().isHistorySearchInputFocused);
        QVERIFY(view.state().isHistoryFocused);
    }

    // The question is due 1500 ms after the view is shown. An answer stored before then cancels
    // it, and a detail-only view does not ask.
    void automaticUpdatesQuestion_data()
    {
        QTest::addColumn<ContentViewMode>("mode");
        QTest::addColumn<int>("answerAfterMs"); // -1: never answered
        QTest::addColumn<bool>("asked");
        QTest::newRow("unanswered") << ContentViewMode::historyOnly << -1 << true;
        QTest::newRow("answered meanwhile") << ContentViewMode::historyOnly << 1000 << false;
        QTest::newRow("detail panel never asks") << ContentViewMode::detailOnly << -1 << false;
    }

    void automaticUpdatesQuestion()
    {
        QFETCH(ContentViewMode, mode);
        QFETCH(int, answerAfterMs);
        QFETCH(bool, asked);
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(mode, model);
        view.show();
        // Showing the view is enough to install the key monitor, without a ready signal, except in
        // the detail-only mode.
        QCOMPARE(view.isKeyMonitorInstalled(), mode != ContentViewMode::detailOnly);
        if (answerAfterMs >= 0) {
            f.scheduler().advance(std::chrono::milliseconds(answerAfterMs));
            AppSettingsStore::shared().setAutoCheckForUpdates(1);
        }
        // Brings the total to 1499 ms in every row: 1000 + 499 with an answer, 0 + 1499 without.
        // qMax turns the -1 of the unanswered rows into 0, so the last millisecond below is
        // exactly the 1500th.
        f.scheduler().advance(1499ms - std::chrono::milliseconds(qMax(answerAfterMs, 0)));
        QVERIFY(!view.state().showAutoUpdatePrompt);
        f.scheduler().advance(1ms);
        QCOMPARE(view.state().showAutoUpdatePrompt, asked);
    }

    // Follows the monitor through its life: installed on show, removed when the panels hide,
    // installed again by the ready signal.
    void keyMonitorLivesUntilThePanelsHide()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, model);
        int seen = 0;
        // Returning true consumes the key, false lets it go on to the focused widget. Modifier
        // presses are left out of the count, so a Ctrl+N click adds 1 and not 2.
        view.setMonitoredKeyHandler([&](QKeyEvent* event) {
            if (isModifierKey(event))
                return false;
            ++seen;
            return event->key() == Qt::Key_N;
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        KeyRecorder column(view.historyColumn());
        view.historyColumn()->setFocus();

        // Sent to the window and not to the column, so that the key takes Qt's way through the
        // window to the focused widget.
        QTest::keyClick(view.windowHandle(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(seen, 1);
        QCOMPARE(column.presses, 0); // consumed by the monitor
        // A key neither the monitor nor the panel takes (typing would start a search).
        QTest::keyClick(view.windowHandle(), Qt::Key_Left);
        QCOMPARE(seen, 2);
        QCOMPARE(column.presses, 1);

        // The view itself is still visible here; the signal alone removes the monitor, and the
        // next Ctrl+N leaves the count at 2.
        Q_EMIT PanelEvents::shared().windowDidHide();
        QVERIFY(!view.isKeyMonitorInstalled());
        QTest::keyClick(view.windowHandle(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(seen, 2);

        Q_EMIT model.panelFocus().windowReadyForFocus();
        QVERIFY(view.isKeyMonitorInstalled());
    }

    // Two views each hold a mirror of the settings. Writes through the store and directly to the
    // user defaults must reach both.
    void settingsMirrorsFollowWritesAnywhere()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView history(ContentViewMode::historyOnly, model);
        ContentView detail(ContentViewMode::detailOnly, model);
        // Counts the change signals of one view only; the values are checked in both.
        QSignalSpy historyChanges(&history.settings(), &ContentViewSettings::changed);
        QCOMPARE(history.settings().aiProviderRaw(), QStringLiteral("local"));

        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), true);
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        AppSettingsStore::shared().setMaxClipboardHistory(50); // not mirrored

        for (const ContentView* view : { &history, &detail }) {
            QCOMPARE(view->settings().aiProviderRaw(), QStringLiteral("custom_key"));
            QVERIFY(view->settings().isMainWindowPinned());
            QVERIFY(view->settings().richTextSupportEnabled());
        }
        // One signal for each of the three mirrored writes. The history size adds none, and
        // writing the same provider again below leaves the count at 3.
        QCOMPARE(historyChanges.count(), 3);
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        QCOMPARE(historyChanges.count(), 3);
        // Removing the stored key is a change as well: the mirror goes back to "local", the value
        // it had before anything was written.
        Platform::userDefaults().remove(QStringLiteral("aiProvider"));
        QCOMPARE(detail.settings().aiProviderRaw(), QStringLiteral("local"));
    }
};

QTEST_MAIN(tst_ContentView)
#include "tst_ContentView.moc"
