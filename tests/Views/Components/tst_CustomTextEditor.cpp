/*
 * Types into the plain text edit inside CustomTextEditor and checks the text, the edits reported
 * to the owner and the callbacks for special keys. LoggedEditor plays the owner: it logs
 * callbacks, stores each edited text and hands it straight back to the editor. Edits arrive during
 * the key press, while callbacks wait in a hand-driven scheduler until the test runs it. init()
 * therefore has to install a fresh scheduler before a test builds its editor.
 */
#include "Platform/ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/CustomTextEditor.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// An editor whose callbacks write their names into a log.
struct LoggedEditor {
    // The lambdas capture this, so the object has to stay where it was built; its QObject member
    // already rules out a copy.
    explicit LoggedEditor(bool withCommandDelete)
    {
        CustomTextEditor::Callbacks callbacks;
        callbacks.onCommit = [this] { log << QStringLiteral("commit"); };
        callbacks.onUpArrowAtTop = [this] { log << QStringLiteral("up"); };
        callbacks.onDownArrowAtBottom = [this] { log << QStringLiteral("down"); };
        callbacks.onTab = [this](ulong) { log << QStringLiteral("tab"); };
        callbacks.onEscape = [this] { log << QStringLiteral("escape"); };
        // Left unset otherwise, so that the keys table can check Ctrl+Backspace with nobody
        // listening.
        if (withCommandDelete)
            callbacks.onCommandDelete = [this] { log << QStringLiteral("commandDelete"); };
        editor.setCallbacks(std::move(callbacks));
        // The owner keeps the bound text and pushes it back, as the prompt does.
        QObject::connect(&editor, &CustomTextEditor::textEdited, &editor, [this](const QString& text) {
            // Handing the text back happens inside the edit's own signal. If setText() reported
            // that as another edit, this lambda would call itself again.
            bound = text;
            editor.setText(bound);
        });
    }

    QPlainTextEdit* plain() const { return qobject_cast<QPlainTextEdit*>(editor.textView()->editor()); }
    // Positions count UTF-16 units. The anchor goes to the start and the caret to the end of the
    // range; a length of 0 just places the caret.
    void select(int start, int length)
    {
        QTextCursor cursor = plain()->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        plain()->setTextCursor(cursor);
    }

    CustomTextEditor editor;
    QString bound;
    QStringList log;
};

// Three emoji of 2 units and two joiners of 1 make 8 UTF-16 units that show as one character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

} // namespace

