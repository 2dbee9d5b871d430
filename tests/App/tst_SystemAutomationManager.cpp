/*
 * Drives the capture of selected text, and the selection rules it rests on, against an in-memory
 * platform, so no real window, key or clipboard takes part. A test sets up the front program, its
 * focused element, the pasteboard and the PRIMARY selection, then runs a manager whose pauses
 * advance a simulated clock. The front program's answer to a posted key is played by a hook that
 * writes to the pasteboard. Outcomes are judged by the returned text, the keys posted and the
 * pasteboard's change count, which together show the path taken. The shared platform is rebuilt
 * before every test function and data row, and it must exist before a manager is made.
 */
#include "AutomationTestPlatform.h"

#include "App/SystemAutomationManager.h"
#include "App/TrackingFocusManager.h"
#include "Platform/PasteboardType.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// What the focused element says through its selected range: Reported gives a length above zero,
// None gives 0, and Unknown leaves the range unset, so the element does not answer at all.
enum class Selection { Reported, None, Unknown };
// The pasteboard before the capture. Flavours and Unreadable get the same item written; Unreadable
// first swaps in a pasteboard that also lists a type with no data behind it. Empty gets no write.
enum class Before { Flavours, Empty, Unreadable };

// A pasteboard that lists a type it cannot deliver, as a promised flavour whose owner is gone.
class PromisingPasteboard : public InMemoryPasteboard {
public:
    QStringList types() const override { return InMemoryPasteboard::types() << QStringLiteral("application/x-promised"); }
};

// The HTML flavour is added only when given, so the one-argument form makes an item of exactly one
// type.
PasteboardItem textItem(const QString& text, const QString& html = {})
{
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    if (!html.isEmpty())
        item.setString(PasteboardType::html, html);
    return item;
}

} // namespace

// Test columns travel as QVariant, which needs these declarations. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace, and before the
// first use in a column.
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QList<qint64>>)
Q_DECLARE_METATYPE(std::optional<KeyEvents::Chord>)
Q_DECLARE_METATYPE(SystemAutomationManager::SelectionState)

class tst_SystemAutomationManager : public QObject {
    Q_OBJECT

    std::unique_ptr<AutomationTestPlatform> m_platform;
    // One entry for each pause the manager makes, counted from the call of manager() and not from
    // the previous pause.
    QList<int> m_looks; // milliseconds after the start
    // Runs at the end of each pause, after the clock has moved and a due late copy has been
    // written, so it sees the state the manager is about to look at.
    std::function<void()> m_onPause;
    // A copy that arrives during the wait and not at the key press: the time after which it is
    // due, and its text. The pause that delivers it empties this field.
    std::optional<std::pair<std::chrono::milliseconds, QString>> m_lateCopy;

