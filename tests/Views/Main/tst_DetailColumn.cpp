/*
 * Drives the detail side of a ContentView, with its side editors, the "Save Changes?" question and
 * the copied toast, on a history of three texts. A test acts through the view model, through keys
 * sent to the window or through mouse events, lets the fixture's scheduler run the deferred steps,
 * then reads the mode, the history and the widgets. Leaving an editor by key or button is
 * deferred, so a check made before drain() still finds the editor open. Questions go to a scripted
 * presenter that holds them until the test answers or a key settles them; one test puts the widget
 * presenter in its place.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "InMemoryWindowSystem.h"
#include "Platform/Platform.h"
#include "Views/Components/CopiedToastOverlay.h"
#include "Views/Components/MessageDialog.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/DetailColumn.h"
#include "Views/Main/OriginalUpdatedView.h"
#include "Views/Main/SidePanelButton.h"
#include "Views/Main/SidePanelEditor.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace std::chrono_literals;
using Mode = ContentViewModel::SidePanelMode;

namespace {

// A detail panel on the fixture's view model, shown and active.
struct DetailFixture : WorkflowFixture {
    // The window has to be active before a test starts, since the focus checks and the keys sent
    // to the window depend on it. The members are destroyed before the WorkflowFixture base, so
    // the view goes while the fixture is still there.
    DetailFixture()
    {
        // These become rows 0, 1 and 2. New entries join at the end, so row 0 is the oldest and is
        // shown with the highest number.
        addTexts({ "one", "two", "three" });
        view = std::make_unique<ContentView>(ContentViewMode::detailOnly, makeViewModel());
        auto scripted = std::make_unique<ScriptedDialogPresenter>();
        // Holding the question lets a test look at it and press keys while it is up, and then
        // settle it with answerPresented() or a key.
        scripted->setHoldsPresented(true);
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. It
        // owns nothing and is only for looking at requests and answering them.
        dialogs = scripted.get();
        view->setDialogPresenter(std::move(scripted));
        view->resize(700, 480);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    ContentViewModel& model() { return viewModel(); }
    SidePanelEditor* editor(Mode mode) { return view->detailColumn()->editor(mode); }
    QPlainTextEdit* textEdit(Mode mode)
    {
        // The cast is unchecked: it relies on the text widget of all three side editors being a
        // QPlainTextEdit.
        return static_cast<QPlainTextEdit*>(editor(mode)->editor()->textView()->editor());
    }
    // Lets every deferred step run, the 50 ms focus repeat included.
    void drain() { scheduler().advance(100ms); }
    // Opens an editor as the shell would: the view model opens it, then the editor gets the focus.
    void open(Mode mode, int index)
    {
        if (mode == Mode::note) {
            model().openNoteEditor(index);
            view->focusNoteEditor();
        } else if (mode == Mode::clipboardEditor) {
            model().openClipboardEditor(index);
            view->focusClipboardEditor();
        } else {
            model().openUpdatedResultEditor();
            view->focusUpdatedResultEditor();
        }
        // The focus arrives through deferred steps, so the check below holds only after the
        // scheduler has moved on. Keys sent with key() then land in this editor.
        drain();
        QVERIFY(textEdit(mode)->hasFocus());
    }
    // A key press as the desktop delivers it: to the window, then to its focus widget.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view->windowHandle(), key, modifiers);
    }

    std::unique_ptr<ContentView> view;
    ScriptedDialogPresenter* dialogs = nullptr;
};

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name, which reads them with
// QFETCH and runs once per row. Tests that need a panel build their own DetailFixture, so no view
// or draft passes from one test to the next.
class tst_DetailColumn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editorTexts_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<std::optional<int>>("number");
        QTest::addColumn<bool>("removesFormatting");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("revert");
        QTest::addColumn<QString>("save");
        // removesFormatting is true here and yet the notice is empty: the flag alone does not
        // bring the notice, it also takes the clipboard editor, as in the "rich entry" row.
        QTest::newRow("note") << Mode::note << std::optional<int>(3) << true << "Note" << ""
                              << "Revert note changes (Esc)" << "Save note (Ctrl+Enter)";
        QTest::newRow("entry") << Mode::clipboardEditor << std::optional<int>(1) << false << "Edit Clipboard" << ""
                               << "Revert clipboard changes (Esc)" << "Save clipboard item (Ctrl+Enter)";
        // Without a number the title stands alone, and the missing number does not affect the
        // notice.
        QTest::newRow("rich entry") << Mode::clipboardEditor << std::optional<int>() << true << "Edit Clipboard"
                                    << "Saving edits will keep the text but remove formatting."
                                    << "Revert clipboard changes (Esc)" << "Save clipboard item (Ctrl+Enter)";
        QTest::newRow("result") << Mode::updatedResult << std::optional<int>(2) << true << "Edit Updated" << ""
                                << "Revert updated result changes (Esc)" << "Save updated result (Ctrl+Enter)";
    }
    void editorTexts()
    {
        QFETCH(Mode, mode);
        QFETCH(std::optional<int>, number);
        QFETCH(bool, removesFormatting);
        QFETCH(QString, title);
        QFETCH(QString, notice);
        QFETCH(QString, revert);
        QFETCH(QString, save);
        const std::optional<int> shown = mode == Mode::updatedResult ? std::nullopt : number;
        QCOMPARE(SidePanelPresentation::editor(mode, shown, removesFormatting),
                 (SidePanelPresentation::Editor { title, shown, notice, revert, save }));
    }

    void thePagesFollowTheModeWithTheRowNumber()
    {
        DetailFixture f;
        DetailColumn* column = f.view->detailColumn();
        // The original and updated view sits inside a page of the column, so the page to compare
        // with is its parent and not the view itself.
        QCOMPARE(column->currentWidget(), column->originalUpdatedView()->parentWidget());

        f.model().openNoteEditor(0);
        // No drain() is needed in this test: the column changes its page within the model's call.
        // Only the focus and the closing by key or button wait for the scheduler.
        QCOMPARE(column->currentWidget(), f.editor(Mode::note));
        // Numbers count back from the newest entry, as the number of entries less the row: 3 - 0
        // gives #3 here, and 3 - 2 gives #1 for row 2 below.
        QCOMPARE(f.editor(Mode::note)->numberLabel()->text(), "#3");
        f.model().openClipboardEditor(2);
        QCOMPARE(column->currentWidget(), f.editor(Mode::clipboardEditor));
        QCOMPARE(f.editor(Mode::clipboardEditor)->numberLabel()->text(), "#1");
        QVERIFY(f.editor(Mode::clipboardEditor)->notice()->isHidden());
        QCOMPARE(f.textEdit(Mode::clipboardEditor)->toPlainText(), "three");
        f.model().openUpdatedResultEditor();
        QCOMPARE(column->currentWidget(), f.editor(Mode::updatedResult));
        // The result belongs to no history row, so its number label is hidden instead of showing
        // an old number.
        QVERIFY(f.editor(Mode::updatedResult)->numberLabel()->isHidden());
        f.model().closeSidePanel();
        QCOMPARE(column->currentWidget(), column->originalUpdatedView()->parentWidget());
    }

    void theFormattingNoticeShowsWithItsToolTip()
    {
        DetailFixture f;
        // The entry carries HTML beside its plain text, which gives it formatting that an edit
        // would lose.
        f.clipboard().addOrBump(ClipboardItem("rich", *ClipboardRichText::create(std::nullopt, std::nullopt, QByteArrayLiteral("<b>rich</b>"))),
                                std::nullopt, false, false);
        // The new entry was added behind the three texts, so it is row 3.
        f.model().openClipboardEditor(3);
        QVERIFY(f.editor(Mode::clipboardEditor)->notice()->isHidden());
        // The setting changes while the editor is open. The notice has to follow at once, without
        // the entry being opened again.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        QVERIFY(!f.editor(Mode::clipboardEditor)->notice()->isHidden());
        QCOMPARE(f.editor(Mode::clipboardEditor)->notice()->toolTip(), "Saving edits will keep the text but remove formatting.");
    }

    void saveIsInertWhileTheDraftCannotBeSaved()
    {
        DetailFixture f;
        QSignalSpy prompt(&f.model().panelFocus(), &PanelFocus::promptInputRequested);
        f.open(Mode::clipboardEditor, 0);
        // A draft of blanks only cannot be saved, although it differs from the stored "one".
        f.model().sideEditors().setClipboardEditorDraftText("  ");
        SidePanelEditor* panel = f.editor(Mode::clipboardEditor);
        QVERIFY(!panel->saveButton()->isEnabled());

        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        f.key(Qt::Key_Return, Qt::ControlModifier);
        // The keypad's Enter comes as Key_Enter with the keypad modifier, not as Key_Return, so
        // the shortcut has to be tried in both forms.
        f.key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::clipboardEditor);
        // The prompt is asked for only when a panel closes. A save that does nothing must not take
        // the focus out of the editor.
        QCOMPARE(prompt.count(), 0);

        // Revert stays usable with a draft that cannot be saved; it drops the draft and leaves the
        // stored texts alone.
        QTest::mouseClick(panel->revertButton(), Qt::LeftButton);
        QCOMPARE(f.model().sideEditors().mode(), Mode::clipboardEditor); // on the next turn
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.historyTexts(), QStringList({ "one", "two", "three" }));
        QCOMPARE(prompt.count(), 1);
    }

    void saveCommitsOrMergesThenAsksForThePrompt_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("edited") << "one!" << QStringList({ "one!", "two", "three" });
        // Row 0 is edited from "one" to "two", which row 1 already holds. The two become one
        // entry, and it moves to the newest place: "one" is gone, "three" comes first and "two"
        // last.
        QTest::newRow("equal to another entry") << "two" << QStringList({ "three", "two" });
    }
    void saveCommitsOrMergesThenAsksForThePrompt()
    {
        QFETCH(QString, draft);
        QFETCH(QStringList, history);
        DetailFixture f;
        QSignalSpy prompt(&f.model().panelFocus(), &PanelFocus::promptInputRequested);
        f.open(Mode::clipboardEditor, 0);
        f.model().sideEditors().setClipboardEditorDraftText(draft);

        f.key(Qt::Key_Return, Qt::ControlModifier);
        // The shortcut only schedules the save, so the editor is still open until drain() runs.
        QCOMPARE(f.model().sideEditors().mode(), Mode::clipboardEditor);
        f.drain();

        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.historyTexts(), history);
        QCOMPARE(prompt.count(), 1);
    }

    void aDragFromTheButtonRowRunsNoButton()
    {
        // Installed before the fixture builds its view, so the view is created with this window
        // system already in place.
        Platform::setWindowSystem(std::make_unique<InMemoryWindowSystem>());
        DetailFixture f;
        f.open(Mode::note, 0);
        SidePanelEditor* panel = f.editor(Mode::note);
        SidePanelButton* revert = panel->revertButton();
        const QPointF start = revert->mapToGlobal(QPointF(revert->rect().center()));
        // Positions are given in global coordinates because the button travels with the window
        // during the drag. The local position is worked out afresh for each event; one computed
        // beforehand would be off by 20 px after the move. A move event names no button of its
        // own, and the release reports none as still held.
        const auto send = [revert](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, revert->mapFromGlobal(global), global,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(revert, &event);
        };
        const QPoint origin = f.view->pos();

        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(20, 0), Qt::LeftButton);
        QVERIFY(panel->isDragging());
        send(QEvent::MouseButtonRelease, start + QPointF(20, 0), Qt::NoButton);
        f.drain();

        // The window moved by exactly the pointer's 20 px, and the note is still open: the release
        // that ends a drag must not count as a click on Revert.
        QCOMPARE(f.view->pos(), origin + QPoint(20, 0));
        QCOMPARE(f.model().sideEditors().mode(), Mode::note);
        QVERIFY(!panel->isDragging());
        // A plain click afterwards does revert, which shows that the drag left no state behind
        // that would swallow later clicks.
        QTest::mouseClick(revert, Qt::LeftButton);
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
    }

    void escapeWithoutChangesReverts()
    {
        DetailFixture f;
        f.open(Mode::note, 1);
        // With an untouched draft there is nothing to lose, so Escape closes the editor without
        // raising the question.
        f.key(Qt::Key_Escape);
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QVERIFY(!f.model().showTextSideEditorEscapeConfirmation());
    }

    void saveChangesKeys()
    {
        DetailFixture f;
        f.open(Mode::clipboardEditor, 0);
        // A single blank differs from "one", so Escape has to ask, but it cannot be saved. That
        // gives the question with its Save button disabled.
        f.model().sideEditors().setClipboardEditorDraftText(" ");
        f.key(Qt::Key_Escape);
        f.drain();
        QVERIFY(f.model().showTextSideEditorEscapeConfirmation());
        QCOMPARE(f.dialogs->requests().size(), std::size_t(1));
        const DialogRequest& question = f.dialogs->requests().front();
        QCOMPARE(question.message, "Save Changes?");
        QCOMPARE(question.informativeText, "Save your changes before closing this panel, or revert to discard them.");
        QCOMPARE(question.buttons.size(), std::size_t(2));
        QCOMPARE(question.buttons[0].title, QString::fromUtf8("Save  \u21A9"));
        QVERIFY(!question.buttons[0].enabled);
        QCOMPARE(question.buttons[1].title, "Revert  Esc");
        QCOMPARE(question.buttons[1].role, DialogRequest::ButtonRole::destructive);

        // Return with nothing to save is swallowed and does nothing; an arrow passes on.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
        // Called directly because the return value tells whether the key was swallowed. The key
        // presses below take the way through the window; if one passed on, it would add a line
        // break to the draft.
        QVERIFY(f.view->handleSaveChangesConfirmationKey(&enter));
        f.key(Qt::Key_Return);
        f.key(Qt::Key_Enter, Qt::KeypadModifier);
        f.drain();
        QVERIFY(f.model().showTextSideEditorEscapeConfirmation());
        QCOMPARE(f.model().sideEditors().clipboardEditorDraftText(), " ");
        // Left reaches the text and puts the cursor before the blank, so the letter typed next
        // gives "x ". Editing goes on while the question is up.
        f.key(Qt::Key_Left);
        f.key(Qt::Key_X);
        QCOMPARE(f.model().sideEditors().clipboardEditorDraftText(), "x ");

        // The second Escape answers the question with Revert. The draft is "x " by now and no
        // longer blank, yet the history keeps its three texts.
        f.key(Qt::Key_Escape);
        f.drain();
        QVERIFY(!f.model().showTextSideEditorEscapeConfirmation());
        QVERIFY(!f.dialogs->hasPresented());
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.historyTexts(), QStringList({ "one", "two", "three" }));
        // The filter is gone with the question.
        f.key(Qt::Key_Return);
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
    }

    void returnSavesWhileTheQuestionIsUp()
    {
        DetailFixture f;
        f.open(Mode::clipboardEditor, 0);
        f.model().sideEditors().setClipboardEditorDraftText("one, edited");
        f.key(Qt::Key_Escape);
        f.drain();
        QVERIFY(f.model().showTextSideEditorEscapeConfirmation());

        // Return without Ctrl saves here because the question is up and the draft can be saved.
        // The edited text stays in row 0.
        f.key(Qt::Key_Return);
        f.drain();

        QVERIFY(!f.model().showTextSideEditorEscapeConfirmation());
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.historyTexts().front(), "one, edited");
    }

    void theQuestionsButtonsAnswerIt_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("entry");
        // The number is the button's place in the request: 0 for Save, 1 for Revert.
        QTest::newRow("Save") << 0 << "one, edited";
        QTest::newRow("Revert") << 1 << "one";
    }
    void theQuestionsButtonsAnswerIt()
    {
        QFETCH(int, button);
        QFETCH(QString, entry);
        DetailFixture f;
        QSignalSpy prompt(&f.model().panelFocus(), &PanelFocus::promptInputRequested);
        f.open(Mode::clipboardEditor, 0);
        f.model().sideEditors().setClipboardEditorDraftText("one, edited");
        f.key(Qt::Key_Escape);
        f.drain();
        QVERIFY(f.dialogs->requests().front().buttons[0].enabled);

        f.dialogs->answerPresented({ button, false });
        f.drain();

        QVERIFY(!f.model().showTextSideEditorEscapeConfirmation());
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.historyTexts().front(), entry);
        // Either answer closes the panel and asks for the prompt once, not once for the question
        // and again for the editor.
        QCOMPARE(prompt.count(), 1);
    }

    void aPresentedQuestionIsTakenDownWithoutAnAnswer()
    {
        QWidget panel;
        panel.show();
        // This test needs the presenter that shows a MessageDialog, since it checks the dialog's
        // own lifetime.
        WidgetDialogPresenter presenter(&panel);
        DialogRequest request;
        request.message = "Save Changes?";
        // The third value is whether the button is enabled. Revert leaves it out and comes out
        // enabled.
        request.buttons = { { "Save", DialogRequest::ButtonRole::defaultAction, false },
                            { "Revert", DialogRequest::ButtonRole::destructive } };
        int answers = 0;
        const auto ticket = presenter.present(request, [&answers](const DialogAnswer&) { ++answers; });
        const QPointer<MessageDialog> dialog = panel.findChild<MessageDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!dialog->buttons()[0]->isEnabled());
        QVERIFY(dialog->buttons()[1]->isEnabled());

        presenter.dismiss(ticket);

        // The QPointer turns null when the dialog is destroyed. The check is repeated while events
        // run, as the deletion need not happen inside dismiss().
        QTRY_VERIFY(!dialog);
        QCOMPARE(answers, 0);
        // A ticket whose dialog is already gone may be dismissed again without effect.
        presenter.dismiss(ticket);
    }

    void twoNoteRequestsFocusTheEditorTwice()
    {
        DetailFixture f;
        f.model().openNoteEditor(0);
        f.model().panelFocus().focus(PanelFocus::Target::noteInput);
        f.drain();
        QVERIFY(f.textEdit(Mode::note)->hasFocus());
        const int first = f.view->state().noteFocusRequestID;

        // Takes the focus out of the editor, so that the next request has something to do and the
        // last check cannot pass on the old focus.
        f.view->setFocus();
        QVERIFY(!f.textEdit(Mode::note)->hasFocus());
        f.model().panelFocus().focus(PanelFocus::Target::noteInput);
        f.drain();

        // One further request raises the id by 2 by the time drain() is done, so a change of the
        // id does not stand for one request.
        QCOMPARE(f.view->state().noteFocusRequestID, first + 2);
        QVERIFY(f.textEdit(Mode::note)->hasFocus());
    }

    void typingIntoTheHiddenSearchShowsItWithTheText()
    {
        DetailFixture f;
        // Setting the query leaves the search field hidden; only typing brings it up.
        f.model().historySearch().setQuery("ab");
        QVERIFY(!f.view->state().showHistorySearchInput);
        f.view->typeIntoHistorySearch("c");
        QVERIFY(f.view->state().showHistorySearchInput);
        QVERIFY(f.view->state().isHistorySearchInputFocused);
        QVERIFY(f.view->state().isHistoryFocused);
        // The typed text is added to the hidden query instead of replacing it: "ab" and "c" give
        // "abc".
        QCOMPARE(f.model().historySearch().query(), "abc");
    }

    void finishingInTheDetailModeStillAsksForThePrompt()
    {
        DetailFixture f;
        QSignalSpy prompt(&f.model().panelFocus(), &PanelFocus::promptInputRequested);
        int actions = 0;
        const auto count = [&actions] { ++actions; };
        // All three actions share one counter, so a call to whichever of them would show. With no
        // editor open none may run, but the prompt is still asked for.
        f.view->finishSidePanel(count, count, count);
        QCOMPARE(actions, 0);
        QCOMPARE(prompt.count(), 1);
    }

    void theNoteButtonSavesTheOpenNote()
    {
        DetailFixture f;
        f.model().selectClipboardItem(1, false, false, false);
        f.drain();
        f.view->noteOriginalAction();
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::note);
        f.model().sideEditors().setNoteDraftText("remember");
        // The same action that opened the note now saves and closes it, because the note editor is
        // open. The text goes to row 1, the row selected above.
        f.view->noteOriginalAction();
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::detail);
        QCOMPARE(f.clipboard().historyNotes()[1], "remember");
    }

    void theCopiedToast()
    {
        DetailFixture f;
        CopiedToastOverlay* toast = f.view->copiedToast();
        QVERIFY(!toast->isPresented());

        f.view->showCopiedToast();
        QVERIFY(toast->isPresented());
        QVERIFY(toast->isVisible());
        f.scheduler().advance(1500ms);
        // Showing the toast while it is up does not extend its time: 1500 + 499 = 1999 ms after
        // the first call it is still there, and 1 ms later it is gone. A restarted timer would
        // have kept it until 3500 ms.
        f.view->showCopiedToast();
        f.scheduler().advance(499ms);
        QVERIFY(f.view->state().isCopiedToastVisible);
        f.scheduler().advance(1ms);
        QVERIFY(!f.view->state().isCopiedToastVisible);
        QVERIFY(!toast->isPresented());

        // Shown again, it stays a fresh 2 s; clicks reach what lies beneath.
        f.view->showCopiedToast();
        const QPoint inside = toast->mapTo(f.view.get(), toast->capsuleRect().center());
        // childAt() passes over widgets that let the mouse through, so at a point inside the
        // capsule it must find something other than the toast. The point is mapped first because
        // childAt() takes the view's coordinates.
        QVERIFY(f.view->childAt(inside) != toast);
        f.scheduler().advance(1999ms);
        QVERIFY(toast->isPresented());
        f.scheduler().advance(1ms);
        QVERIFY(!toast->isPresented());
    }

    void theDetailPageShowsTheGrabAndItsResult()
    {
        DetailFixture f;
        f.model().applyGrabbedText("grabbed text", std::nullopt);
        f.model().requests().setUpdatedContent("fixed text");
        const OriginalUpdatedView::Configuration& shown = f.view->detailColumn()->originalUpdatedView()->configuration();
        QCOMPARE(shown.originalText, "grabbed text");
        QCOMPARE(shown.updatedText, "fixed text");
        QVERIFY(shown.isEditUpdatedEnabled);

        // Runs the callback that the column handed to the view, without going through a control.
        // The editor it opens must start with the result's text.
        shown.onEditUpdated();
        f.drain();
        QCOMPARE(f.model().sideEditors().mode(), Mode::updatedResult);
        QCOMPARE(f.textEdit(Mode::updatedResult)->toPlainText(), "fixed text");
    }

    void anEditKeepsWhatTheUserDidNotTouch_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("note") << Mode::note;
        QTest::newRow("entry") << Mode::clipboardEditor;
        QTest::newRow("result") << Mode::updatedResult;
    }
    void anEditKeepsWhatTheUserDidNotTouch()
    {
        QFETCH(Mode, mode);
        // Holds what a text widget changes when its text is read back: different line ends, a
        // no-break space and the Unicode line and paragraph separators, with two trailing blanks
        // besides. A draft simply copied from toPlainText() would lose some of them.
        const QString text = QStringLiteral("first\r\nsecond\u00A0word\u2028third\rfourth\u2029fifth  ");
        DetailFixture f;
        // The same text goes in as the note of row 0, as its entry and as the result, so each mode
        // opens on it. The first two are written to the clipboard directly, hence the refresh
        // before an editor opens.
        f.clipboard().setNote(text, 0);
        f.clipboard().updateItemText(0, text);
        f.model().refreshHistorySnapshots(false);
        f.model().applyGrabbedText("grab", std::nullopt);
        f.model().requests().setUpdatedContent(text);
        if (mode == Mode::note)
            f.model().openNoteEditor(0);
        else if (mode == Mode::clipboardEditor)
            f.model().openClipboardEditor(0);
        else
            f.model().openUpdatedResultEditor();
        f.drain();

        // Unedited, the draft is the text byte for byte.
        const auto draft = [&] {
            return mode == Mode::note ? f.model().sideEditors().noteDraftText()
                : mode == Mode::clipboardEditor ? f.model().sideEditors().clipboardEditorDraftText()
                                                : f.model().sideEditors().updatedResultDraftText();
        };
        QCOMPARE(draft().toUtf8(), text.toUtf8());

        // One word replaced where the user selects it.
        QPlainTextEdit* edit = f.textEdit(mode);
        // find() returns a cursor with the word selected, so the typed characters replace it as
        // they would for a user.
        edit->setTextCursor(edit->document()->find("third"));
        QTest::keyClicks(edit, "3rd");

        // Only "third" may differ. The separators on both sides of it and everything further away
        // must come through the edit unchanged.
        QCOMPARE(draft().toUtf8(), QString(text).replace("third", "3rd").toUtf8());
    }
};

QTEST_MAIN(tst_DetailColumn)
#include "tst_DetailColumn.moc"
