/*
 * Checks the decisions behind the main view without putting a window on screen: which parts and
 * overlay a mode gets, which model activity wins, which keys delete, where focus and selection
 * move, and how a row's date reads. The code under test is called directly with plain values.
 * Where a test has a twin ending in _data, Qt Test runs that twin first to declare typed columns
 * and fill rows, then runs the test once per row. The selection rows pass through rowsOf, which
 * turns a list of visible indices into the lookups the step code asks for.
 */
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewLayout.h"
#include "Views/Main/ContentViewState.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Views/Main/HistorySelectionStep.h"

#include <QTest>

using OptionalInt = std::optional<int>;
using Indices = std::vector<int>;
// A type used as a test data column must be known to Qt's meta-type system. The macro specialises
// a Qt template, so these lines have to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(OptionalInt)
Q_DECLARE_METATYPE(Indices)
Q_DECLARE_METATYPE(ContentViewMode)
Q_DECLARE_METATYPE(FocusTarget)
Q_DECLARE_METATYPE(ContentViewLayout::OverlayPlacement)

namespace {

// Visible rows given as history indices, oldest first (a search may hide some entries).
HistorySelectionStep::VisibleRows rowsOf(const Indices& visible)
{
    // Each lambda captures its own copy of the list, so the result stays usable after the caller's
    // vector is gone. With { 1, 4, 6 } the count is 3, index 4 maps to position 1, position 2 maps
    // back to index 6, and the last lookup gives 6.
    return {
        int(visible.size()),
        [visible](int index) -> std::optional<int> {
            const auto it = std::find(visible.begin(), visible.end(), index);
            // A history entry that the search hides has no position: index 5 in { 1, 4, 6 } gives
            // an empty optional.
            if (it == visible.end())
                return std::nullopt;
            return int(it - visible.begin());
        },
        [visible](int position) -> std::optional<int> { return visible.at(size_t(position)); },
        [visible]() -> std::optional<int> {
            // back() on an empty vector is undefined, so an empty list has to answer with no
            // index.
            if (visible.empty())
                return std::nullopt;
            return visible.back();
        },
    };
}

} // namespace

