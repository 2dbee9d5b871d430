/*
 * Feeds key presses to a panel's key handling and checks what they do to the selection, the
 * search, the side editors, the focus and the clipboard. Keys come in by two entrances:
 * handleMonitoredKeyDown, which is told what kind of text has the focus, and handleKeyPress, which
 * goes by the focus held in the view state. A true answer means that the key is used up, while
 * false lets it go on to other controls. Much of the work is posted to a later turn, so many tests
 * look once before workflow.settle() and once after it, and moving such a check changes what it
 * proves. Tests about real focus show windows and send keys through them instead.
 */
#include "FocusRequestLog.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardRichText.h"
#include "Model/PanelEvents.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewKeyboard.h"
#include "Views/Components/HistorySearchTextField.h"
#include "Views/Main/HistoryColumn.h"
#include "Views/Main/HistoryHeader.h"
#include "Views/Main/HistoryListView.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/PasteAutomation.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace std::chrono_literals;
using TextFocus = ContentViewKeyboard::TextFocus;
using SidePanelMode = ContentViewModel::SidePanelMode;

// QTest keeps the cells of a data table by metatype, so column types that Qt does not know itself
// are declared here. The macro specializes a Qt template and must stand at global scope, before
// the first addColumn or QFETCH that uses the type; it would not compile inside the namespace
// below.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(TextFocus)

namespace {

// The defaults describe a plain key that types nothing. A timestamp of 0 means that the press
// carries no time of its own, so the gap between two such presses is measured by the fixture's
// clock.
KeyPress key(int code, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}, quint64 timestamp = 0)
{
    return { code, modifiers, text, timestamp };
}

// A view of one panel on a view model with the texts "t0" (oldest) to "t<n-1>".
struct KeyboardFixture {
    // The texts are in the history before the view model and the view are made, so both start on a
    // filled list. Settling after each of them lets start-up work run first; otherwise it would
    // mix with the turns that a test counts after its key press.
    explicit KeyboardFixture(ContentViewMode mode = ContentViewMode::historyOnly, int entries = 3)
    {
        workflow.addNumberedTexts(entries);
        viewModel = &workflow.makeViewModel();
        workflow.settle();
        view = std::make_unique<ContentView>(mode, *viewModel);
        workflow.settle();
    }
    ContentViewKeyboard& keyboard() { return view->keyboard(); }
    // Puts the view into a focus state by changing the state alone, so a test of handleKeyPress
    // needs neither a visible window nor real keyboard focus.
    void state(const std::function<void(ContentViewState&)>& change) { view->updateState(change); }
    // The history index that Ctrl plus `number` picks.
    int indexForNumber(int number)
    {
        // Numbers count from the bottom of the visible rows: with three rows, number 1 asks for
        // visible row 3 - 1 = 2, the last one, and number 3 for row 0. The filter then turns the
        // visible row into a history index. The result is dereferenced unchecked, so the number
        // must lie between 1 and the visible count.
        return *viewModel->historySearch().filter().historyIndex(viewModel->historySearch().visibleCount() - number,
                                                        int(viewModel->clipboardHistorySnapshot().size()));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // view goes while the workflow and the view model it was built on still exist. The pointer in
    // the middle owns nothing.
    WorkflowFixture workflow;
    ContentViewModel* viewModel = nullptr;
    std::unique_ptr<ContentView> view;
};

// The paste-back of the shell: records what the target would find on the clipboard.
class PasteRecorder : public PasteAutomation {
public:
    // The recorder takes the shared place for as long as it lives and empties it at the end, so no
    // pointer to a dead object stays behind. It has to exist before the key that pastes, and two
    // at once would displace each other.
    PasteRecorder() { PasteAutomation::setShared(this); }
    ~PasteRecorder() override { PasteAutomation::setShared(nullptr); }
    void prepareForPaste() override { ++prepared; }
    bool pasteToTarget() override
    {
        // The types are read during the paste itself, so a later change of the clipboard cannot
        // alter the record. There is one list for each paste, which lets a test notice a second
        // paste too.
        pastedTypes << Platform::pasteboard().types();
        return true;
    }
    int prepared = 0;
    QList<QStringList> pastedTypes;
};

} // namespace

