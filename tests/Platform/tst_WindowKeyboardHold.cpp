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

// A history panel's type-to-search, handled where the panel handles its keys, at its window: the
// first letter opens the search field, which takes the focus only on a later turn; from then on the
// letters are the field's own.
struct TypeToSearchPanel : QWidget {
    TypeToSearchPanel()
        : field(this)
    {
        setFocusPolicy(Qt::StrongFocus);
        field.hide();
        show();
        windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (searching || watched != windowHandle() || event->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.isEmpty())
            return false;
        searching = true;
        field.setText(text);
        field.show();
        QMetaObject::invokeMethod(&field, [this] { field.setFocus(); }, Qt::QueuedConnection);
        return true;
    }
    QLineEdit field;
    bool searching = false;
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
        QTRY_VERIFY(!hold.isHolding());
        QCOMPARE(prompt.field.text(), promptTakesTheKeyboard ? QStringLiteral("shorter") : QString());
        QCOMPARE(search.field.text(), QString());
        QCOMPARE(shortcutRuns, 0);

        // Later keys go straight where the keyboard is.
        if (promptTakesTheKeyboard) {
            QTest::keyClick(prompt.window(), Qt::Key_S);
            QCOMPARE(prompt.field.text(), QStringLiteral("shorters"));
        }
    }

    // Keys reach the panel's window one a turn, as the window system gives them: the search the
    // first letter opens takes the rest, none lost, and a key typed while they are given comes last.
    void keysFollowAFocusThatMovesATurnLater()
    {
        TypeToSearchPanel list;
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        list.setFocus();
        WindowKeyboardHold hold;
        hold.holdFromNow();
        type(list.windowHandle(), QStringLiteral("make"));
        QCOMPARE(list.field.text(), QString());

        hold.release();
        type(list.windowHandle(), QStringLiteral("s"));
        QTRY_COMPARE(list.field.text(), QStringLiteral("makes"));
        QTRY_VERIFY(!hold.isHolding());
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
        QTRY_COMPARE(prompt.field.text(), QStringLiteral("shorter"));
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
        QTRY_VERIFY(!hold.isHolding());
        QCOMPARE(prompt.field.text(), QStringLiteral("a"));
        QCOMPARE(counter.releases, 1);
    }
};

QTEST_MAIN(tst_WindowKeyboardHold)
#include "tst_WindowKeyboardHold.moc"
