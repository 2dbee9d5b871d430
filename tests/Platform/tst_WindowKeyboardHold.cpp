#include "Platform/WindowKeyboardHold.h"

#include <QLineEdit>
#include <QShortcut>
#include <QTest>

namespace {

// A top-level window with one field, as a panel with its search or its prompt.
struct Panel {
    explicit Panel(const char* name)
    {
        field.setObjectName(QString::fromLatin1(name));
        field.show();
    }
    bool activate()
    {
        field.activateWindow();
        return QTest::qWaitForWindowActive(&field);
    }
    QWindow* window() { return field.windowHandle(); }

    QLineEdit field;
};

// Types into the window as the window system delivers keys, shortcuts first.
void type(QWindow* window, const QString& text)
{
    for (const QChar letter : text)
        QTest::keyClick(window, letter.toLatin1());
}

// Counts the key releases a widget receives.
struct ReleaseCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++releases;
        return false;
    }
    int releases = 0;
};

} // namespace

class tst_WindowKeyboardHold : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What is typed into the panel shown first while the hold lasts reaches the panel that has the
    // keyboard when it ends, in order, with none of the first panel's shortcuts run; with no window
    // of ours holding the keyboard then, it is dropped.
    void keysTypedMeanwhileGoWhereTheKeyboardEndsUp_data()
    {
        QTest::addColumn<bool>("promptTakesTheKeyboard");
        QTest::newRow("the prompt's panel comes") << true;
        QTest::newRow("no window of ours has it") << false;
    }

    void keysTypedMeanwhileGoWhereTheKeyboardEndsUp()
    {
        QFETCH(bool, promptTakesTheKeyboard);
        Panel search("search");
        Panel prompt("prompt");
        int shortcutRuns = 0;
        QShortcut shortcut(QKeySequence(Qt::Key_H), &search.field);
        connect(&shortcut, &QShortcut::activated, this, [&shortcutRuns] { ++shortcutRuns; });
        QVERIFY(search.activate());

        WindowKeyboardHold hold;
        hold.holdFromNow();
        QVERIFY(hold.isHolding());
        type(search.window(), QStringLiteral("short"));
        QTest::keyClick(search.window(), Qt::Key_Backspace);
        type(search.window(), QStringLiteral("ter"));
        QCOMPARE(search.field.text(), QString());
        QCOMPARE(shortcutRuns, 0);

        if (promptTakesTheKeyboard) {
            QVERIFY(prompt.activate());
        } else {
            search.field.hide();
            prompt.field.hide();
        }
        hold.release();
        QVERIFY(!hold.isHolding());
        QCOMPARE(prompt.field.text(), promptTakesTheKeyboard ? QStringLiteral("shorter") : QString());
        QCOMPARE(search.field.text(), QString());
        QCOMPARE(shortcutRuns, 0);

        // Later keys go straight where the keyboard is.
        if (promptTakesTheKeyboard) {
            QTest::keyClick(prompt.window(), Qt::Key_S);
            QCOMPARE(prompt.field.text(), QStringLiteral("shorters"));
        }
    }

    // A loaded desktop takes a while to capture the selection and bring the panels: the wait for the
    // prompt's panel starts again as each of our windows shows, and the keys wait for it.
    void keysWaitForPanelsThatComeLate()
    {
        Panel search("search");
        Panel prompt("prompt");
        search.field.hide();
        prompt.field.hide();
        WindowKeyboardHold hold;
        hold.holdFromNow();
        QTest::qWait(int(WindowKeyboardHold::patience.count() * 2 / 3));
        search.field.show();
        QVERIFY(search.activate());
        type(search.window(), QStringLiteral("shorter"));

        QTest::qWait(int(WindowKeyboardHold::patience.count() * 2 / 3));
        QVERIFY(hold.isHolding());
        prompt.field.show();
        QVERIFY(prompt.activate());
        hold.release();
        QCOMPARE(prompt.field.text(), QStringLiteral("shorter"));
        QCOMPARE(search.field.text(), QString());
    }

    // The release of a key pressed before the hold (the hot key's own modifier) is not replayed:
    // the field would see a release it never saw pressed.
    void releaseOfAKeyPressedBeforeIsDropped()
    {
        Panel prompt("prompt");
        QVERIFY(prompt.activate());
        QTest::keyPress(prompt.window(), Qt::Key_Shift);
        WindowKeyboardHold hold;
        hold.holdFromNow();
        ReleaseCounter counter;
        prompt.field.installEventFilter(&counter);
        QTest::keyRelease(prompt.window(), Qt::Key_Shift);
        QTest::keyClick(prompt.window(), Qt::Key_A);
        hold.release();
        QCOMPARE(prompt.field.text(), QStringLiteral("a"));
        QCOMPARE(counter.releases, 1);
    }
};

QTEST_MAIN(tst_WindowKeyboardHold)
#include "tst_WindowKeyboardHold.moc"
