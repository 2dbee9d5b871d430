/*
 * Checks what the icons of a history row do: delete, star, note and source, and the questions they
 * raise. Most tests build a RowActionsFixture, which joins a workflow fixture, a view and a
 * scripted presenter, then call the view's row actions directly instead of clicking. Answers are
 * queued on the presenter before the action that asks. Results are read from the history texts,
 * the recorded requests, the view state and the stored settings, with time moved by hand where a
 * deadline matters.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Views/Components/MessageDialog.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/HistoryRowActions.h"
#include "Views/Main/RowActionDialogs.h"
#include "Workflow/ContentViewModel.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace std::chrono_literals;
using Role = DialogRequest::ButtonRole;

namespace {

// A history view with scripted questions and its row actions.
struct RowActionsFixture {
    // The order of these members matters: the model is made from the fixture and the view from the
    // model, so each must be initialised before the next.
    WorkflowFixture f;
    ContentViewModel& model = f.makeViewModel();
    ContentView view { ContentViewMode::historyOnly, model };
    // Does not own the presenter; the view does. It stays valid only as long as the view keeps
    // this presenter.
    ScriptedDialogPresenter* presenter = nullptr;

    RowActionsFixture()
    {
        auto scripted = std::make_unique<ScriptedDialogPresenter>();
        // The plain pointer has to be taken before the move, after which the unique pointer is
        // empty.
        presenter = scripted.get();
        view.setDialogPresenter(std::move(scripted));
    }
    HistoryRowActions& actions() { return view.rowActions(); }
    void advance(std::chrono::milliseconds by)
    {
        // The clock moves before the scheduler, so a timer that fires during the advance already
        // sees the new time. Deadlines are read from the clock and timers run on the scheduler, so
        // a test needs both to move together.
        f.clock().advance(by);
        f.scheduler().advance(by);
    }
    // Entries "t0" … "t<count-1>", the given ones with notes.
    void addEntries(int count, std::initializer_list<int> noted)
    {
        f.addNumberedTexts(count);
        // Notes are attached by index, so this can only follow the adding of the entries.
        for (int index : noted)
            f.clipboard().setNote(QStringLiteral("note"), index);
        f.settle();
    }
    // The time until which the question is left out, as kept in the shared settings; 0.0 means
    // that none is stored.
    double suppressedUntil() const
    {
        return AppSettingsStore::shared().notedClipboardDeleteConfirmationSuppressedUntil();
    }
};

} // namespace

class tst_HistoryRowActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notedDeleteQuestion_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::newRow("one") << 1 << "Delete clipboard item with note?"
                             << "This item has a note. Deleting it will also delete the note.";
        // The count appears in the text only in the plural form; a single item gets its own
        // wording.
        QTest::newRow("three") << 3 << "Delete clipboard items with notes?"
                               << "3 selected items have notes. Deleting them will also delete their notes.";
    }

    void notedDeleteQuestion()
    {
        QFETCH(int, count);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        const DialogRequest request = RowActionDialogs::notedDelete(count);
        QCOMPARE(request.style, DialogRequest::Style::warning);
        QCOMPARE(request.message, message);
        QCOMPARE(request.informativeText, informative);
        QCOMPARE(request.checkbox->title, "Remember this action for 15 minutes");
        QVERIFY(request.checkbox->checked);
        // The position of a button is what a scripted answer refers to: 0 is Delete and 1 is
        // Cancel. Changing the order would change the meaning of the answers in the tests below.
        QCOMPARE(request.buttons.size(), std::size_t(2));
        QCOMPARE(request.buttons[0].title, "Delete");
        QCOMPARE(request.buttons[0].role, Role::destructive);
        QCOMPARE(request.buttons[1].title, "Cancel");
        QCOMPARE(request.buttons[1].role, Role::cancel);
    }

    // Delete with the box on: not asked again before 900 s have passed, asked from then on.
    void rememberedAnswerLasts900Seconds()
    {
        RowActionsFixture r;
        // Entries 1 to 4 have notes. They are deleted from the highest index down, so the indexes
        // of those still to come do not shift.
        r.addEntries(6, { 1, 2, 3, 4 });
        // Presses button 0, Delete, and leaves the box on.
        r.presenter->scriptAnswer({ 0, true });
        r.actions().deleteRowItem(4, false);
        QCOMPARE(r.presenter->requests().size(), std::size_t(1));
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t1", "t2", "t3", "t5" }));

        // One second before the end of the 900, so the noted entry goes without a question and the
        // request count stays at 1.
        r.advance(899s);
        r.actions().deleteRowItem(3, false);
        QCOMPARE(r.presenter->requests().size(), std::size_t(1));
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t1", "t2", "t5" }));

        // 899 s + 1 s reaches the limit exactly, and at the limit the question is already back.
        r.advance(1s);
        r.presenter->scriptAnswer({ 0, false });
        r.actions().deleteRowItem(2, false);
        QCOMPARE(r.presenter->requests().size(), std::size_t(2));
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t1", "t5" }));
        // The box off stored nothing: the next one is asked again.
        r.actions().deleteRowItem(1, false);
        // Only the question is checked here; no answer was scripted for it, and the history is not
        // looked at again.
        QCOMPARE(r.presenter->requests().size(), std::size_t(3));
    }

    void boxOffKeepsAnEarlierStamp()
    {
        RowActionsFixture r;
        r.addEntries(3, { 0, 1 });
        // A stamp that already lies in the past of the fixture's clock, so it does not hold back
        // the question.
        AppSettingsStore::shared().setNotedClipboardDeleteConfirmationSuppressedUntil(12.5);
        r.presenter->scriptAnswer({ 0, false });
        r.actions().deleteRowItem(1, false);
        QCOMPARE(r.presenter->requests().size(), std::size_t(1));
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t2" }));
        QCOMPARE(r.suppressedUntil(), 0.0); // the expired stamp was reset when read, not by the answer
    }

    void cancelDeletesAndStoresNothing()
    {
        RowActionsFixture r;
        r.addEntries(3, { 1 });
        // Cancel with the box still on: the box counts only together with Delete, so no stamp may
        // be stored.
        r.presenter->scriptAnswer({ 1, true });
        r.actions().deleteRowItem(1, false);
        QCOMPARE(r.presenter->requests().size(), std::size_t(1));
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t1", "t2" }));
        QCOMPARE(r.suppressedUntil(), 0.0);
    }

    void withoutNotesNobodyIsAsked()
    {
        RowActionsFixture r;
        r.addEntries(3, {});
        r.actions().deleteRowItem(1, false);
        // No answer is scripted either, since an entry without a note is deleted straight away.
        QVERIFY(r.presenter->requests().empty());
        QCOMPARE(r.f.historyTexts(), QStringList({ "t0", "t2" }));
    }

    void rowDeleteInsideOrOutsideTheSelection_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        // The selection is 1 and 3. Deleting row 3 takes both, while deleting row 2, which is not
        // selected, takes only itself and leaves the selected entries in the history.
        QTest::newRow("inside: the whole selection") << 3 << QStringList({ "t0", "t2", "t4" });
        QTest::newRow("outside: that row") << 2 << QStringList({ "t0", "t1", "t3", "t4" });
    }

    void rowDeleteInsideOrOutsideTheSelection()
    {
        QFETCH(int, row);
        QFETCH(QStringList, left);
        RowActionsFixture r;
        r.addEntries(5, {});
        r.model.setSelectedClipboardIndicesInOrder({ 1, 3 });
        r.actions().deleteRowItem(row, false);
        QCOMPARE(r.f.historyTexts(), left);
    }

    void sourceDetails()
    {
        // A null context is a valid input and stands for an entry without a recorded source; the
        // dialog then says so.
        const DialogRequest none = RowActionDialogs::sourceInfo(nullptr);
        QCOMPARE(none.message, "Clipboard Source");
        QCOMPARE(none.informativeText, "No source details are available for this item.");
        QCOMPARE(none.accessoryText, std::optional<QString>("No source details are available for this item."));
        QCOMPARE(none.icon, std::nullopt);
        QCOMPARE(none.buttons.size(), std::size_t(1));
        QCOMPARE(none.buttons[0].title, "OK");

        ClipboardSourceContext context;
        context.appName = "Editor";
        // Window titles come from other programs and may contain markup, which has to appear as
        // typed.
        context.windowTitle = "<b>x</b>";
        const DialogRequest request = RowActionDialogs::sourceInfo(&context);
        QCOMPARE(request.message, "Copied from Editor");
        QCOMPARE(request.informativeText, "Source details for this clipboard item.");
        QVERIFY(request.accessoryText->contains("<b>x</b>"));
        const auto dialog = WidgetDialogPresenter::build(request, nullptr);
        // Had the view read the title as rich text, the tags would be gone from its plain text, so
        // finding them shows that they were kept literally.
        QVERIFY(dialog->accessoryView()->toPlainText().contains("<b>x</b>"));
        QCOMPARE(dialog->accessoryView()->size(), QSize(480, 180));
    }

    // Also uses a null context, to show that the dialog opens even when there is nothing to tell.
    void sourceButtonOpensTheDetails()
    {
        RowActionsFixture r;
        r.actions().showSourceContext(nullptr);
        QCOMPARE(r.presenter->requests().size(), std::size_t(1));
        QCOMPARE(r.presenter->requests()[0].message, "Clipboard Source");
    }

    // A starred row's delete shows the bubble for 2 s; a second press restarts the 2 s; any other
    // row action hides it at once.
    void starredDeleteShowsTheBubble()
    {
        RowActionsFixture r;
        r.addEntries(3, { 1 });
        r.f.clipboard().setPinned(true, { 1 });
        // The second argument says whether the row is starred; a starred row is kept and gets the
        // bubble.
        r.actions().deleteRowItem(1, true);
        // Entry 1 also has a note, but the star comes first, so the question about the note is not
        // asked.
        QVERIFY(r.presenter->requests().empty());
        QCOMPARE(r.f.historyTexts().size(), 3);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::optional(1));
        // Nothing was deleted, so no index is remembered that could hold back a double click.
        QCOMPARE(r.view.state().lastDeletedIndex, std::nullopt);

        r.advance(1500ms);
        r.actions().deleteRowItem(1, true);
        // The second press came at 1500 ms, so the bubble lasts until 3500. This is 3499, long
        // past the 2000 at which the first press alone would have ended it.
        r.advance(1999ms);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::optional(1));
        r.advance(1ms);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::nullopt);

        r.actions().deleteRowItem(1, true);
        // Starring another row hides the bubble without any time passing, and so does the delete
        // of another row below.
        r.actions().toggleStar(2, false);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::nullopt);
        r.actions().deleteRowItem(1, true);
        r.actions().deleteRowItem(0, false);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::nullopt);
        // The cancelled timer changes nothing later.
        r.actions().deleteRowItem(1, true);
        r.advance(1s);
        // The reset comes 1 s into a running bubble and has to stop its timer as well as hide it.
        r.actions().resetForFreshShow();
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::nullopt);
        r.actions().deleteRowItem(1, true);
        // Now 2 s after the press before the reset. If its timer were still running it would hide
        // the new bubble here, halfway through its own 2 s.
        r.advance(1s);
        QCOMPARE(r.view.state().pinnedDeleteTooltipIndex, std::optional(1));
    }

    // Every button keeps the row from taking a double click for 0.45 s; a delete of an unstarred
    // row is remembered for the row's next double click.
    void buttonsHoldTheDoubleClick()
    {
        RowActionsFixture r;
        r.addEntries(4, {});
        // The deadlines below are worked out from this moment, so they stay exact whatever time
        // the clock starts at.
        const TimePoint start = Platform::clock().now();
        r.actions().press(2, HistoryRowButton::star);
        QCOMPARE(r.view.state().suppressClipboardItemDoubleClickUntil, start + 450ms);
        r.advance(1s);
        r.actions().press(3, HistoryRowButton::remove);
        // Pressed 1000 ms after the start, so the hold ends at 1000 + 450; the new press replaces
        // the earlier deadline.
        QCOMPARE(r.view.state().suppressClipboardItemDoubleClickUntil, start + 1450ms);
        QCOMPARE(r.view.state().lastDeletedIndex, std::optional(3));
        r.actions().resetForFreshShow();
        QCOMPARE(r.view.state().lastDeletedIndex, std::nullopt);
        // The earliest possible time means that no hold is in force, as any clock reading lies
        // after it.
        QCOMPARE(r.view.state().suppressClipboardItemDoubleClickUntil, TimePoint::min());
    }

    // The note button opens the row's note editor on the next turn, then asks for its focus.
    void noteButtonOpensTheNoteEditor()
    {
        RowActionsFixture r;
        r.addEntries(3, {});
        r.actions().press(1, HistoryRowButton::note);
        // Still the old mode straight after the press, which shows that the editor does not open
        // inside the click.
        QCOMPARE(r.model.sideEditors().mode(), ContentViewModel::SidePanelMode::detail);
        r.f.settle();
        QCOMPARE(r.model.sideEditors().mode(), ContentViewModel::SidePanelMode::note);
        QCOMPARE(r.model.sideEditors().noteDraftIndex(), std::optional(1));
    }

    void starButtonStarsTheSelection()
    {
        RowActionsFixture r;
        r.addEntries(5, {});
        // Row 3 is part of this selection, so its star applies to 0, 3 and 4. Row 1 is outside it,
        // and its star changes that row alone.
        r.model.setSelectedClipboardIndicesInOrder({ 0, 3, 4 });
        r.actions().toggleStar(3, false);
        QCOMPARE(r.f.clipboard().historyPinnedStates(), std::vector<bool>({ true, false, false, true, true }));
        r.actions().toggleStar(1, false);
        QCOMPARE(r.f.clipboard().historyPinnedStates(), std::vector<bool>({ true, true, false, true, true }));
    }

    // The open editor's button saves it; another row's opens that row's editor on the next turn,
    // then asks for the focus.
    void editorButtons()
    {
        RowActionsFixture r;
        r.addEntries(3, {});
        int commits = 0;
        std::vector<int> opened;
        QStringList posted;
        // Replaces the saving of the side panel by a counter, so the test sees the call without a
        // real editor.
        r.actions().setCommitSidePanel([&] { ++commits; });
        // Serves as the context of the connection below. Declared after the list it writes to, it
        // is destroyed first, and the connection ends with it.
        QObject observer;
        QObject::connect(&r.model.panelFocus(), &PanelFocus::noteInputRequested, &observer,
                         [&](const SideEditorFocusRequest&) { posted << "note input"; });

        // True means that the row's own editor is the open one: the press commits it, and neither
        // opens an editor nor asks for focus.
        r.actions().runRowEditorAction(true, 1, [&](int index) { opened.push_back(index); },
                                       PanelFocus::Target::noteInput);
        r.f.settle();
        QCOMPARE(commits, 1);
        QVERIFY(opened.empty());
        QVERIFY(posted.isEmpty());

        r.actions().runRowEditorAction(false, 2, [&](int index) { opened.push_back(index); },
                                       PanelFocus::Target::noteInput);
        // The opening is put off to the next turn, so the callback has not run yet; it gets the
        // row's index once settled.
        QVERIFY(opened.empty());
        r.f.settle();
        QCOMPARE(opened, std::vector<int>({ 2 }));
        QCOMPARE(posted, QStringList({ "note input" }));
        // Still 1 from the first press: opening another row's editor this way does not run the
        // commit callback.
        QCOMPARE(commits, 1);
    }
};

// Gives this test its own main function with a Qt application, which the widgets need before any
// of them is created.
QTEST_MAIN(tst_HistoryRowActions)
#include "tst_HistoryRowActions.moc"
