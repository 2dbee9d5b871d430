/*
 * Checks, row by row, which shortcuts lead to a question because other programs already edit with
 * them. Each row gives a key code, a modifier mask and the full text expected, and question()
 * passes the pair as a GlobalHotkey to both EditingChords functions. An empty text marks a chord
 * that can be taken without asking.
 */
#include "Model/EditingChords.h"

#include <QTest>

// The chords other programs edit with are known by their keys and modifiers exactly.
class tst_EditingChords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void question_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("question"); // empty: not asked
        // The masks are not named as they are shown: in these rows commandMask reads as Ctrl,
        // optionMask as Alt and controlMask as Super.
        const quint32 ctrl = GlobalHotkey::commandMask;
        QTest::newRow("Ctrl + V") << 9u << ctrl << "Ctrl + V pastes in other programs. Use it for Quorvel anyway?";
        QTest::newRow("Ctrl + C") << 8u << ctrl << "Ctrl + C copies in other programs. Use it for Quorvel anyway?";
        QTest::newRow("Ctrl + Z") << 6u << ctrl << "Ctrl + Z undoes in other programs. Use it for Quorvel anyway?";
        QTest::newRow("Ctrl + W") << 13u << ctrl
                                  << "Ctrl + W closes the tab or window in other programs. Use it for Quorvel anyway?";
        QTest::newRow("Ctrl + Shift + Z")
            << 6u << (ctrl | GlobalHotkey::shiftMask) << "Ctrl + Shift + Z redoes in other programs. Use it for Quorvel anyway?";
        QTest::newRow("Ctrl + K: no program's") << 40u << ctrl << "";
        QTest::newRow("Ctrl + 1: no program's") << 18u << ctrl << "";
        QTest::newRow("the default, Ctrl + Shift + V") << 9u << GlobalHotkey::defaultModifiers << "";
        QTest::newRow("Alt + V") << 9u << GlobalHotkey::optionMask << "";
        QTest::newRow("Super + V") << 9u << GlobalHotkey::controlMask << "";
        QTest::newRow("Alt + Ctrl + V") << 9u << (ctrl | GlobalHotkey::optionMask) << "";
        // Differs from the Ctrl + C row by the Shift bit alone, so a match on the key and the Ctrl
        // bit would wrongly ask here.
        QTest::newRow("Ctrl + Shift + C: the terminals', not every program's") << 8u << (ctrl | GlobalHotkey::shiftMask) << "";
    }
    void question()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, question);
        const GlobalHotkey hotkey { keyCode, modifiers };
        QCOMPARE(EditingChords::question(hotkey), question);
        // An action has to be named exactly when a question is asked, so the two functions cannot
        // drift apart unnoticed.
        QCOMPARE(EditingChords::actionInOtherPrograms(hotkey).isEmpty(), question.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_EditingChords)
#include "tst_EditingChords.moc"