    // Builds a manager that never really sleeps: its pause function moves the simulated clock on
    // and returns. The starting time is taken here, so a test that checks times should make the
    // manager right before it captures.
    SystemAutomationManager manager(TrackingFocusManager* tracker = nullptr)
    {
        const TimePoint start = m_platform->clock->now();
        return SystemAutomationManager(nullptr, tracker, [this, start](std::chrono::milliseconds duration) {
            m_platform->clock->advance(duration);
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_platform->clock->now() - start);
            // The total is recorded: a pause of 80 ms followed by one of 20 ms gives 80 and 100.
            m_looks << int(elapsed.count());
            // The first pause that ends at or after the due time delivers the copy. The exchange
            // empties the field in the same step; otherwise each later pause would write the text
            // again and move the change count.
            if (m_lateCopy && elapsed >= m_lateCopy->first)
                m_platform->pasteboard->writeItem(textItem(std::exchange(m_lateCopy, std::nullopt)->second));
            if (m_onPause)
                m_onPause();
        });
    }

    // The front program answers the copy key by copying `text` (none: it ignores the key).
    void frontCopies(const std::optional<QString>& text)
    {
        // The text is captured by value because the hook runs later, when the key is posted, and
        // by then the argument may be gone. An ignored key still counts as posted; only the
        // pasteboard stays as it was.
        m_platform->keyEvents->onPost = [this, text](const KeyEvents::Chord&) {
            if (text)
                m_platform->pasteboard->writeItem(textItem(*text));
        };
    }

    std::shared_ptr<InMemoryAccessibleElement> focusElement()
    {
        // The platform and the caller share this element, so what a test sets on it after this
        // call is what the manager will read.
        auto element = std::make_shared<InMemoryAccessibleElement>();
        m_platform->accessibility->systemFocused = element;
        return element;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a changed
    // front program or pasteboard cannot leak into the next case. The three other fields live in
    // the test object, not in the platform, and need their own reset.
    void init()
    {
        m_platform = std::make_unique<AutomationTestPlatform>();
        m_looks.clear();
        m_onPause = nullptr;
        m_lateCopy.reset();
    }

    // In the optional columns an absent value has a meaning of its own: for `copy` the program
    // ignores the key, for `elementText` the element gives no text, for `expected` the capture
    // returns nothing. `keystroke` tells whether a copy key is posted, whether or not the program
    // answers it.
    void capture_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("selfInFront");
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<Before>("before");
        QTest::addColumn<std::optional<QString>>("copy");
        QTest::addColumn<std::optional<QString>>("elementText");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<bool>("keystroke");
        // A streamed value must have exactly the column's type, so the rows use this constant and
        // S(...) where a bare std::nullopt or literal would not match.
        const std::optional<QString> none;
        using S = std::optional<QString>;
        QTest::newRow("selected word, clipboard of several flavours restored")
            << true << false << Selection::Reported << Before::Flavours << S("word") << none << S("word") << true;
        QTest::newRow("selected word, empty clipboard left empty")
            << true << false << Selection::Reported << Before::Empty << S("word") << none << S("word") << true;
        // The element's text is the fallback after an unanswered key, so the key is still
        // expected.
        QTest::newRow("selection reported, copy ignored: the element's text")
            << true << false << Selection::Reported << Before::Flavours << none << S("word") << S("word") << true;
        QTest::newRow("selection reported, copy ignored, element silent: nothing")
            << true << false << Selection::Reported << Before::Flavours << none << none << none << true;
        // Editors that copy the current line when nothing is selected would pass it off as a
        // selection. With range 0, "line\n" is one line with one final line feed, so it is
        // dropped.
        QTest::newRow("no selection, the editor copies the line")
            << true << false << Selection::None << Before::Flavours << S("line\n") << none << none << true;
        // Range 0 alone does not reject a copy: "a\nb" does not have the shape of a copied line,
        // so it is believed over the element.
        QTest::newRow("no selection, two lines") << true << false << Selection::None << Before::Flavours << S("a\nb") << none << S("a\nb") << true;
        QTest::newRow("no selection, a line feed alone") << true << false << Selection::None << Before::Flavours << S("\n") << none << S("\n") << true;
        QTest::newRow("no selection, CR LF at the end") << true << false << Selection::None << Before::Flavours << S("a\r\n") << none << S("a\r\n") << true;
        QTest::newRow("no selection, no copy") << true << false << Selection::None << Before::Flavours << none << none << none << true;
        // An element that does not answer is treated with the same suspicion as one reporting no
        // selection: "x" is kept, "x\n" is dropped.
        QTest::newRow("state unknown, copy taken") << true << false << Selection::Unknown << Before::Empty << S("x") << none << S("x") << true;
        QTest::newRow("state unknown, whole line") << true << false << Selection::Unknown << Before::Empty << S("x\n") << none << none << true;
        // The clipboard is borrowed only if all of it can be put back. A listed type that cannot
        // be read rules that out, so the key is not posted even though the program would have
        // answered.
        QTest::newRow("an unreadable type: no keystroke")
            << true << false << Selection::Reported << Before::Unreadable << S("word") << none << none << false;
        QTest::newRow("this program in front") << true << true << Selection::Reported << Before::Flavours << S("word") << none << none << false;
        QTest::newRow("synthetic input impossible") << false << false << Selection::Reported << Before::Flavours << S("word") << none << none << false;
        // Without permission to post keys the element is the only source left. The next two rows
        // bound it: text beside a range of 0 is not used, and neither is an element while this
        // program is in front.
        QTest::newRow("synthetic input impossible: the element's selection")
            << false << false << Selection::Reported << Before::Flavours << S("word") << S("selected") << S("selected") << false;
        QTest::newRow("synthetic input impossible, nothing selected: nothing")
            << false << false << Selection::None << Before::Flavours << S("line\n") << S("stale") << none << false;
        QTest::newRow("synthetic input impossible, this program in front")
            << false << true << Selection::Reported << Before::Flavours << S("word") << S("selected") << none << false;
    }
    void capture()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, selfInFront);
        QFETCH(Selection, selection);
        QFETCH(Before, before);
        QFETCH(std::optional<QString>, copy);
        QFETCH(std::optional<QString>, elementText);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, keystroke);

        // The swap has to come before the write and the two snapshots below, so that all of them
        // concern the pasteboard the manager will use.
        if (before == Before::Unreadable)
            m_platform->pasteboard = AutomationTestPlatform::install<PromisingPasteboard>(Platform::setPasteboard);
        if (before != Before::Empty) {
            PasteboardItem item = textItem("earlier text", "<b>earlier</b> text");
            // The length is passed because the data begins with a NUL byte, at which the
            // constructor would otherwise stop. Such bytes would not survive a round trip through
            // text, so the final comparison also covers binary flavours.
            item.setData("application/x-editor-private", QByteArray("\x00\x01\xff", 3));
            m_platform->pasteboard->writeItem(item);
        }
        const QList<PasteboardItem> itemsBefore = m_platform->pasteboard->items();
        const qint64 countBefore = m_platform->pasteboard->changeCount();
        m_platform->accessibility->trusted = trusted;
        if (selfInFront)
            m_platform->workspace->frontmost = AutomationTestPlatform::self();
        auto element = focusElement();
        // For Unknown the range is left as a new element has it. The text below is set regardless,
        // so a row can pair a range of 0 with leftover text.
        if (selection != Selection::Unknown)
            element->selectedTextRange = selection == Selection::Reported ? 4 : 0;
        element->selectedText = elementText;
        frontCopies(copy);

        const auto result = manager().captureSelectedText();

        QCOMPARE(result.text, expected);
        QCOMPARE(m_platform->keyEvents->posted.size(), keystroke ? 1 : 0);
        // A failed QCOMPARE returns from the test function, so first() is reached only when the
        // list holds its one event. The key must have gone to the window that was in front.
        if (keystroke)
            QCOMPARE(m_platform->keyEvents->posted.first().window, m_platform->workspace->frontmost->window);
        // Whatever happened, the clipboard holds what it held before; it was written only when the copy moved it.
        QCOMPARE(m_platform->pasteboard->items(), itemsBefore);
        // Two booleans are compared. For a copied word, keystroke && copy is true, so the count
        // must have moved; for an ignored key or no key it must be unchanged, meaning that nothing
        // was needlessly written back.
        QCOMPARE(m_platform->pasteboard->changeCount() == countBefore, !(keystroke && copy));
        // A capture must not ask the user for the permission, not even in the rows where it is
        // lacking.
        QCOMPARE(m_platform->accessibility->trustRequests, 0);
    }

    // The front program ignores the key, so nothing ends the wait early and the full schedule
    // shows.
    void looksAt80ThenEvery20UntilTheDeadline()
    {
        focusElement()->selectedTextRange = 0;
        frontCopies(std::nullopt);
        manager().captureSelectedText();
        QList<int> expected;
        // 80, 100, 120 and so on up to and including 360 make 15 looks, the last one at the
        // deadline.
        for (int look = 80; look <= 360; look += 20)
            expected << look;
        QCOMPARE(m_looks, expected);
    }

    void aLateCopyEndsTheWaitAtTheNextLook()
    {
        focusElement()->selectedTextRange = 0;
        // 130 ms falls between the looks at 120 and 140. The copy is written by the pause that
        // ends at 140, so that look finds it and no later one follows. No answer to the key itself
        // is set up here.
        m_lateCopy = std::pair { 130ms, QStringLiteral("late but in time") };
        const auto result = manager().captureSelectedText();
        QCOMPARE(m_looks, (QList<int> { 80, 100, 120, 140 }));
        QCOMPARE(result.text, std::optional<QString>("late but in time"));
        // The pasteboard was empty at the start, so putting it back means removing the late text
        // too.
        QVERIFY(m_platform->pasteboard->items().isEmpty());
    }

    // The pause hook is the way into the middle of a running capture. From there the test checks
    // that the tracker is suspended and tries to start a second capture on the same manager.
    void theTrackerRestsAndNoSecondCaptureStartsDuringTheWait()
    {
        TrackingFocusManager tracker;
        tracker.startMonitoring();
        focusElement()->selectedTextRange = 3;
        auto automation = manager(&tracker);
        // Starts with a value, so finding it empty at the end proves both that the nested call ran
        // and that it returned nothing. Once it is empty, the hook does not try again.
        std::optional<QString> nested = QStringLiteral("not run");
        m_onPause = [&] {
            QVERIFY(!tracker.isMonitoring());
            if (nested)
                nested = automation.captureSelectedText().text;
        };
        frontCopies(QStringLiteral("abc"));
        QCOMPARE(automation.captureSelectedText().text, std::optional<QString>("abc"));
        QCOMPARE(nested, std::nullopt);
        // One key in total: the nested call was turned away before it could post its own.
        QCOMPARE(m_platform->keyEvents->posted.size(), 1);
        QVERIFY(tracker.isMonitoring());
    }

    // A press made before our panel took the keyboard: the program left behind is read where it
    // sits, its PRIMARY selection first, then its focused element's; never with a key, which would
    // reach our panel.
    void selectionLeftBehindNeedsNoKey_data()
    {
        QTest::addColumn<bool>("pressFoundKeyboardElsewhere");
        QTest::addColumn<bool>("primaryOfTheProgram");
        QTest::addColumn<std::optional<QString>>("expected");
        using S = std::optional<QString>;
        QTest::newRow("its PRIMARY selection") << true << true << S("from primary");
        QTest::newRow("another program's PRIMARY: its element's") << true << false << S("element");
        QTest::newRow("the press found our panel: nothing") << false << true << S();
    }
    void selectionLeftBehindNeedsNoKey()
    {
        QFETCH(bool, pressFoundKeyboardElsewhere);
        QFETCH(bool, primaryOfTheProgram);
        QFETCH(std::optional<QString>, expected);
        const RunningApplication editor = AutomationTestPlatform::editor();
        // The field is reachable only from the program, through its focused window. The
        // system-wide focus stays unset, as it would no longer point into the program left behind.
        auto window = std::make_shared<InMemoryAccessibleElement>();
        auto field = std::make_shared<InMemoryAccessibleElement>();
        field->processIdentifier = editor.processIdentifier;
        field->selectedTextRange = 7;
        field->selectedText = QStringLiteral("element");
        window->focusedElement = AccessibleElementRef(field);
        m_platform->accessibility->programs[editor.processIdentifier].focusedWindow = AccessibleElementRef(window);
        TrackingFocusManager tracker;
        // The tracker has to note the front program before this program takes its place in the
        // next line; in the other order it would have no editor to lead back to.
        tracker.updateFrontApp();
        m_platform->workspace->frontmost = AutomationTestPlatform::self();
        m_platform->primary->ownerWindow = primaryOfTheProgram ? editor.window : 0x800001;
        m_platform->primary->text = QStringLiteral("from primary");
        // A trap: if a key were posted after all, "copied" would appear on the pasteboard and
        // could be taken for the result.
        frontCopies(QStringLiteral("copied"));

        QCOMPARE(manager(&tracker).captureSelectedText(pressFoundKeyboardElsewhere).text, expected);
        QVERIFY(m_platform->keyEvents->posted.isEmpty());
    }

    // The sources are asked in column order, and the first that answers decides. The state is
    // indeterminate only when none does, which is different from an answer of "nothing selected".
    void selectionState_data()
    {
        QTest::addColumn<std::optional<qint64>>("range");
        QTest::addColumn<std::optional<QList<qint64>>>("ranges");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<SystemAutomationManager::SelectionState>("expected");
        using State = SystemAutomationManager::SelectionState;
        using Ranges = std::optional<QList<qint64>>;
        // A single range of 0 settles it, although both the ranges and the text would report a
        // selection.
        QTest::newRow("range wins") << std::optional<qint64>(0) << Ranges(QList<qint64> { 5 }) << std::optional<QString>("x") << State::noSelection;
        // Negative lengths count as 0: -4, 0 and 2 give 0 + 0 + 2 = 2, a selection. A plain sum
        // would be -2.
        QTest::newRow("ranges summed, negative as 0") << std::optional<qint64>() << Ranges(QList<qint64> { -4, 0, 2 }) << std::optional<QString>() << State::hasSelection;
        QTest::newRow("empty ranges do not answer") << std::optional<qint64>() << Ranges(QList<qint64> {}) << std::optional<QString>("") << State::noSelection;
        QTest::newRow("text answers") << std::optional<qint64>() << Ranges() << std::optional<QString>("x") << State::hasSelection;
        QTest::newRow("nothing answers") << std::optional<qint64>() << Ranges() << std::optional<QString>() << State::indeterminate;
    }
    void selectionState()
    {
        QFETCH(std::optional<qint64>, range);
        QFETCH(std::optional<QList<qint64>>, ranges);
        QFETCH(std::optional<QString>, text);
        QFETCH(SystemAutomationManager::SelectionState, expected);
        auto element = std::make_shared<InMemoryAccessibleElement>();
        element->selectedTextRange = range;
        element->selectedTextRanges = ranges;
        element->selectedText = text;
        // No system-wide focus known: the front program's own focused element answers.
        m_platform->accessibility->programs[AutomationTestPlatform::editor().processIdentifier].focusedElement = element;
        QCOMPARE(manager().selectionState(AutomationTestPlatform::editor()), expected);
    }

    // An empty role means the element has no role attribute. The two flags of a chord are Ctrl and
    // then Shift, as the first two rows show; an empty chord means that no key may be sent.
    void terminals_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("role");
        QTest::addColumn<std::optional<KeyEvents::Chord>>("chord");
        using Chord = std::optional<KeyEvents::Chord>;
        QTest::newRow("an editor copies on Ctrl+C") << "Mousepad" << "AXTextArea" << Chord({ KeyEvents::Key::C, true, false });
        QTest::newRow("GNOME Terminal on Ctrl+Shift+C") << "Gnome-terminal" << "" << Chord({ KeyEvents::Key::C, true, true });
        QTest::newRow("an unknown terminal by its role") << "Fancyterm" << "AXTerminal" << Chord({ KeyEvents::Key::C, true, true });
        QTest::newRow("xterm gets no key") << "XTerm" << "" << Chord();
        // The window class outranks the role: AXTerminal alone would lead to Ctrl+Shift+C, as in
        // the Fancyterm row, but this class gets no key.
        QTest::newRow("urxvt gets no key") << "URxvt" << "AXTerminal" << Chord();
    }
    void terminals()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, role);
        QFETCH(std::optional<KeyEvents::Chord>, chord);
        m_platform->workspace->frontmost->windowClass = windowClass;
        auto element = focusElement();
        element->selectedTextRange = 5;
        if (!role.isEmpty())
            element->attributes.insert(Accessibility::Attribute::Role, role);
        // The two sources hold different texts, so the result tells which was used: "ls -l" can
        // only come through the key, "from primary" only from the PRIMARY selection.
        frontCopies(QStringLiteral("ls -l"));
        m_platform->primary->ownerWindow = m_platform->workspace->frontmost->window;
        m_platform->primary->text = QStringLiteral("from primary");

        const auto result = manager().captureSelectedText();

        QCOMPARE(m_platform->keyEvents->posted.size(), chord ? 1 : 0);
        if (chord)
            QCOMPARE(m_platform->keyEvents->posted.first().chord, *chord);
        QCOMPARE(result.text, std::optional<QString>(chord ? "ls -l" : "from primary"));
    }

    // Nothing is left to read here: the class rules out a key, no element has the focus, and the
    // PRIMARY selection belongs to another window. The result must be empty, not the other
    // program's text.
    void terminalWithoutCopyKeyAndPrimaryElsewhere()
    {
        m_platform->workspace->frontmost->windowClass = QStringLiteral("XTerm");
        m_platform->primary->ownerWindow = 0x800001;
        m_platform->primary->text = QStringLiteral("another program's selection");
        QCOMPARE(manager().captureSelectedText().text, std::nullopt);
        QVERIFY(m_platform->keyEvents->posted.isEmpty());
    }

    // Where the session tells every program's selection (Wayland's data control), and where the
    // front program lost the keyboard before the copy key (to the panel a start puts up): the front
    // program's selection first, then its element's, and the synthetic copy only without either,
    // where it can reach the program.
    void selectionReadWithoutKey_data()
    {
        QTest::addColumn<bool>("sessionWide");
        QTest::addColumn<bool>("keyReaches");
        QTest::addColumn<bool>("primaryOfFront");
        QTest::addColumn<std::optional<QString>>("elementText");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<bool>("keystroke");
        using S = std::optional<QString>;
        QTest::newRow("session-wide: the front program's selection") << true << true << true << S("element") << S("from primary") << false;
        QTest::newRow("session-wide, another program's selection: the element's")
            << true << true << false << S("element") << S("element") << false;
        // The only row with a key: the selection belongs to another window and the element is
        // silent, but the front program can still be reached.
        QTest::newRow("session-wide, neither: the copy") << true << true << false << S() << S("copied") << true;
        QTest::newRow("keyboard lost: the front program's selection") << false << false << true << S("element") << S("from primary") << false;
        QTest::newRow("keyboard lost, another program's selection: the element's")
            << false << false << false << S("element") << S("element") << false;
    }
    void selectionReadWithoutKey()
    {
        QFETCH(bool, sessionWide);
        QFETCH(bool, keyReaches);
        QFETCH(bool, primaryOfFront);
        QFETCH(std::optional<QString>, elementText);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, keystroke);
        m_platform->pasteboard->writeItem(textItem("earlier"));
        const qint64 countBefore = m_platform->pasteboard->changeCount();
        m_platform->primary->sessionWide = sessionWide;
        // False stands for a front program that has lost the keyboard, so a posted key would not
        // get to it.
        m_platform->keyEvents->accepts = keyReaches;
        m_platform->primary->ownerWindow = primaryOfFront ? m_platform->workspace->frontmost->window : 0x800001;
        m_platform->primary->text = QStringLiteral("from primary");
        auto element = focusElement();
        element->selectedTextRange = 4;
        element->selectedText = elementText;
        frontCopies(QStringLiteral("copied"));

        QCOMPARE(manager().captureSelectedText().text, expected);
        QCOMPARE(m_platform->keyEvents->posted.size(), keystroke ? 1 : 0);
        // The program answers every key in this test, so the count moves exactly when a key was
        // posted. The next check holds in both cases, as a borrowed clipboard is put back.
        QCOMPARE(m_platform->pasteboard->changeCount() == countBefore, !keystroke);
        QCOMPARE(m_platform->pasteboard->string(PasteboardType::string), std::optional<QString>("earlier"));
    }

    // Where other programs' copies show only to the focused window (Wayland without data control),
    // no copy key is pressed: the element's selection, else nothing, and the clipboard as it was.
    void copiesUnseenFromTheBackgroundNeedNoKey_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<std::optional<QString>>("expected");
        using S = std::optional<QString>;
        QTest::newRow("the element's selection") << Selection::Reported << S("element");
        QTest::newRow("no selection: nothing") << Selection::None << S();
    }
    void copiesUnseenFromTheBackgroundNeedNoKey()
    {
        QFETCH(Selection, selection);
        QFETCH(std::optional<QString>, expected);
        m_platform->pasteboard->writeItem(textItem("earlier"));
        const qint64 countBefore = m_platform->pasteboard->changeCount();
        m_platform->pasteboard->backgroundCopiesShow = false;
        auto element = focusElement();
        // The element offers its text in both rows, so in the second it is the range of 0 alone
        // that holds it back.
        element->selectedTextRange = selection == Selection::Reported ? 7 : 0;
        element->selectedText = QStringLiteral("element");
        frontCopies(QStringLiteral("copied"));

        QCOMPARE(manager().captureSelectedText().text, expected);
        QVERIFY(m_platform->keyEvents->posted.isEmpty());
        QCOMPARE(m_platform->pasteboard->changeCount(), countBefore);
    }

    // The shape looked for is at least one character, no line feed among them, and then a single
    // line feed at the end. The capture uses it to tell an editor's copy of the current line from
    // a real selection.
    void wholeLineCopy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("one line") << "a\n" << true;
        QTest::newRow("ends in two line feeds") << "a\n\n" << false;
        QTest::newRow("a line feed alone") << "\n" << false;
        // Unicode text segmentation keeps CR LF together as one character, so this text does not
        // end in a line feed of its own.
        QTest::newRow("CR LF is one character") << "a\r\n" << false;
        QTest::newRow("two lines") << "a\nb" << false;
        QTest::newRow("two lines, final line feed") << "a\nb\n" << false;
        QTest::newRow("no line feed") << "a" << false;
        // A thumb with a skin tone: two code points, four UTF-16 units, one visible character.
        // Characters beyond the basic plane must not disturb the search for the line feed.
        QTest::newRow("emoji line") << "\U0001F44D\U0001F3FD\n" << true;
    }
    void wholeLineCopy()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(SystemAutomationManager::looksLikeWholeLineCopy(text), expected);
    }
};

// The test class is declared in a .cpp file, so the generated moc code has to be included after
// it; without it the class would not link.
QTEST_MAIN(tst_SystemAutomationManager)
#include "tst_SystemAutomationManager.moc"