class tst_ContentViewLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void partsAndOverlayPerMode_data()
    {
        QTest::addColumn<ContentViewMode>("mode");
        QTest::addColumn<bool>("history");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<ContentViewLayout::OverlayPlacement>("overlay");
        QTest::addColumn<QString>("name");
        QTest::newRow("combined") << ContentViewMode::combined << true << true << ContentViewLayout::OverlayPlacement::detailColumn
                                  << "Quorvel";
        QTest::newRow("historyOnly") << ContentViewMode::historyOnly << true << false << ContentViewLayout::OverlayPlacement::none
                                     << "Clipboard history panel";
        QTest::newRow("detailOnly") << ContentViewMode::detailOnly << false << true << ContentViewLayout::OverlayPlacement::wholePanel
                                    << "Text and prompt panel";
    }

    void partsAndOverlayPerMode()
    {
        QFETCH(ContentViewMode, mode);
        QFETCH(bool, history);
        QFETCH(bool, detail);
        QFETCH(ContentViewLayout::OverlayPlacement, overlay);
        QFETCH(QString, name);
        QCOMPARE(ContentViewLayout::panelName(mode), name);
        QCOMPARE(ContentViewLayout::partsFor(mode).historyColumn, history);
        QCOMPARE(ContentViewLayout::partsFor(mode).detailColumn, detail);
        QCOMPARE(ContentViewLayout::overlayPlacement(mode), overlay);
    }

    // The first argument stands for a download and the second for loading. Both can be true at
    // once, and the last case pins down that the download is then the one reported.
    void downloadBeatsLoading()
    {
        using ContentViewLayout::ModelActivity;
        QCOMPARE(ContentViewLayout::modelActivity(false, false), ModelActivity::none);
        QCOMPARE(ContentViewLayout::modelActivity(false, true), ModelActivity::loading);
        QCOMPARE(ContentViewLayout::modelActivity(true, false), ModelActivity::downloading);
        QCOMPARE(ContentViewLayout::modelActivity(true, true), ModelActivity::downloading);
    }

    // Backspace counts only together with Ctrl, and an added Shift does not spoil it, while Delete
    // counts alone or with Alt. The last rows change one condition at a time: no selection, a
    // running request, or a key that does not delete even with Ctrl held.
    void deleteKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("taken");
        const Qt::KeyboardModifiers none;
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << true << true;
        // Joining two modifiers with | already yields Qt::KeyboardModifiers. A single modifier is
        // a plain enum value, so the other rows wrap it to match the column's type.
        QTest::newRow("Ctrl+Shift+Backspace") << int(Qt::Key_Backspace) << (Qt::ControlModifier | Qt::ShiftModifier) << false << true << true;
        QTest::newRow("Backspace alone") << int(Qt::Key_Backspace) << none << false << true << false;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << false << true << true;
        QTest::newRow("Alt+Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::AltModifier) << false << true << true;
        QTest::newRow("nothing selected") << int(Qt::Key_Delete) << none << false << false << false;
        QTest::newRow("request running") << int(Qt::Key_Delete) << none << true << true << false;
        QTest::newRow("another key") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << true << false;
    }

    void deleteKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, processing);
        QFETCH(bool, selection);
        QFETCH(bool, taken);
        QCOMPARE(HistoryColumnContainer::takesDeleteKey(key, modifiers, processing, selection), taken);
    }

    // A move sets exactly one flag. Only the three text editors also have a request counter, so
    // history and prompt leave all counters at 0, while the editor that gains focus goes from 0 to
    // 1.
    void focusMoves_data()
    {
        QTest::addColumn<FocusTarget>("target");
        QTest::addColumn<QList<bool>>("flags"); // history, input, note, clipboard editor, updated result
        QTest::addColumn<QList<int>>("requests"); // note, clipboard editor, updated result
        QTest::newRow("history") << FocusTarget::historyList << QList<bool> { true, false, false, false, false } << QList<int> { 0, 0, 0 };
        QTest::newRow("prompt") << FocusTarget::promptInput << QList<bool> { false, true, false, false, false } << QList<int> { 0, 0, 0 };
        QTest::newRow("note") << FocusTarget::noteEditor << QList<bool> { false, false, true, false, false } << QList<int> { 1, 0, 0 };
        QTest::newRow("clipboard editor") << FocusTarget::clipboardEditor << QList<bool> { false, false, false, true, false } << QList<int> { 0, 1, 0 };
        QTest::newRow("updated result") << FocusTarget::updatedResultEditor << QList<bool> { false, false, false, false, true } << QList<int> { 0, 0, 1 };
    }

    void focusMoves()
    {
        QFETCH(FocusTarget, target);
        QFETCH(QList<bool>, flags);
        QFETCH(QList<int>, requests);
        ContentViewState state;
        // Every flag starts out true, so the comparison also fails if the move sets the new flag
        // but forgets to clear one of the others.
        state.isHistoryFocused = state.isInputFocused = state.isNoteFocused = state.isClipboardEditorFocused = state.isUpdatedResultFocused = true;
        state.applyFocusMove(target);
        // The extra parentheses keep the commas inside the braces from being read as separators
        // between macro arguments.
        QCOMPARE((QList<bool> { state.isHistoryFocused, state.isInputFocused, state.isNoteFocused, state.isClipboardEditorFocused,
                     state.isUpdatedResultFocused }),
            flags);
        QCOMPARE((QList<int> { state.noteFocusRequestID, state.clipboardEditorFocusRequestID, state.updatedResultFocusRequestID }), requests);
    }

    void rowDatesAreEnglishMonthAndDay()
    {
        // With German as the default locale, a formatter that followed the default would not write
        // the month in English. The default is shared by the whole process, hence the return to
        // the C locale at the end.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime noon(QDate(2026, 3, 5), QTime(12, 0));
        const TimePoint date { std::chrono::milliseconds(noon.toMSecsSinceEpoch()) };
        QCOMPARE(ContentView::itemDateText(date), QStringLiteral("Mar 5"));
        QLocale::setDefault(QLocale::c());
    }

    // Indices grow from oldest to newest, so going down the list means going to a smaller index:
    // down from 2 leads to 1, and up from 1 leads to 2. An empty target means that there is
    // nowhere to go.
    void selectionStep_data()
    {
        QTest::addColumn<Indices>("visible");
        QTest::addColumn<Indices>("selected");
        QTest::addColumn<bool>("down");
        QTest::addColumn<OptionalInt>("target");
        QTest::newRow("no rows") << Indices {} << Indices { 1 } << true << OptionalInt {};
        QTest::newRow("nothing selected: newest") << Indices { 0, 1, 2 } << Indices {} << true << OptionalInt(2);
        QTest::newRow("down to the older row") << Indices { 0, 1, 2 } << Indices { 2 } << true << OptionalInt(1);
        QTest::newRow("up to the newer row") << Indices { 0, 1, 2 } << Indices { 1 } << false << OptionalInt(2);
        QTest::newRow("oldest stays") << Indices { 0, 1, 2 } << Indices { 0 } << true << OptionalInt {};
        QTest::newRow("newest stays") << Indices { 0, 1, 2 } << Indices { 2 } << false << OptionalInt {};
        // The last element of the selection is the starting point. Down from 2 gives 1, whereas
        // starting from 0, the oldest, would give no target.
        QTest::newRow("last click decides") << Indices { 0, 1, 2 } << Indices { 0, 2 } << true << OptionalInt(1);
        // Entry 5 is selected but not visible, so there is no position to step from and the newest
        // visible entry, 6, is taken, as with an empty selection.
        QTest::newRow("hidden by the search: newest visible") << Indices { 1, 4, 6 } << Indices { 5 } << true << OptionalInt(6);
        QTest::newRow("search skips hidden rows") << Indices { 1, 4, 6 } << Indices { 6 } << true << OptionalInt(4);
    }

    void selectionStep()
    {
        QFETCH(Indices, visible);
        QFETCH(Indices, selected);
        QFETCH(bool, down);
        QFETCH(OptionalInt, target);
        QCOMPARE(HistorySelectionStep::target(selected, down, rowsOf(visible)), target);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated meta-object code has to be
// included below it; without it the test slots could not be found and run.
QTEST_MAIN(tst_ContentViewLogic)
#include "tst_ContentViewLogic.moc"
