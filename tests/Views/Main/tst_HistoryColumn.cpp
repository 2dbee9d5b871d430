/*
 * Checks the history column of the content view by driving a shown window with mouse clicks, key
 * presses, model calls and a hand-advanced clock and scheduler. Each test builds its own
 * WorkflowFixture, and the tests wrap it in a Panel, which makes the view model and the view.
 * After an action a test usually calls settle so that queued work runs, and advances the scheduler
 * where a search or a scroll is delayed; only then does it read the rows, the selection, the view
 * state or the scroll bar. History indexes count up from the oldest entry while list rows begin
 * with the newest, so Panel translates between the two.
 */
#include "ScaledApplicationFont.h"
#include "FocusRequestLog.h"
#include "WorkflowFixture.h"

#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Views/Components/HistorySearchTextField.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewLayout.h"
#include "Views/Main/HistoryColumn.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Views/Main/HistoryHeader.h"
#include "Views/Main/HistoryListModel.h"
#include "Views/Main/HistoryListView.h"
#include "Views/Main/HistoryRowDelegate.h"
#include "Workflow/ContentViewModel.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

// Makes the enum usable inside a QVariant, which the test data column and the arguments recorded
// by QSignalSpy both need.
Q_DECLARE_METATYPE(HistoryRowButton)

namespace {

// A history panel's view over the fixture's history, shown at the panel's size.
struct Panel {
    // The fixture is held by reference, so a test must declare it before its Panel; it is then
    // destroyed after the view that uses it.
    explicit Panel(WorkflowFixture& fixture)
        : f(fixture)
        , model(fixture.makeViewModel())
        , view(ContentViewMode::historyOnly, model)
    {
        // The fixed height keeps the list shorter than a history of a hundred entries, which the
        // scrolling tests depend on.
        view.resize(280, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        settle();
    }
    // Runs work that was put off to a later turn. Call it after an action and before reading a
    // result that arrives that way.
    void settle() { f.settle(); }
    HistoryColumn& column() const { return *view.historyContent(); }
    HistoryListView& list() const { return *column().list(); }
    const std::vector<HistoryListModel::Row>& rows() const { return column().listModel()->rows(); }
    // Goes from history index to model row to rectangle. The result is in viewport coordinates and
    // depends on the scroll position, so ask again after scrolling rather than keeping an old one.
    QRect rowRect(int historyIndex) const
    {
        return list().visualRect(column().listModel()->index(column().listModel()->rowOfHistoryIndex(historyIndex)));
    }
    // A point on the row's preview, away from its icons.
    QPoint previewPoint(int historyIndex) const
    {
        const QRect row = rowRect(historyIndex);
        // Measured up from the row's bottom edge: past the bottom padding and two pixels more,
        // which lands inside the preview text.
        return { row.center().x(), row.bottom() - HistoryRowDelegate::bottomPadding - 2 };
    }
    QScrollBar& scrollBar() const { return *list().verticalScrollBar(); }

    WorkflowFixture& f;
    ContentViewModel& model;
    // Declared last because it is built from the model; members are initialised in the order of
    // their declaration.
    ContentView view;
};

// Leaves out the page bars, which are rows of the same model. A page with both bars and 200
// entries has 202 rows but counts 200.
int entryCount(const std::vector<HistoryListModel::Row>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.kind == HistoryListModel::Kind::entry; }));
}

} // namespace