// QTest runs a slot once for each row that the slot of the same name with "_data" sets up. Tests
// that need a panel build a new fixture inside the run, so history, selection and remembered key
// presses do not pass from one row to the next.
class tst_ContentViewKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandNumber_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<std::optional<int>>("number");
        // A single enumerator is wrapped in Qt::KeyboardModifiers because QTest compares the type
        // of a cell with that of its column. Two enumerators joined with | already have the flags
        // type and need no wrapper.
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::ControlModifier) << std::optional<int>(1);
        QTest::newRow("Ctrl+9") << int(Qt::Key_9) << Qt::KeyboardModifiers(Qt::ControlModifier) << std::optional<int>(9);
        // Rows are numbered from 1, so 0 gives an empty optional rather than a tenth row.
        QTest::newRow("Ctrl+0") << int(Qt::Key_0) << Qt::KeyboardModifiers(Qt::ControlModifier) << std::optional<int>();
        // The keypad flag tells where the digit was pressed and does not count as a further
        // modifier. Shift in the next row does count, and turns the press into one without a
        // number.
        QTest::newRow("keypad Ctrl+5") << int(Qt::Key_5) << (Qt::ControlModifier | Qt::KeypadModifier) << std::optional<int>(5);
        QTest::newRow("Ctrl+Shift+1") << int(Qt::Key_1) << (Qt::ControlModifier | Qt::ShiftModifier) << std::optional<int>();
        QTest::newRow("Alt+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier) << std::optional<int>();
        QTest::newRow("1") << int(Qt::Key_1) << Qt::KeyboardModifiers() << std::optional<int>();
    }
    void commandNumber()
    {
        QFETCH(int, code);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(std::optional<int>, number);
        // The event has no text, so the number can only come from the key code and the modifiers.
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        QCOMPARE(KeyPress::fromEvent(event).commandNumber(), number);
    }

    void typeToSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a") << QStringLiteral("a") << Qt::KeyboardModifiers() << true;
        QTest::newRow("Shift+A") << QStringLiteral("A") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        QTest::newRow("e acute") << QStringLiteral("\u00E9") << Qt::KeyboardModifiers() << true;
        // This text has two UTF-16 units but is one character to the reader, and it is taken. The
        // row "ab" further down also has two units and is refused, so a plain check for length 1
        // would fail here and a check for length 2 would fail there.
        QTest::newRow("e with combining acute") << QStringLiteral("e\u0301") << Qt::KeyboardModifiers() << true;
        QTest::newRow("function key U+F704") << QStringLiteral("\uF704") << Qt::KeyboardModifiers() << false;
        // The emoji is a single character made of a surrogate pair, and it is refused all the
        // same: being one character is not enough to start a search.
        QTest::newRow("astral emoji") << QString::fromUcs4(U"\U0001F600") << Qt::KeyboardModifiers() << false;
        QTest::newRow("Ctrl+A") << QStringLiteral("a") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Alt+a") << QStringLiteral("a") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
        // DEL and the C1 control in the next row lie above the space character, so a test that
        // only refuses codes below U+0020 would let both into the query.
        QTest::newRow("DEL") << QStringLiteral("\x7f") << Qt::KeyboardModifiers() << false;
        QTest::newRow("C1 control") << QStringLiteral("\u0085") << Qt::KeyboardModifiers() << false;
        QTest::newRow("two characters") << QStringLiteral("ab") << Qt::KeyboardModifiers() << false;
        QTest::newRow("no text") << QString() << Qt::KeyboardModifiers() << false;
    }
    void typeToSearch()
    {
        QFETCH(QString, text);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, taken);
        KeyboardFixture fixture;
        fixture.state([](ContentViewState& state) { state.isHistoryFocused = true; });
        // The key code is Key_A in every row, even for the emoji and the empty text. What differs
        // is the text and the modifiers, so these alone decide the answer.
        QCOMPARE(fixture.keyboard().handleKeyPress(key(Qt::Key_A, modifiers, text)), taken);
        fixture.workflow.settle();
        // A refused key must leave no trace: the query stays empty, the search row stays hidden
        // and the search input does not get the focus.
        QCOMPARE(fixture.viewModel->historySearch().query(), taken ? text : QString());
        QCOMPARE(fixture.view->state().isHistorySearchInputFocused, taken);
        QCOMPARE(fixture.view->state().showHistorySearchInput, taken);
    }

    // A fast typist's next letter may reach the search field itself before the next turn: each
    // letter is in the query as soon as it is handled, so none can land ahead of an earlier one.
    void typedLettersAreInTheQueryAtOnce()
    {
        KeyboardFixture fixture;
        fixture.state([](ContentViewState& state) { state.isHistoryFocused = true; });
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_M, {}, QStringLiteral("m"))));
        // Nothing settles between the press and this check. A settle here would also let a letter
        // pass that was only queued for the next turn.
        QCOMPARE(fixture.viewModel->historySearch().query(), QStringLiteral("m"));
        QVERIFY(fixture.view->state().isHistorySearchInputFocused);
        // By now the state says that the search input has the focus, yet the panel handler still
        // takes the letter and puts it at the end of the query.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_A, {}, QStringLiteral("a"))));
        QCOMPARE(fixture.viewModel->historySearch().query(), QStringLiteral("ma"));
    }

    // The second press of the same digit uses the row at once (the paste selects it without
    // waiting a turn); a first press only asks for the selection on the next turn. Where the
    // presses carry their own times (ms, 0: none), those count, not when a busy panel got to them.
    void commandNumberTwice_data()
    {
        QTest::addColumn<int>("secondNumber");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<qulonglong>("firstStamp");
        QTest::addColumn<qulonglong>("secondStamp");
        QTest::addColumn<bool>("usesRow");
        // These two rows enclose the time limit: 450 ms still count as a second press, 460 ms do
        // not. Without stamps the gap is what the test adds to the fixture's clock.
        QTest::newRow("0.45 s apart") << 1 << 450 << 0ull << 0ull << true;
        QTest::newRow("0.46 s apart") << 1 << 460 << 0ull << 0ull << false;
        QTest::newRow("another digit") << 2 << 100 << 0ull << 0ull << false;
        // The stamps are 1300 - 1000 = 300 ms apart, so the row is used although the clock moves
        // on by 800 ms. The next row is the reverse: 500 ms between the stamps are too long,
        // although the clock does not move at all.
        QTest::newRow("pressed 0.3 s apart, handled 0.8 s apart") << 1 << 800 << 1000ull << 1300ull << true;
        QTest::newRow("pressed 0.5 s apart, handled together") << 1 << 0 << 1000ull << 1500ull << false;
        // 0xFFFFFFCE is 50 below 2^32. The stamp runs 50 ms up to the wrap and 50 ms beyond it,
        // which makes 100 ms. A plain 64-bit subtraction of the first stamp from the second would
        // give a huge gap and miss the second press.
        QTest::newRow("pressed 0.1 s apart as the 32-bit stamps wrap") << 1 << 100 << 0xFFFFFFCEull << 50ull << true;
    }
    void commandNumberTwice()
    {
        QFETCH(int, secondNumber);
        QFETCH(int, gapMs);
        QFETCH(qulonglong, firstStamp);
        QFETCH(qulonglong, secondStamp);
        QFETCH(bool, usesRow);
        KeyboardFixture fixture;
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_1, Qt::ControlModifier, {}, firstStamp)));
        // The first press is handled, but its selection is still waiting for the next turn. It
        // appears only after the settle below.
        QVERIFY(fixture.viewModel->selectedClipboardIndicesInOrder().empty());
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->selectedClipboardIndicesInOrder(), HistoryIndices { fixture.indexForNumber(1) });
        // The selection made by the first press is taken away, so whatever is selected after the
        // second press is that press's own doing.
        fixture.viewModel->setSelectedClipboardIndicesInOrder({});
        fixture.workflow.clock().advance(std::chrono::milliseconds(gapMs));
        // Qt numbers the digit keys in sequence from Key_0, so adding 2 gives Key_2.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_0 + secondNumber, Qt::ControlModifier, {}, secondStamp)));
        // This is checked before settling, because it is the timing that tells the two cases
        // apart: a use of the row has already selected it, while a mere selection is still queued.
        QCOMPARE(fixture.viewModel->selectedClipboardIndicesInOrder().empty(), !usesRow);
        fixture.workflow.settle();
        // A second press in time pastes the row, and a paste leaves the working state empty.
        const HistoryIndices expected = usesRow ? HistoryIndices {} : HistoryIndices { fixture.indexForNumber(secondNumber) };
        QCOMPARE(fixture.viewModel->selectedClipboardIndicesInOrder(), expected);
        // The use clears the memory: a third press selects again.
        if (usesRow) {
            // The clock has not moved since the second press, so the third would be well within
            // the time limit if the second were still remembered. An empty selection right after
            // it shows that it was treated as a first press.
            fixture.viewModel->setSelectedClipboardIndicesInOrder({});
            QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_1, Qt::ControlModifier)));
            QVERIFY(fixture.viewModel->selectedClipboardIndicesInOrder().empty());
        }
    }

    void commandNumberBeyondTheRowsGoesOn()
    {
        KeyboardFixture fixture;
        // With three rows, number 4 would mean visible row 3 - 4 = -1. Neither entrance uses up
        // the key then, so it stays free for others.
        QVERIFY(!fixture.keyboard().handleKeyPress(key(Qt::Key_4, Qt::ControlModifier)));
        QVERIFY(!fixture.keyboard().handleMonitoredKeyDown(key(Qt::Key_4, Qt::ControlModifier), TextFocus::none));
    }

    void commandNumberWithAnEditorOpenInserts()
    {
        KeyboardFixture fixture;
        FocusRequestLog log(fixture.viewModel->panelFocus());
        fixture.viewModel->openNoteEditor(0);
        fixture.workflow.settle();
        fixture.viewModel->sideEditors().setNoteDraftText(QStringLiteral("ab"));
        // The range is a start and a length: {1, 1} selects the "b" of "ab". The insertion
        // replaces it, which is why the draft may not contain a "b" later.
        fixture.viewModel->sideEditors().setSelectionRange({ 1, 1 });
        const KeyPress press = key(Qt::Key_2, Qt::ControlModifier);
        // The first press is used up although it changes nothing in the draft. If it were let
        // through, the focused editor would receive the key as well.
        QVERIFY(fixture.keyboard().handleMonitoredKeyDown(press, TextFocus::editableText));
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->sideEditors().noteDraftText(), QStringLiteral("ab"));
        QVERIFY(fixture.keyboard().handleMonitoredKeyDown(press, TextFocus::editableText));
        const QString inserted = *fixture.viewModel->clipboardItemText(fixture.indexForNumber(2));
        const QString draft = fixture.viewModel->sideEditors().noteDraftText();
        // Number 2 is history index 3 - 2 = 1, the text "t1". The check asks for the "a" in front,
        // the inserted text and no "b", and leaves open whether anything is put between them.
        QVERIFY2(draft.startsWith(QLatin1Char('a')) && draft.contains(inserted) && !draft.contains(QLatin1Char('b')), qPrintable(draft));
        // The text is in the draft at once, but the focus is asked for on the next turn, so the
        // log is still empty here.
        QVERIFY(log.names.isEmpty());
        fixture.workflow.settle();
        QCOMPARE(log.names, QStringList { "note input" });
        const SideEditorFocusRequest& request = log.editors.first();
        QVERIFY(!request.moveCursorToEnd);
        // The cursor belongs directly behind the inserted text, with nothing selected. If the
        // draft were "at1", that would be position 1 + 2 = 3 with length 0. A request to move to
        // the end of the draft would lose this place when text follows.
        QCOMPARE(request.selection, std::optional(TextRange { draft.indexOf(inserted) + inserted.size(), 0 }));
    }

    // Ctrl+Backspace and Delete with history rows selected: the monitor deletes the rows unless an
    // editable text field has the focus; the panel handler leaves it to a focused side editor.
    void deleteKeys_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<TextFocus>("focus");
        QTest::addColumn<bool>("consumed");
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+Backspace, history") << int(Qt::Key_Backspace) << ctrl << TextFocus::none << true;
        // Text that cannot be edited has no use for a delete key, so the rows get it. With an
        // editable field the answer has to be false, or the field would never see the key.
        QTest::newRow("Ctrl+Backspace, read-only text") << int(Qt::Key_Backspace) << ctrl << TextFocus::readOnlyText << true;
        QTest::newRow("Ctrl+Backspace, text field") << int(Qt::Key_Backspace) << ctrl << TextFocus::editableText << false;
        QTest::newRow("Backspace, history") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << TextFocus::none << false;
        QTest::newRow("Shift+Delete, history") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ShiftModifier) << TextFocus::none << true;
        QTest::newRow("Delete, text field") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << TextFocus::editableText << false;
    }
    void deleteKeys()
    {
        QFETCH(int, code);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(TextFocus, focus);
        QFETCH(bool, consumed);
        KeyboardFixture fixture;
        // One row is selected in each case, so a refusal can only come from the key or from the
        // focus, not from having nothing to delete.
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        QSignalSpy deletes(fixture.view.get(), &ContentView::deleteSelectionRequested);
        QCOMPARE(fixture.keyboard().handleMonitoredKeyDown(key(code, modifiers), focus), consumed);
        // The monitor answers at once, since the answer decides where the key goes, but the
        // request to delete is only posted. The signal arrives during the settle.
        QCOMPARE(deletes.count(), 0);
        fixture.workflow.settle();
        QCOMPARE(deletes.count(), consumed ? 1 : 0);
    }

    // Where the keyboard is, as the monitor reads it: a text field counts only while it is on
    // screen (the prompt of a hidden panel keeps its focus for when the panel comes back).
    void textFocus_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<bool>("widgetShown");
        QTest::addColumn<TextFocus>("focus");
        QTest::newRow("text field") << "line edit" << true << true << TextFocus::editableText;
        QTest::newRow("read-only text field") << "read-only line edit" << true << true << TextFocus::readOnlyText;
        QTest::newRow("text editor") << "text edit" << true << true << TextFocus::editableText;
        QTest::newRow("text field of a hidden window") << "line edit" << false << true << TextFocus::none;
        QTest::newRow("text editor of a hidden window") << "text edit" << false << true << TextFocus::none;
        QTest::newRow("hidden text field") << "line edit" << true << false << TextFocus::none;
        QTest::newRow("not a text") << "widget" << true << true << TextFocus::none;
    }
    void textFocus()
    {
        QFETCH(QString, widget);
        QFETCH(bool, windowShown);
        QFETCH(bool, widgetShown);
        QFETCH(TextFocus, focus);
        // The window owns the widget made below, so the raw pointer needs no delete.
        QWidget window;
        QWidget* focused = widget == QLatin1String("text edit") ? new QTextEdit(&window)
            : widget == QLatin1String("widget")                 ? new QWidget(&window)
                                                                : new QLineEdit(&window);
        if (auto* field = qobject_cast<QLineEdit*>(focused))
            field->setReadOnly(widget.startsWith(QLatin1String("read-only")));
        // The widget's own visibility is set before the window is shown. A child hidden explicitly
        // stays hidden when its parent appears, and a child set visible in a hidden window is
        // still not on screen. This gives the two kinds of hidden text field in the table.
        focused->setVisible(widgetShown);
        window.setVisible(windowShown);
        // The widget is passed in directly, so this test needs no active window and no real focus.
        QCOMPARE(ContentViewKeyboard::textFocusOf(focused), focus);
    }

    // The delete keys pressed in the history panel delete its selected entry, while another window
    // of the program keeps a text field focused for when it has the keyboard again.
    void deleteKeysInTheActivePanel_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier);
    }
    void deleteKeysInTheActivePanel()
    {
        QFETCH(int, code);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        KeyboardFixture fixture;
        QWidget other;
        auto* prompt = new QLineEdit(QStringLiteral("prompt"), &other);
        other.show();
        other.activateWindow();
        // The other window has to be really active before its field takes the focus. Then the
        // field remains that window's focus widget when the panel becomes active afterwards, which
        // is the situation under test.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        prompt->setFocus();
        fixture.view->show();
        fixture.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.view.get()));
        fixture.view->focusHistoryList();
        fixture.workflow.settle();
        // Focus follows from events of the window system that settle() need not cover, so this
        // check is repeated until it holds or times out.
        QTRY_VERIFY(fixture.view->state().isHistoryFocused);
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        // The key is sent to the native window and not to a widget, so Qt delivers it as it would
        // a real one, through the event filters and on to the focus widget. A direct call of a
        // handler would leave out the choice of the text focus.
        QTest::keyClick(fixture.view->windowHandle(), Qt::Key(code), modifiers);
        fixture.workflow.settle();
        // Index 1 is "t1", so the two texts around it remain. The prompt in the other window must
        // keep its text as well, which shows that the key did not land there.
        QCOMPARE(fixture.workflow.historyTexts(), (QStringList { "t0", "t2" }));
        QCOMPARE(prompt->text(), QStringLiteral("prompt"));
    }

    // A late focus message of the window manager can make the panel Qt's focus window again while
    // a menu is open: the keys that then reach the panel's window are still the menu's.
    void anOpenMenuKeepsTheKeys_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier);
    }
    void anOpenMenuKeepsTheKeys()
    {
        QFETCH(int, code);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        KeyboardFixture fixture;
        QSignalSpy hideRequests(&PanelEvents::shared(), &PanelEvents::hideMainWindowsRequested);
        fixture.view->show();
        fixture.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.view.get()));
        fixture.view->focusHistoryList();
        fixture.workflow.settle();
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        QMenu menu;
        menu.addAction(QStringLiteral("Item"));
        // popup() returns at once, while exec() would wait in its own event loop and the test
        // could never send the key.
        menu.popup(fixture.view->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(fixture.view->windowHandle(), Qt::Key(code), modifiers);
        fixture.workflow.settle();
        // Escape would hide the panels if the panel's handler got it, and Ctrl+Backspace would
        // delete "t1". No request and three remaining texts show that neither key went past the
        // menu.
        QCOMPARE(hideRequests.size(), 0);
        QCOMPARE(fixture.workflow.historyTexts(), (QStringList { "t0", "t1", "t2" }));
        // Escape closes the menu, which proves that the menu received it. Ctrl+Backspace means
        // nothing to the menu and leaves it open.
        QCOMPARE(menu.isVisible(), code != Qt::Key_Escape);
    }

    void ctrlBackspaceInASideEditorIsTheEditors()
    {
        KeyboardFixture fixture;
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        fixture.viewModel->sideEditors().setMode(SidePanelMode::note);
        // The same key and the same selected row are tried twice, and only the focus in the state
        // changes. With the note editor focused the key is refused; with the history list it
        // deletes.
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::noteEditor); });
        QVERIFY(!fixture.keyboard().handleKeyPress(key(Qt::Key_Backspace, Qt::ControlModifier)));
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::historyList); });
        QSignalSpy deletes(fixture.view.get(), &ContentView::deleteSelectionRequested);
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Backspace, Qt::ControlModifier)));
        // There is no settle before this count: the panel handler sends the request during the
        // call, unlike the monitor, which posts it.
        QCOMPARE(deletes.count(), 1);
    }

    // The whole road of a real key press: the monitor, the panel handler, then the search field,
    // which deletes a word; the history keeps its rows.
    void ctrlBackspaceReachesTheSearchField()
    {
        KeyboardFixture fixture;
        fixture.view->show();
        fixture.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.view.get()));
        fixture.workflow.settle();
        fixture.view->showHistorySearchForShortcut();
        QLineEdit* field = fixture.view->historyContent()->searchField();
        // The search field gets the focus some time after it is asked for. Sending the key earlier
        // would hit whatever had the focus until then.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->setText(QStringLiteral("alpha beta"));
        fixture.workflow.settle();
        QTRY_VERIFY(fixture.view->state().isHistorySearchFieldEditing);
        // A row is selected on purpose, so that a handler which wrongly took the key would have
        // something to delete and the signal count would show it.
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        QSignalSpy deletes(fixture.view.get(), &ContentView::deleteSelectionRequested);
        QTest::keyClick(fixture.view->windowHandle(), Qt::Key_Backspace, Qt::ControlModifier);
        fixture.workflow.settle();
        // One word is gone and the space in front of it stays, which is how a line edit deletes
        // the word before the cursor.
        QCOMPARE(field->text(), QStringLiteral("alpha "));
        QCOMPARE(deletes.count(), 0);
    }

    // Ctrl+F in the detail panel asks for this panel's search: what is typed before the window
    // manager has made this panel active still reaches the detail panel, and goes to the search.
    // A key that types nothing ends that; so does this panel becoming active.
    void keysTypedBeforeTheSearchPanelIsActiveSearch()
    {
        KeyboardFixture fixture;
        // The focus passed in is an editable text, since the prompt of the detail panel still has
        // the keyboard while the search panel is not active. Normally such a letter would be left
        // to that field.
        const auto typed = [&](int code, const QString& text) {
            return fixture.keyboard().handleMonitoredKeyDown(key(code, {}, text), TextFocus::editableText);
        };
        // The panel has not been shown at this point, so it cannot be active, and the request
        // opens the time in which typed letters are redirected to its search.
        fixture.viewModel->panelFocus().request(PanelFocus::Target::clipboardHistorySearch);
        QVERIFY(typed(Qt::Key_Z, QStringLiteral("z")));
        QVERIFY(typed(Qt::Key_Q, QStringLiteral("q")));
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->historySearch().query(), QStringLiteral("zq"));
        QVERIFY(fixture.view->state().showHistorySearchInput);
        // The Left key carries no text: it is let through and ends the redirection. The "a" after
        // it is an ordinary letter for the focused field again and must not reach the query.
        QVERIFY(!typed(Qt::Key_Left, {}));
        QVERIFY(!typed(Qt::Key_A, QStringLiteral("a")));

        // A second request opens the redirection anew, and this time it is the activation of the
        // window that ends it. The query keeps the "zq" of the first part, so the last "a" was not
        // added.
        fixture.viewModel->panelFocus().request(PanelFocus::Target::clipboardHistorySearch);
        fixture.view->show();
        fixture.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.view.get()));
        QVERIFY(!typed(Qt::Key_A, QStringLiteral("a")));
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->historySearch().query(), QStringLiteral("zq"));
    }

    // Each row starts from its own state; Escape is always handled.
    void escapeLadder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("outcome");
        // The rows follow the order in which one Escape looks for something to close. Only when no
        // editor, highlight, query or search row is left does it hide the panels.
        QTest::newRow("side editor, no changes") << "editor" << "editor cancelled";
        QTest::newRow("side editor, unsaved changes") << "unsaved editor" << "Save Changes? raised";
        QTest::newRow("highlighted suggestion") << "highlight" << "highlight cleared";
        QTest::newRow("search query") << "query" << "query cleared, selection restored";
        QTest::newRow("search row, empty query") << "search row" << "search row hidden";
        QTest::newRow("nothing") << "" << "panels hidden";
    }
    void escapeLadder()
    {
        QFETCH(QString, setup);
        QFETCH(QString, outcome);
        KeyboardFixture fixture;
        QSignalSpy hideRequests(&PanelEvents::shared(), &PanelEvents::hideMainWindowsRequested);
        FocusRequestLog focusLog(fixture.viewModel->panelFocus());
        fixture.state([](ContentViewState& state) { state.isHistoryFocused = true; });
        // This matches both "editor" and "unsaved editor"; the second one then also gets a draft
        // that differs from what was opened.
        if (setup.contains(QLatin1String("editor"))) {
            fixture.viewModel->openNoteEditor(1);
            fixture.workflow.settle();
        }
        if (setup == QLatin1String("unsaved editor"))
            fixture.viewModel->sideEditors().setNoteDraftText(QStringLiteral("changed"));
        if (setup == QLatin1String("highlight")) {
            fixture.viewModel->setPromptSuggestions({ QStringLiteral("a"), QStringLiteral("b") });
            fixture.state([](ContentViewState& state) { state.selectedSuggestionIndex = 1; });
        }
        if (setup == QLatin1String("query")) {
            // Index 0 is selected before the query is set, because that is the selection to come
            // back later. Index 1 is selected after the search has run, so the two can be told
            // apart: a final 0 can only come from restoring.
            fixture.viewModel->setSelectedClipboardIndicesInOrder({ 0 });
            fixture.workflow.settle();
            QVERIFY(fixture.workflow.awaitSearchIndex());
            fixture.viewModel->historySearch().setQuery(QStringLiteral("t1"));
            // The query does not filter at once but waits on the scheduler, so its time is moved
            // on by hand before settling.
            fixture.workflow.scheduler().advance(std::chrono::milliseconds(80));
            fixture.workflow.settle();
            fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        }
        if (setup == QLatin1String("search row"))
            fixture.state([](ContentViewState& state) { state.showHistorySearchInput = true; });

        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Escape)));
        fixture.workflow.settle();

        const ContentViewState& state = fixture.view->state();
        // The editor stays open only while the question is up. In the other rows it was either
        // cancelled or never opened, so one comparison fits them all.
        QCOMPARE(fixture.viewModel->sideEditors().isTextEditorOpen(), outcome == QLatin1String("Save Changes? raised"));
        QCOMPARE(fixture.viewModel->showTextSideEditorEscapeConfirmation(), outcome == QLatin1String("Save Changes? raised"));
        QStringList posts;
        if (outcome == QLatin1String("editor cancelled"))
            posts << "prompt input";
        if (outcome == QLatin1String("panels hidden"))
            posts << "hide panels";
        // The hide requests are written out as one "hide panels" each and joined with the logged
        // focus requests. As the whole list is compared, a row that expects nothing also fails on
        // an unexpected request, and a doubled one is noticed too.
        QCOMPARE(QStringList(hideRequests.size(), QStringLiteral("hide panels")) + focusLog.names, posts);
        if (outcome == QLatin1String("highlight cleared")) {
            QVERIFY(!state.selectedSuggestionIndex);
            QVERIFY(state.isInputFocused);
        }
        if (outcome == QLatin1String("query cleared, selection restored")) {
            QVERIFY(fixture.viewModel->historySearch().query().isEmpty());
            // The selection from before the search comes back.
            QCOMPARE(fixture.viewModel->selectedClipboardIndicesInOrder(), std::vector<int> { 0 });
        }
        if (outcome == QLatin1String("search row hidden")) {
            QVERIFY(!state.showHistorySearchInput);
            QVERIFY(state.isHistoryFocused);
        }
    }

    // While "Save Changes?" is up the panel's handler leaves every key to the question.
    void saveChangesTakesTheKeys()
    {
        KeyboardFixture fixture;
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::historyList); });
        fixture.viewModel->setShowTextSideEditorEscapeConfirmation(true);
        // Outside the question each of these keys has a use in the panel: a letter starts a
        // search, Escape goes down its ladder, Up moves the selection and Ctrl+F opens the search.
        for (const KeyPress& press : { key(Qt::Key_A, {}, QStringLiteral("a")), key(Qt::Key_Escape), key(Qt::Key_Up),
                                       key(Qt::Key_F, Qt::ControlModifier) })
            QVERIFY(!fixture.keyboard().handleKeyPress(press));
        QVERIFY(!fixture.keyboard().handleMonitoredKeyDown(key(Qt::Key_1, Qt::ControlModifier), TextFocus::none));
        // The monitor treats the two keys differently during the question: a number is let
        // through, but Delete with a row selected is still used up.
        QVERIFY(fixture.keyboard().handleMonitoredKeyDown(key(Qt::Key_Delete), TextFocus::none));
        fixture.workflow.settle();
        QVERIFY(fixture.viewModel->historySearch().query().isEmpty());
    }

    void tabCyclesTheFirstFourSuggestions()
    {
        KeyboardFixture fixture(ContentViewMode::detailOnly);
        // Five suggestions are given so that the limit shows: the fifth is never highlighted by
        // Tab or by the arrows.
        fixture.viewModel->setPromptSuggestions({ "a", "b", "c", "d", "e" });
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::promptInput); });
        QList<int> highlights;
        // The repeated 20 stands for one press that arrives twice. It is handled both times but
        // moves the highlight once, hence 0, 1, 1, 2, 3. Different stamps count as separate
        // presses however close they are.
        for (quint64 timestamp : { 10, 20, 20, 30, 40 }) {
            QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), timestamp)));
            highlights << *fixture.view->state().selectedSuggestionIndex;
        }
        QCOMPARE(highlights, (QList<int> { 0, 1, 1, 2, 3 }));
        // The arrows go round within the first four: Right from index 3 leads to 0, and Left from
        // there back to 3. Unlike Tab, they do not leave the pills at the end.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Right)));
        QCOMPARE(fixture.view->state().selectedSuggestionIndex, std::optional<int>(0));
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Left)));
        QCOMPARE(fixture.view->state().selectedSuggestionIndex, std::optional<int>(3));
        // Tab on the last pill leaves the pills for the next control.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), 50)));
        QCOMPARE(fixture.view->state().selectedSuggestionIndex, std::nullopt);
        // The stamp 50 comes again. Were it taken as a new press, the highlight would start over
        // at index 0, so the handler must remember the stamp even for the Tab that left the pills.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), 50)));
        QCOMPARE(fixture.view->state().selectedSuggestionIndex, std::nullopt);
        // A new stamp starts again at index 0, Right moves on to 1, and Return puts the suggestion
        // with that index, "b", into the prompt and empties the list of suggestions.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), 60)));
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Right)));
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Return)));
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->inputText(), QStringLiteral("b"));
        QVERIFY(fixture.viewModel->promptSuggestions().isEmpty());
        QVERIFY(!fixture.view->state().selectedSuggestionIndex);
        // Without suggestions Tab in the prompt still belongs to the panel: it moves to the next control.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), 70)));
        QVERIFY(!fixture.view->state().selectedSuggestionIndex);
    }

    // Tab in the history list of the main panel with a selection commits the open editor and asks
    // for the prompt on the next turn; without a selection, or from another control of the panel,
    // the key goes on and Qt moves the focus to the next control.
    void tabOutsideThePrompt_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("fromList");
        QTest::newRow("list, with a selection") << true << true;
        QTest::newRow("list, nothing selected") << false << true;
        QTest::newRow("a header button, with a selection") << true << false;
    }
    void tabOutsideThePrompt()
    {
        QFETCH(bool, selection);
        QFETCH(bool, fromList);
        KeyboardFixture fixture;
        fixture.view->show();
        // Real focus is needed in this test, since the handler has to tell the list from a button
        // in the same panel. A widget cannot hold the keyboard focus in a window that is not
        // active.
        QVERIFY(QTest::qWaitForWindowActive(fixture.view.get()));
        FocusRequestLog log(fixture.viewModel->panelFocus());
        fixture.viewModel->openNoteEditor(2);
        fixture.workflow.settle();
        fixture.viewModel->setSelectedClipboardIndicesInOrder(selection ? HistoryIndices { 0, 1 } : HistoryIndices {});
        // The state names the history list in all three rows, even when the header button is
        // focused next. The refusal for the button therefore has to come from the widget that
        // really has the focus.
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::historyList); });
        QWidget* control = fromList ? static_cast<QWidget*>(fixture.view->historyContent()->list())
                                    : fixture.view->historyContent()->header()->button(QStringLiteral("plus"));
        control->setFocus(Qt::TabFocusReason);
        const bool toPrompt = selection && fromList;
        QCOMPARE(fixture.keyboard().handleKeyPress(key(Qt::Key_Tab, {}, QStringLiteral("\t"), 5)), toPrompt);
        // The editor is still open directly after the key in each row, since committing it is left
        // to the next turn. After the settle it is closed only where Tab led to the prompt.
        QVERIFY(fixture.viewModel->sideEditors().isTextEditorOpen());
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->sideEditors().isTextEditorOpen(), !toPrompt);
        QCOMPARE(log.names.size(), toPrompt ? 1 : 0);
        // This panel only asks for the prompt. It does not mark a prompt input of its own as
        // focused.
        QVERIFY(!fixture.view->state().isInputFocused);
    }

    // Ctrl+N: the monitor waits two turns, the panel handler one; text fields keep the key.
    void commandN_data()
    {
        QTest::addColumn<bool>("throughMonitor");
        QTest::addColumn<TextFocus>("focus");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("order");
        // The test posts its marker right after the key. One posted turn is ahead of it, giving
        // "add", "marker". With two turns the first runs ahead of the marker but posts the second
        // behind it, giving "marker", "add".
        const QStringList twoTurns { "marker", "add" };
        const QStringList oneTurn { "add", "marker" };
        QTest::newRow("monitor") << true << TextFocus::none << true << twoTurns;
        // Even read-only text keeps Ctrl+N, whereas the delete keys go past such text to the rows.
        QTest::newRow("monitor, text field") << true << TextFocus::readOnlyText << false << QStringList { "marker" };
        QTest::newRow("panel handler") << false << TextFocus::none << true << oneTurn;
    }
    void commandN()
    {
        QFETCH(bool, throughMonitor);
        QFETCH(TextFocus, focus);
        QFETCH(bool, handled);
        QFETCH(QStringList, order);
        KeyboardFixture fixture;
        QStringList seen;
        // The observer is the context of the connection and is declared after the list, so it is
        // destroyed first. That cuts the connection before the list used by the lambda goes away.
        QObject observer;
        QObject::connect(&fixture.viewModel->panelFocus(), &PanelFocus::promptInputRequested, &observer, [&] { seen << "add"; });
        const int entries = int(fixture.workflow.clipboard().history().size());
        const KeyPress press = key(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(throughMonitor ? fixture.keyboard().handleMonitoredKeyDown(press, focus)
                                : fixture.keyboard().handleKeyPress(press),
                 handled);
        Platform::mainScheduler().post([&] { seen << "marker"; });
        fixture.workflow.settle();
        QCOMPARE(seen, order);
        // A handled key adds exactly one entry to the history, and a refused one leaves the count
        // alone.
        QCOMPARE(int(fixture.workflow.clipboard().history().size()), entries + (handled ? 1 : 0));
    }

    void commandNIsNotTheDetailPanels()
    {
        KeyboardFixture fixture(ContentViewMode::detailOnly);
        FocusRequestLog log(fixture.viewModel->panelFocus());
        QVERIFY(!fixture.keyboard().handleKeyPress(key(Qt::Key_N, Qt::ControlModifier)));
        // The key is tried again with the prompt focused, so the refusal does not depend on where
        // the focus is within the detail panel.
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::promptInput); });
        QVERIFY(!fixture.keyboard().handleKeyPress(key(Qt::Key_N, Qt::ControlModifier)));
        fixture.workflow.settle();
        QVERIFY(log.names.isEmpty());
        QCOMPARE(fixture.workflow.clipboard().history().size(), size_t(3));
    }

    // Ctrl+E opens the editor for one selected text row, also from a text field.
    void commandE()
    {
        KeyboardFixture fixture;
        FocusRequestLog log(fixture.viewModel->panelFocus());
        const KeyPress press = key(Qt::Key_E, Qt::ControlModifier);
        // Nothing is selected yet, and in the next try two rows are. Both are refused, because the
        // editor works on one entry and there would be none or no clear one to open.
        QVERIFY(!fixture.keyboard().handleMonitoredKeyDown(press, TextFocus::editableText));
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 0, 1 });
        QVERIFY(!fixture.keyboard().handleMonitoredKeyDown(press, TextFocus::editableText));
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        QVERIFY(fixture.keyboard().handleMonitoredKeyDown(press, TextFocus::editableText));
        // The key is already used up, but the editor opens on the next turn. Its index must then
        // be that of the selected row, and the focus is asked for once.
        QVERIFY(!fixture.viewModel->sideEditors().isTextEditorOpen());
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->sideEditors().mode(), SidePanelMode::clipboardEditor);
        QCOMPARE(fixture.viewModel->sideEditors().clipboardEditorIndex(), std::optional<int>(1));
        QCOMPARE(log.names.size(), 1);
    }

    // Return in the history goes down the paste road: the grab with its formatting, or, with Alt
    // while it can go as it is, as plain text.
    void returnInTheHistoryPastesTheSelection_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("types");
        const QStringList rich { "text/plain", "text/rtf", "text/html" };
        QTest::newRow("Return") << Qt::KeyboardModifiers() << QString() << rich;
        QTest::newRow("Alt+Return, direct") << Qt::KeyboardModifiers(Qt::AltModifier) << QString() << QStringList { "text/plain" };
        // With "fix" in the prompt the text cannot go as it is, so Alt loses its plain-text
        // meaning and the formatted types are expected as with Return alone.
        QTest::newRow("Alt+Return, a prompt typed") << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("fix") << rich;
    }
    void returnInTheHistoryPastesTheSelection()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, prompt);
        QFETCH(QStringList, types);
        KeyboardFixture fixture;
        // The recorder is made after the fixture and so is destroyed before it, and it is in place
        // before Return is pressed. Without it the paste would go to whatever the shared place
        // held.
        PasteRecorder target;
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        fixture.workflow.setTrusted(true);
        // The grab carries its formatting as HTML alone, with the other two parts empty. The rich
        // rows still expect "text/rtf", so that form has to be derived on the way to the
        // clipboard.
        fixture.viewModel->applyGrabbedText(QStringLiteral("one"), ClipboardRichText::create(std::nullopt, std::nullopt, "<b>one</b>"));
        fixture.viewModel->setInputText(prompt);
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::historyList); });
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Return, modifiers)));
        fixture.workflow.settle();
        QCOMPARE(target.prepared, 1);
        QCOMPARE(target.pastedTypes, QList<QStringList> { types });
        QCOMPARE(Platform::pasteboard().string(PasteboardType::string).value_or(QString()), QStringLiteral("one"));
        // A paste uses up the grab, so the same text cannot be sent a second time by another
        // Return.
        QCOMPARE(fixture.viewModel->grabbedText(), QString());
    }

    void arrowsMoveTheHistorySelection()
    {
        KeyboardFixture fixture;
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::historyList); });
        fixture.viewModel->setSelectedClipboardIndicesInOrder({ 1 });
        // Shift keeps row 1 selected and adds the neighbour, which makes two. Without Shift the
        // count could not show whether the selection grew or just moved.
        QVERIFY(fixture.keyboard().handleKeyPress(key(Qt::Key_Up, Qt::ShiftModifier)));
        fixture.workflow.settle();
        QCOMPARE(fixture.viewModel->selectedClipboardIndicesInOrder().size(), size_t(2));
        fixture.state([](ContentViewState& state) { state.applyFocusMove(FocusTarget::promptInput); });
        // With the prompt focused and no suggestions to move through, Up is not used up and the
        // selection of the history is left to itself.
        QVERIFY(!fixture.keyboard().handleKeyPress(key(Qt::Key_Up)));
    }
};

// QTEST_MAIN creates the application object that the widgets here need. The class with Q_OBJECT is
// defined in a source file, so the output of moc has to be included below it, where the class is
// already complete.
QTEST_MAIN(tst_ContentViewKeyboard)
#include "tst_ContentViewKeyboard.moc"