class tst_CustomTextEditor : public QObject {
    Q_OBJECT

private:
    // Platform owns the scheduler; this pointer serves to run it and is renewed before each test
    // and data row.
    ManualScheduler* m_scheduler = nullptr;

private Q_SLOTS:
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("withCommandDelete");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QStringList>("calls");
        const QStringList none;
        const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        row("Return commits") << "abc" << 3 << 0 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << "abc" << QStringList { "commit" };
        row("keypad Enter commits") << "abc" << 3 << 0 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << "abc" << QStringList { "commit" };
        row("Ctrl+Return commits") << "abc" << 3 << 0 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "abc" << QStringList { "commit" };
        // The line feed goes in at the caret, here between a and b, and nothing is committed.
        row("Shift+Return: a line feed") << "ab" << 1 << 0 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << "a\nb" << none;
        row("Alt+Return: a line feed") << "ab" << 2 << 0 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier) << true << "ab\n" << none;
        row("Alt+keypad Enter: a line feed") << "ab" << 2 << 0 << int(Qt::Key_Enter) << (Qt::AltModifier | Qt::KeypadModifier) << true << "ab\n" << none;
        row("Up with the caret at 0") << "ab\ncd" << 0 << 0 << int(Qt::Key_Up) << Qt::KeyboardModifiers() << true << "ab\ncd" << QStringList { "up" };
        // The caret itself is at 4, on the second line. The callback still comes, so the start of
        // the selection counts.
        row("Up with a selection from 0") << "ab\ncd" << 0 << 4 << int(Qt::Key_Up) << Qt::KeyboardModifiers() << true << "ab\ncd" << QStringList { "up" };
        // The second line starts at 3, so the caret has a line above it and the key stays an
        // ordinary caret move.
        row("Up on the second line moves the caret") << "ab\ncd" << 4 << 0 << int(Qt::Key_Up) << Qt::KeyboardModifiers() << true << "ab\ncd" << none;
        // The caret is at 3 + 8 = 11, the end of the text in UTF-16 units; counting the emoji as
        // one character would put the end at 4.
        row("Down at the end, after an emoji") << QString("hi " + family) << int(3 + family.size()) << 0 << int(Qt::Key_Down) << Qt::KeyboardModifiers() << true << QString("hi " + family) << QStringList { "down" };
        // The caret is on the last line but not at the end of the text, and that is not enough for
        // the callback.
        row("Down before the emoji moves the caret") << QString("hi " + family) << 3 << 0 << int(Qt::Key_Down) << Qt::KeyboardModifiers() << true << QString("hi " + family) << none;
        row("Tab keeps the text") << "a b" << 1 << 0 << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << true << "a b" << QStringList { "tab" };
        row("Escape keeps the text") << "a b" << 1 << 0 << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true << "a b" << QStringList { "escape" };
        // A plain text edit would delete the word before the caret; here the key must be swallowed
        // even without a handler.
        row("Ctrl+Backspace without a handler: nothing") << "one two" << 7 << 0 << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << "one two" << none;
        row("Ctrl+Backspace reports, deletes nothing") << "one two" << 7 << 0 << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "one two" << QStringList { "commandDelete" };
        row("Ctrl+Delete reports, deletes nothing") << "one two" << 0 << 0 << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "one two" << QStringList { "commandDelete" };
        row("Backspace deletes one character") << "one two" << 7 << 0 << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << true << "one tw" << none;
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, withCommandDelete);
        QFETCH(QString, textAfter);
        QFETCH(QStringList, calls);

        LoggedEditor logged(withCommandDelete);
        logged.bound = text;
        // setText() reports no edit, which is why bound is set by hand above.
        logged.editor.setText(text);
        logged.select(selectionStart, selectionLength);
        QTest::keyClick(logged.plain(), Qt::Key(key), modifiers);
        // Callbacks come on a later turn, never inside the key press.
        QVERIFY(logged.log.isEmpty());
        m_scheduler->runPending();
        QCOMPARE(logged.log, calls);
        QCOMPARE(logged.editor.text(), textAfter);
        // The owner hears of the text through an edit, so bound is worth checking just for rows
        // that change it.
        if (textAfter != text)
            QCOMPARE(logged.bound, textAfter);
        // A key that is reported must leave the start of the selection alone. Rows without a
        // callback may move the caret, and Tab is exempt.
        if (!calls.isEmpty() && key != Qt::Key_Tab)
            QCOMPARE(logged.editor.textView()->selection().location, qsizetype(selectionStart));
    }

    // Each callback runs after the edits typed before it have reached the owner.
    void callbacksFollowTheEditsBeforeThem()
    {
        LoggedEditor logged(true);
        QString boundAtCommit;
        CustomTextEditor::Callbacks callbacks;
        callbacks.onCommit = [&] { boundAtCommit = logged.bound; };
        // Replaces the logging callbacks; the new one reads bound at the moment it runs, not when
        // the key is pressed.
        logged.editor.setCallbacks(callbacks);
        QTest::keyClicks(logged.plain(), QStringLiteral("fix"));
        // The scheduler has not run yet, so the edits must have come through during the key
        // presses.
        QCOMPARE(logged.bound, QStringLiteral("fix"));
        QTest::keyClick(logged.plain(), Qt::Key_Return);
        m_scheduler->runPending();
        QCOMPARE(boundAtCommit, QStringLiteral("fix"));
    }

    // A text that the field shows unedited comes back unchanged; an edit keeps the rest's forms.
    void textKeepsItsForms()
    {
        // Reading the document back with toPlainText() would lose these forms: Qt returns \r\n and
        // U+2028 as \n, and U+00A0 as a space.
        const QString text = QStringLiteral("line one\r\nline\u00A0two\u2028three");
        LoggedEditor logged(true);
        QSignalSpy edits(&logged.editor, &CustomTextEditor::textEdited);
        logged.editor.setText(text);
        QCOMPARE(logged.editor.text(), text);
        QCOMPARE(edits.count(), 0);

        // characterCount() includes the final paragraph separator, so one less is the position at
        // the end of the text.
        logged.select(int(logged.plain()->document()->characterCount() - 1), 0);
        QTest::keyClicks(logged.plain(), QStringLiteral("!"));
        QCOMPARE(logged.bound, text + QStringLiteral("!"));
    }

    void newBoundTextReplacesTheWholeText()
    {
        LoggedEditor logged(true);
        logged.editor.setText(QStringLiteral("first draft"));
        // Typing first gives the editor an edited state, of which the next setText() must leave
        // nothing behind.
        QTest::keyClicks(logged.plain(), QStringLiteral("x"));
        logged.editor.setText(QStringLiteral("other"));
        QCOMPARE(logged.editor.text(), QStringLiteral("other"));
        // The text as the editor reports it and the text in the field are checked separately,
        // since the first may keep forms that the second cannot show.
        QCOMPARE(logged.plain()->toPlainText(), QStringLiteral("other"));
    }
};

QTEST_MAIN(tst_CustomTextEditor)
#include "tst_CustomTextEditor.moc"