// A slot with a matching _data slot runs once for each row of that data, with a new fixture each
// time.
class tst_HistoryColumn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Takes one panel through three states: no history, a filled history, and a search that finds
    // nothing.
    void emptyStates()
    {
        WorkflowFixture f;
        Panel panel(f);
        QVERIFY(panel.column().emptyState()->isVisible());
        QVERIFY(!panel.list().isVisible());
        // Collects the label texts in child order, so the comparison below also fixes that the
        // title comes before the hint.
        const QStringList texts = [&] {
            QStringList found;
            for (QLabel* label : panel.column().emptyState()->findChildren<QLabel*>())
                found << label->text();
            return found;
        }();
        QCOMPARE(texts, (QStringList { "Your clipboard history is empty",
                                       "Keep Quorvel running and copy text or images in any app. New clipboard items will "
                                       "appear here automatically." }));

        // The entry is added while the panel is open, so the column has to swap the empty state
        // for the list by itself.
        f.addTexts({ "apple" });
        panel.settle();
        QVERIFY(panel.list().isVisible());
        QVERIFY(!panel.column().emptyState()->isVisible());

        // The index must be ready before the query is set, or the search would have nothing to
        // answer from.
        QVERIFY(f.awaitSearchIndex());
        panel.model.historySearch().setQuery("zzz");
        // The search result is expected once 80 ms have passed on the scheduler; the test itself
        // does not wait that long.
        f.scheduler().advance(80ms);
        QVERIFY(panel.column().noMatchesLabel()->isVisible());
        QCOMPARE(panel.column().noMatchesLabel()->text(), QString("No matches"));
        // The history still has an entry, so a search without a match must not show the message
        // for an empty history.
        QVERIFY(!panel.column().emptyState()->isVisible());
    }

    void pageBarsAndNumbers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("topBar");
        QTest::addColumn<bool>("bottomBar");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("firstIndex");
        QTest::addColumn<int>("firstNumber");
        // A page holds 200 entries, newest first. With 250 entries page 0 shows indexes 249 to 50,
        // and page 1 starts at 249 - 200 = 49 with number 201 and has 50 left. With 450 entries
        // page 1 starts at 449 - 200 = 249, again as number 201.
        QTest::newRow("one page") << 150 << 0 << false << false << 150 << 149 << 1;
        QTest::newRow("first of two") << 250 << 0 << false << true << 200 << 249 << 1;
        QTest::newRow("last of two") << 250 << 1 << true << false << 50 << 49 << 201;
        QTest::newRow("middle of three") << 450 << 1 << true << true << 200 << 249 << 201;
    }
    void pageBarsAndNumbers()
    {
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(bool, topBar);
        QFETCH(bool, bottomBar);
        QFETCH(int, entries);
        QFETCH(int, firstIndex);
        QFETCH(int, firstNumber);
        WorkflowFixture f;
        f.addNumberedTexts(count);
        Panel panel(f);
        // Pages count from 0, so page 1 is the second one.
        panel.model.historySearch().setPage(page);
        panel.settle();

        const auto& rows = panel.rows();
        // Compared with a bool in both directions: a bar that is missing and a bar that should not
        // be there both fail.
        QCOMPARE(rows.front().kind == HistoryListModel::Kind::previousPageBar, topBar);
        QCOMPARE(rows.back().kind == HistoryListModel::Kind::nextPageBar, bottomBar);
        QCOMPARE(entryCount(rows), entries);
        // Row 0 is the "previous" bar when there is one, and the first entry then sits in row 1.
        const auto& first = rows[topBar ? 1 : 0];
        QCOMPARE(first.historyIndex, firstIndex);
        QCOMPARE(first.rowNumber, firstNumber);
    }

    // 450 entries make three pages, so page 0 has a bar at its bottom and page 1 has one at its
    // top. The clicks go to the painted buttons inside those bars, not to widgets.
    void nextLandsAtTheTopAndPreviousAtTheBottom()
    {
        WorkflowFixture f;
        f.addNumberedTexts(450);
        Panel panel(f);
        // The bar has to be inside the viewport before its rectangle is taken, or the click would
        // land outside the list.
        panel.list().scrollToBottom();
        const QRect bottom = panel.list().visualRect(panel.column().listModel()->index(int(panel.rows().size()) - 1));
        // The flag picks the button within the bar: true for next, false for previous.
        QTest::mouseClick(panel.list().viewport(), Qt::LeftButton, {}, HistoryRowDelegate::pageButtonRect(bottom, true).center());
        panel.settle();
        QCOMPARE(panel.model.historySearch().page(), 1);
        QCOMPARE(panel.scrollBar().value(), 0);

        // "Previous" in the top bar of page 1.
        const QRect top = panel.list().visualRect(panel.column().listModel()->index(0));
        QTest::mouseClick(panel.list().viewport(), Qt::LeftButton, {}, HistoryRowDelegate::pageButtonRect(top, false).center());
        panel.settle();
        QCOMPARE(panel.model.historySearch().page(), 0);
        // Without this check the next comparison would also pass for a list that cannot scroll,
        // where both values are 0.
        QVERIFY(panel.scrollBar().maximum() > 0);
        QCOMPARE(panel.scrollBar().value(), panel.scrollBar().maximum());
    }

    // The lists are in selection order, not sorted: a shift click on 2 from anchor 5 gives 5, 4,
    // 3, 2, walking from the anchor to the clicked row.
    void clickModifiers_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("plain") << QList<int> { 5 } << 5 << 3 << Qt::KeyboardModifiers() << QList<int> { 3 };
        // A plain click on the row that is already selected clears the selection instead of
        // keeping it.
        QTest::newRow("plain on the selected row") << QList<int> { 5 } << 5 << 5 << Qt::KeyboardModifiers() << QList<int> {};
        QTest::newRow("shift extends") << QList<int> { 5 } << 5 << 2 << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                       << QList<int> { 5, 4, 3, 2 };
        QTest::newRow("ctrl adds") << QList<int> { 5 } << 5 << 2 << Qt::KeyboardModifiers(Qt::ControlModifier)
                                   << QList<int> { 5, 2 };
        // The anchor is 2 and the clicked row is 5, so Ctrl takes out a selected row that is not
        // the anchor and leaves the other in place.
        QTest::newRow("ctrl removes") << QList<int> { 5, 2 } << 2 << 5 << Qt::KeyboardModifiers(Qt::ControlModifier)
                                      << QList<int> { 2 };
        QTest::newRow("ctrl+shift extends") << QList<int> { 5 } << 5 << 4
                                            << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)
                                            << QList<int> { 5, 4 };
    }
    void clickModifiers()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, anchor);
        QFETCH(int, clicked);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QList<int>, expected);
        WorkflowFixture f;
        f.addNumberedTexts(6);
        Panel panel(f);
        panel.model.setSelectedClipboardIndicesInOrder(std::vector<int>(selected.begin(), selected.end()));
        // The anchor is set separately so that each data row decides where a shift range starts,
        // whatever setting the selection did to it.
        panel.model.setSelectionAnchorIndex(anchor);
        panel.settle();

        // Clicks on the preview because a press on an icon is taken by that icon and does not
        // select the row.
        QTest::mouseClick(panel.list().viewport(), Qt::LeftButton, modifiers, panel.previewPoint(clicked));
        panel.settle();

        QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int>(expected.begin(), expected.end()));
    }

    void iconPressesAreOnlyReported_data()
    {
        QTest::addColumn<HistoryRowButton>("button");
        QTest::newRow("source") << HistoryRowButton::source;
        QTest::newRow("note") << HistoryRowButton::note;
        QTest::newRow("edit") << HistoryRowButton::edit;
        QTest::newRow("star") << HistoryRowButton::star;
        QTest::newRow("delete") << HistoryRowButton::remove;
    }
    // Selects row 2 and presses an icon of row 1, so a click that got through to the row would
    // show up as a changed selection.
    void iconPressesAreOnlyReported()
    {
        QFETCH(HistoryRowButton, button);
        WorkflowFixture f;
        f.addNumberedTexts(3);
        Panel panel(f);
        panel.model.setSelectedClipboardIndicesInOrder({ 2 });
        // Row actions can ask questions, and the source icon opens a dialog. The scripted
        // presenter answers in place of a real dialog, which would hold up the test.
        panel.view.setDialogPresenter(std::make_unique<ScriptedDialogPresenter>());
        QSignalSpy pressed(&panel.view, &ContentView::historyRowButtonPressed);

        QTest::mouseClick(panel.list().viewport(), Qt::LeftButton, {},
                          HistoryRowDelegate::buttonRect(panel.rowRect(1), button).center());
        panel.settle();

        QCOMPARE(pressed.count(), 1);
        // The signal carries the history index first and the button second.
        QCOMPARE(pressed.at(0).at(0).toInt(), 1);
        QCOMPARE(pressed.at(0).at(1).value<HistoryRowButton>(), button);
        // The click never reaches the row; what the buttons themselves do is the row actions' test.
        if (button == HistoryRowButton::source || button == HistoryRowButton::star)
            QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int> { 2 });
    }

    // A lastDeleted of -1 means that no deletion is remembered. The double click goes to row 1, so
    // a remembered deletion blocks it only when it names index 1.
    void doubleClickGuards_data()
    {
        QTest::addColumn<int>("suppressedForMs");
        QTest::addColumn<int>("lastDeleted");
        QTest::addColumn<bool>("pastes");
        QTest::newRow("plain") << 0 << -1 << true;
        QTest::newRow("just after a row button") << 450 << -1 << false;
        QTest::newRow("after the row's delete") << 0 << 1 << false;
        QTest::newRow("after another row's delete") << 0 << 0 << true;
    }
    void doubleClickGuards()
    {
        QFETCH(int, suppressedForMs);
        QFETCH(int, lastDeleted);
        QFETCH(bool, pastes);
        WorkflowFixture f;
        f.addTexts({ "zero", "one" });
        Panel panel(f);
        // Writes the two guards straight into the view state, as a row button would have left
        // them, without pressing one.
        panel.view.updateState([&](ContentViewState& state) {
            state.suppressClipboardItemDoubleClickUntil = f.clock().now() + std::chrono::milliseconds(suppressedForMs);
            if (lastDeleted >= 0)
                state.lastDeletedIndex = lastDeleted;
        });
        // Stops one millisecond short of the deadline: 450 gives 449, which is still held back.
        // For 0 the clock stays put and now equals the deadline, which must already let the double
        // click through.
        f.clock().advance(std::chrono::milliseconds(std::max(suppressedForMs - 1, 0)));

        // Calls the handler directly, so no single click comes first to select the row and hide
        // whether the paste did.
        panel.view.handleHistoryRowDoubleClick(1);

        // Pasting an entry selects it at once; the guard leaves the selection alone.
        QCOMPARE(panel.model.selectedClipboardIndicesInOrder() == std::vector<int> { 1 }, pastes);
        // The remembered deletion is used up by one double click, whether it blocked the paste or
        // named another row.
        QVERIFY(!panel.view.state().lastDeletedIndex);
    }

    // With a note editor open, a double click adds the entry's text to the draft at the caret
    // rather than pasting it.
    void aDoubleClickWithANoteOpenInsertsIntoItsDraft()
    {
        WorkflowFixture f;
        f.addTexts({ "zero", "one" });
        Panel panel(f);
        panel.model.openNoteEditor(0);
        panel.settle();
        panel.model.sideEditors().setNoteDraftText("ab");
        // A position and a length: the caret stands between "a" and "b" with nothing selected.
        panel.model.sideEditors().setSelectionRange({ 1, 0 });
        // Created after the editor has opened and settled, so the focus request made by the
        // opening is not in the log.
        FocusRequestLog requests(panel.model.panelFocus());

        panel.view.handleHistoryRowDoubleClick(1);
        panel.settle();

        QCOMPARE(panel.model.sideEditors().noteDraftText(), QString("aoneb"));
        QCOMPARE(requests.names, QStringList { "note input" });
        QVERIFY(!requests.editors.first().moveCursorToEnd);
        // The caret ends up behind the inserted text: position 1 plus the three letters of "one"
        // is 4. Moving it to the end would give 5.
        QCOMPARE(requests.editors.first().selection, std::optional(TextRange { 4, 0 }));
    }

    // Index 5 of 100 is close to the oldest entry and so far down the list, which makes the scroll
    // bar move by a visible amount.
    void aScrollRequestScrollsOncePerChange()
    {
        WorkflowFixture f;
        f.addNumberedTexts(100);
        Panel panel(f);
        panel.model.setScrollToClipboardIndex(5);
        // Read without settling: the list follows the request before the setter returns.
        const int scrolled = panel.scrollBar().value();
        QVERIFY(scrolled > 0);
        QVERIFY(panel.list().viewport()->rect().intersects(panel.rowRect(5)));

        // Stands for the user scrolling away. Asking for the same index again is no change, so the
        // list must stay where the user left it.
        panel.scrollBar().setValue(0);
        panel.model.setScrollToClipboardIndex(5);
        QCOMPARE(panel.scrollBar().value(), 0);
    }

    void windowDidShowResetsAndScrollsTheNewestToTheTop_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("wasAlreadyVisible");
        QTest::addColumn<bool>("keepsSelection");
        // The selection survives only when the window is pinned and was already on screen; in the
        // other cases the newest entry is selected.
        QTest::newRow("unpinned") << false << true << false;
        QTest::newRow("pinned, fresh") << true << false << false;
        QTest::newRow("pinned, already visible") << true << true << true;
    }
    void windowDidShowResetsAndScrollsTheNewestToTheTop()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, wasAlreadyVisible);
        QFETCH(bool, keepsSelection);
        WorkflowFixture f;
        // 300 entries leave indexes 99 to 0 for page 1, so entry 40 lies on the page that is
        // opened below.
        f.addNumberedTexts(300);
        Panel panel(f);
        if (pinned)
            panel.model.toggleWindowPinning();
        panel.model.historySearch().setPage(1);
        panel.model.selectClipboardItem(40, false, false, false);
        panel.view.updateState([](ContentViewState& state) { state.showHistorySearchInput = true; });
        panel.settle();
        // Starts from the far end of the list, so that the 0 expected at the end shows a real
        // scroll.
        panel.scrollBar().setValue(panel.scrollBar().maximum());

        // The signal comes from a shared object, so it reaches the panel without the real window
        // being hidden and shown.
        Q_EMIT PanelEvents::shared().windowDidShow(wasAlreadyVisible);
        panel.settle();

        QVERIFY(!panel.view.state().showHistorySearchInput);
        QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int> { keepsSelection ? 40 : 299 });
        // The page goes back to 0 even when the selection is kept, although entry 40 is then on
        // the other page.
        QCOMPARE(panel.model.historySearch().page(), 0);
        // The scroll to the top follows on a delay, so the scroll bar is read only after the
        // scheduler has moved on.
        f.scheduler().advance(50ms);
        QCOMPARE(panel.scrollBar().value(), 0);
    }

    // The search field is as tall as its font's line, at the usual font and a larger one, also
    // one set while the panel is open.
    void searchFieldFitsItsFont_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::newRow("usual font") << 1.0 << false;
        QTest::newRow("larger font") << 1.6 << false;
        QTest::newRow("larger font while open") << 1.6 << true;
    }

    void searchFieldFitsItsFont()
    {
        QFETCH(double, fontScale);
        QFETCH(bool, changedWhileOpen);
        // Optional so that the font can be set before or after the panel opens. Declared ahead of
        // the fixture and the panel, it is destroyed after both.
        std::optional<ScaledApplicationFont> font;
        if (!changedWhileOpen)
            font.emplace(fontScale);
        WorkflowFixture fixture;
        Panel panel(fixture);
        if (changedWhileOpen)
            font.emplace(fontScale);
        const HistorySearchTextField* field = panel.column().searchField();
        // Retries because a font change reaches the layout through the event loop, so the new
        // height may take a few turns.
        QTRY_VERIFY(field->height() >= field->fontMetrics().height());
    }

    // A row's number, date and size show whole beside its icons at larger fonts too; at the usual
    // font the column keeps its usual width.
    void detailLineFitsItsFont_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("usual font") << 1.0;
        QTest::newRow("a quarter larger") << 1.25;
        QTest::newRow("half as large again") << 1.5;
        QTest::newRow("twice") << 2.0;
        QTest::newRow("three times") << 3.0;
    }

    void detailLineFitsItsFont()
    {
        QFETCH(double, fontScale);
        // Must exist before the panel is built and the column width is asked for, since both
        // depend on the application font.
        const ScaledApplicationFont font(fontScale);
        WorkflowFixture f;
        // The oldest entry, a long text, gets a three-digit number.
        const QString longText(9876, QLatin1Char('w'));
        // Added first, so it is index 0. The 149 later entries come before it in the list and make
        // it number 150, and all 150 fit on one page.
        f.addTexts({ longText });
        f.addNumberedTexts(149);
        Panel panel(f);
        const int columnWidth = HistoryColumnContainer::columnWidth();
        // The view has padding on its left and right, so the column gets exactly the width it
        // asked for.
        panel.view.resize(columnWidth + 2 * ContentViewLayout::rootPadding, 480);
        panel.settle();
        if (fontScale == 1.0)
            QCOMPARE(columnWidth, ContentViewLayout::historyColumnWidth);
        const int longIndex = int(f.historyTexts().indexOf(longText));
        const auto row = std::find_if(panel.rows().begin(), panel.rows().end(),
                                      [&](const HistoryListModel::Row& row) { return row.historyIndex == longIndex; });
        QVERIFY(row != panel.rows().end());
        panel.list().scrollToHistoryIndex(longIndex, QAbstractItemView::PositionAtCenter);
        panel.settle();
        // Relies on the list using a HistoryRowDelegate; with another delegate class this cast
        // would be invalid.
        const auto& delegate = *static_cast<HistoryRowDelegate*>(panel.list().itemDelegate());
        const QStringList texts = delegate.detailTexts(longIndex, row->rowNumber);
        QCOMPARE(texts.first(), QString("#150"));
        QCOMPARE(texts.last(), QString("9,876 chars"));
        // Compares the texts that fit into the row with the full list, so one that was left out or
        // cut short fails the test.
        QCOMPARE(HistoryRowDelegate::shownDetailTexts(panel.rowRect(longIndex), texts), texts);
    }

    // Goes through the buttons on a single panel, so later steps start from what earlier clicks
    // left behind. The preferences button is only checked for its tooltip.
    void headerButtons()
    {
        WorkflowFixture f;
        f.addNumberedTexts(3);
        Panel panel(f);
        HistoryHeader& header = *panel.column().header();
        QCOMPARE(header.button("plus")->toolTip(), QString("Add clipboard item (Ctrl+N)"));
        QCOMPARE(header.button("magnifyingglass")->toolTip(), QString("Search clipboard history (Ctrl+F)"));
        QCOMPARE(header.button("gearshape")->toolTip(), QString("Open Preferences"));
        QCOMPARE(header.button("pin")->toolTip(), QString("Pin window"));

        QSignalSpy promptFocusRequests(&panel.model.panelFocus(), &PanelFocus::promptInputRequested);
        header.button("plus")->click();
        // The new entry's input is asked for on a later turn, not inside the click: no request yet
        // here, one after settling.
        QCOMPARE(promptFocusRequests.count(), 0);
        panel.settle();
        QCOMPARE(promptFocusRequests.count(), 1);
        // The three entries plus a new blank one, added at the back, which is the newest end.
        QCOMPARE(f.clipboard().history().size(), std::size_t(4));
        QVERIFY(f.clipboard().history().back().text().isEmpty());

        header.button("magnifyingglass")->click();
        QVERIFY(panel.view.state().showHistorySearchInput);
        QVERIFY(panel.column().searchRow()->isVisible());

        QSignalSpy pinningChanges(&panel.model, &ContentViewModel::windowPinningChanged);
        header.button("pin")->click();
        // Pinning is written to the application settings, not just kept in the view, and the model
        // reports it exactly once.
        QVERIFY(AppSettings::isMainWindowPinned());
        QCOMPARE(pinningChanges.count(), 1);
        QCOMPARE(header.button("pin")->toolTip(), QString("Unpin window"));
    }

    // Every way out of a search brings back the selection from before it, once (Escape: the
    // keyboard model's tests).
    void closingTheSearchRestoresTheSelectionAndFocusesTheList_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << "close button";
        QTest::newRow("Backspace") << "Backspace";
    }
    // Starts with "banana" selected. The query "ap" matches "apple" (0) and "apricot" (2), and the
    // newest match, 2, becomes the selection until the search ends.
    void closingTheSearchRestoresTheSelectionAndFocusesTheList()
    {
        QFETCH(QString, way);
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot" });
        Panel panel(f);
        panel.model.setSelectedClipboardIndicesInOrder({ 1 });
        panel.settle();
        panel.view.showHistorySearchForShortcut();
        panel.settle();
        QVERIFY(f.awaitSearchIndex());
        QLineEdit* field = panel.column().searchField();
        // Keyboard focus comes through the window system, so the test waits for it before typing.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "ap");
        // The query changes with each key at once, while the selection follows only after the 80
        // ms search delay.
        QCOMPARE(panel.model.historySearch().query(), QString("ap"));
        f.scheduler().advance(80ms);
        QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int> { 2 });

        auto* close = panel.column().findChild<QAbstractButton*>("historySearchClose");
        // The other way sends two Backspace keys, one for each letter of "ap"; emptying the field
        // is what closes the search.
        if (way == QLatin1String("close button"))
            close->click();
        else
            QTest::keyClicks(field, "\b\b");
        panel.settle();

        QVERIFY(panel.model.historySearch().query().isEmpty());
        QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int> { 1 });
        QVERIFY(!panel.column().searchRow()->isVisible());
        QVERIFY(panel.view.state().isHistoryFocused);
        QVERIFY(!panel.view.state().isHistorySearchInputFocused);

        // Restored once: a later search that ends without a query leaves the selection alone.
        panel.model.setSelectedClipboardIndicesInOrder({ 0 });
        panel.view.showHistorySearchForShortcut();
        panel.settle();
        // If the selection saved by the first search were still held, this close would bring back
        // 1 in place of 0.
        close->click();
        panel.settle();
        QCOMPARE(panel.model.selectedClipboardIndicesInOrder(), std::vector<int> { 0 });
    }
};

// The test class is defined in this source file, so its moc output has to be included after it for
// the slots to be found.
QTEST_MAIN(tst_HistoryColumn)
#include "tst_HistoryColumn.moc"
