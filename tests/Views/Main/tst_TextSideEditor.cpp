#include "Views/Main/TextSideEditor.h"

#include <QAbstractScrollArea>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(TextSideEditor::KeyAction)

class tst_TextSideEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyActions_data()
    {
        using Action = TextSideEditor::KeyAction;
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Action>("action");
        const Qt::KeyboardModifiers none;
        QTest::newRow("Return breaks the line") << int(Qt::Key_Return) << none << Action::passOn;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << Action::passOn;
        QTest::newRow("Ctrl+Return commits") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << Action::commit;
        QTest::newRow("Ctrl+keypad Enter commits") << int(Qt::Key_Enter) << (Qt::ControlModifier | Qt::KeypadModifier) << Action::commit;
        QTest::newRow("keypad Enter alone") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << Action::passOn;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << none << Action::cancel;
        QTest::newRow("Shift+Escape cancels") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << Action::cancel;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << Action::passOn;
    }

    void keyActions()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(TextSideEditor::KeyAction, action);
        QCOMPARE(TextSideEditor::keyAction(key, modifiers), action);
    }

    void editsCommitsAndCancels()
    {
        int commits = 0;
        int escapes = 0;
        TextSideEditor::Configuration configuration;
        configuration.text = QStringLiteral("ab");
        configuration.selectionRange = TextRange { 2, 0 };
        configuration.onCommit = [&] { ++commits; };
        configuration.onEscape = [&] { ++escapes; };
        TextSideEditor editor(configuration);
        QSignalSpy edits(&editor, &TextSideEditor::textEdited);
        editor.show();
        QWidget* field = editor.textView()->editor();
        field->setFocus();

        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(commits, 0);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.last().first().toString(), QStringLiteral("ab\n"));

        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(commits, 2);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(escapes, 1);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(editor.textView()->currentText(), QStringLiteral("ab\n"));
    }
};

QTEST_MAIN(tst_TextSideEditor)
#include "tst_TextSideEditor.moc"
