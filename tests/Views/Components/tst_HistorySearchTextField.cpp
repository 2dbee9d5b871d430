/*
 * Checks what a search field reports to its owner, and when. Window puts the field beside a plain
 * line edit and writes the signals into one log, so that tests can compare their order as well as
 * their content. Typed text arrives at once, while key, focus and editing reports wait for the
 * scheduler. A test therefore acts, calls runPending and then reads the log.
 */
#include "Platform/ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/HistorySearchTextField.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The field in a shown window, its reports written into one log in the order they arrive.
struct Window {
    // Builds the scene and leaves it at a known start: the window active, the focus in the other
    // field, nothing pending and the log empty.
    Window()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        manual = scheduler.get();
        // Installed before the field is built, so that whatever the field schedules lands in the
        // manual queue.
        Platform::setMainScheduler(std::move(scheduler));
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        field = new HistorySearchTextField("Search history", &window);
        layout->addWidget(other);
        layout->addWidget(field);
        QObject::connect(field, &HistorySearchTextField::textEditedByUser, [this](const QString& text) { log << "text " + text; });
        // The flag is written as 0 or 1, which gives entries such as "up 1" for Shift with Up.
        QObject::connect(field, &HistorySearchTextField::moveUpRequested, [this](bool shift) { log << QString("up %1").arg(shift); });
        QObject::connect(field, &HistorySearchTextField::moveDownRequested,
                         [this](bool shift) { log << QString("down %1").arg(shift); });
        QObject::connect(field, &HistorySearchTextField::submitRequested,
                         [this](bool option) { log << QString("submit %1").arg(option); });
        QObject::connect(field, &HistorySearchTextField::focusBindingChanged,
                         [this](bool focused) { log << QString("focus %1").arg(focused); });
        QObject::connect(field, &HistorySearchTextField::editingChanged,
                         [this](bool editing) { log << QString("editing %1").arg(editing); });
        window.show();
        window.activateWindow();
        // Focus changes take effect only in an active window, so the tests cannot begin before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Showing a window may give the focus to one of its children. Moving it to the other
        // field, draining the queue and clearing the log keeps start-up reports out of the tests.
        other->setFocus();
        manual->runPending();
        log.clear();
    }
    // The destructor's body runs before the members are destroyed, so the manual scheduler is
    // dropped while the widgets still exist.
    ~Window() { Platform::setMainScheduler(nullptr); }

    // Borrowed: Platform was given the ownership, so this is valid only until the destructor
    // resets the scheduler.
    ManualScheduler* manual = nullptr;
    QWidget window;
    QLineEdit* other = nullptr;
    HistorySearchTextField* field = nullptr;
    QStringList log;
};

} // namespace

class tst_HistorySearchTextField : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void looksLikeASearchField()
    {
        Window w;
        QCOMPARE(w.field->placeholderText(), QString("Search history"));
        QVERIFY(!w.field->hasFrame());
        QCOMPARE(w.field->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("caret");
        // The caret starts at 2, after "ab". Keys that are reported must leave it there, whereas
        // Left moves it to 1 and reports nothing. An empty report means that the log stays empty.
        QTest::newRow("up") << int(Qt::Key_Up) << Qt::KeyboardModifiers() << "up 0" << 2;
        QTest::newRow("shift up") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "up 1" << 2;
        QTest::newRow("down") << int(Qt::Key_Down) << Qt::KeyboardModifiers() << "down 0" << 2;
        QTest::newRow("shift down") << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "down 1" << 2;
        QTest::newRow("return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "submit 0" << 2;
        QTest::newRow("alt return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier) << "submit 1" << 2;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << "submit 0" << 2;
        QTest::newRow("left edits") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << "" << 1;
        QTest::newRow("escape is not taken") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "" << 2;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, report);
        QFETCH(int, caret);
        Window w;
        w.field->setText("ab");
        w.field->setFocus();
        w.field->setCursorPosition(2);
        w.manual->runPending();
        // Focusing the field has made reports of its own, which were drained above and must not
        // mix with the key's.
        w.log.clear();

        QTest::keyClick(w.field, Qt::Key(key), modifiers);
        // Nothing may be reported from inside the key event itself; the report comes only when the
        // scheduler runs.
        QVERIFY(w.log.isEmpty());
        w.manual->runPending();

        QCOMPARE(w.log.join(", "), report);
        QCOMPARE(w.field->cursorPosition(), caret);
        QCOMPARE(w.field->text(), QString("ab"));
    }

    void typingWritesAtOnceAndReportsComeInOrder()
    {
        Window w;
        // The queue is deliberately not run after this, so the editing report is still waiting
        // when the keys arrive. The text then overtakes it, while Down queues behind it.
        w.field->setFocusBinding(true);
        QVERIFY(w.field->hasFocus());
        QTest::keyClick(w.field, Qt::Key_X);
        QTest::keyClick(w.field, Qt::Key_Down);
        QCOMPARE(w.log, QStringList { "text x" });
        w.manual->runPending();
        // The binding was turned on by the owner, so focusing reports only the editing.
        QCOMPARE(w.log, (QStringList { "text x", "editing 1", "down 0" }));

        w.log.clear();
        w.other->setFocus();
        w.manual->runPending();
        // This time the focus changes without the owner's binding, so the binding's new value is
        // reported too, ahead of the editing.
        QCOMPARE(w.log, (QStringList { "focus 0", "editing 0" }));

        w.log.clear();
        w.field->setFocus();
        w.manual->runPending();
        QCOMPARE(w.log, (QStringList { "focus 1", "editing 1" }));
    }

    void theBindingTakesTheFocusWithTheCaretAtTheEnd()
    {
        Window w;
        w.field->setBoundText("query");
        QVERIFY(!w.field->hasFocus());
        w.field->setFocusBinding(true);
        QVERIFY(w.field->hasFocus());
        // Five is the length of "query": taking the focus through the binding puts the caret after
        // the last character.
        QCOMPARE(w.field->cursorPosition(), 5);

        // While it is edited, keeping the binding on moves nothing.
        w.manual->runPending();
        // Moved away from the end on purpose, so that a repeated caret jump would be noticed.
        w.field->setCursorPosition(1);
        w.field->setFocusBinding(true);
        QCOMPARE(w.field->cursorPosition(), 1);

        // Text from the owner replaces the field's and puts the caret at the end.
        w.field->setBoundText("other text");
        QCOMPARE(w.field->text(), QString("other text"));
        QCOMPARE(w.field->cursorPosition(), 10);
        // Only typing is reported as text. A report for the owner's own text would send it
        // straight back to the owner.
        QVERIFY(w.log.filter("text").isEmpty());

        // Off and on again takes the focus back from another field.
        w.field->setFocusBinding(false);
        w.other->setFocus();
        w.field->setFocusBinding(true);
        QVERIFY(w.field->hasFocus());
    }
};

QTEST_MAIN(tst_HistorySearchTextField)
#include "tst_HistorySearchTextField.moc"
