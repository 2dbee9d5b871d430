/*
 * Pins down the table of keys a shortcut may use and the rules for its modifier mask. The tests
 * build GlobalHotkey values from raw numbers, so a changed key code or mask bit shows up here even
 * if the named constants change with it. Validity, repair and display are checked separately, and
 * an unsupported key is refused, replaced or shown by its number respectively.
 */
#include "Model/GlobalHotkey.h"

#include <QSet>
#include <QTest>

class tst_GlobalHotkey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tableHasThirtySixDistinctKeysInOrder()
    {
        const auto& keys = GlobalHotkey::supportedKeys();
        QCOMPARE(keys.size(), size_t(36));
        // The set drops duplicates, so 36 codes left from 36 keys means that none repeats. The
        // joined names check the order.
        QSet<quint32> codes;
        QString names;
        for (const auto& key : keys) {
            codes.insert(key.keyCode);
            names += QLatin1String(key.name);
        }
        QCOMPARE(codes.size(), 36);
        QCOMPARE(names, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
        // Letters take indexes 0 to 25 and digits start at 26, so V is at 21 and 9 at 26 + 9 = 35.
        // The key codes follow no such order.
        QCOMPARE(keys[21].keyCode, 9u);  // V
        QCOMPARE(keys[35].keyCode, 25u); // 9
    }

    void isValid_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<bool>("valid");
        QTest::newRow("no modifiers") << 9u << 0u << false;
        // 0x0500 is the Ctrl bit 0x0100 plus 0x0400, which is not allowed: one good modifier does
        // not excuse a stray bit.
        QTest::newRow("0x0400 bit") << 9u << 0x0500u << false;
        QTest::newRow("bit outside mask") << 9u << 0x10100u << false;
        QTest::newRow("unsupported key") << 99u << 0x100u << false;
        // Key code 0 is the letter A, so zero must not be taken to mean that no key is set.
        QTest::newRow("A with Control") << 0u << 0x1000u << true;
        QTest::newRow("default") << 9u << 0x300u << true;
    }

    void isValid()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(bool, valid);
        QCOMPARE((GlobalHotkey { keyCode, modifiers }).isValid(), valid);
    }

    void normalized_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<quint32>("expectedKeyCode");
        QTest::addColumn<quint32>("expectedModifiers");
        // Key and modifiers are repaired separately. An unsupported key becomes 9, the V key, and
        // keeps its modifiers; a mask with no allowed bit left becomes 0x300. The allowed bits
        // together are 0x1B00, which is all that remains of 0xFFFFFFFF.
        QTest::newRow("unsupported key") << 99u << 0x100u << 9u << 0x100u;
        QTest::newRow("only stray bit") << 0u << 0x0001u << 0u << 0x300u;
        QTest::newRow("all allowed") << 0u << 0x1B00u << 0u << 0x1B00u;
        QTest::newRow("high bits cleared") << 25u << 0xFFFFFFFFu << 25u << 0x1B00u;
    }

    void normalized()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(quint32, expectedKeyCode);
        QFETCH(quint32, expectedModifiers);
        QCOMPARE((GlobalHotkey { keyCode, modifiers }).normalized(), (GlobalHotkey { expectedKeyCode, expectedModifiers }));
    }

    void displayString_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << 9u << 0x300u << "Ctrl + Shift + V";
        // The order of the names is fixed and does not follow the bit values: 0x0800 Alt, 0x0100
        // Ctrl, 0x1000 Super, 0x0200 Shift, then the key.
        QTest::newRow("all") << 0u << 0x1B00u << "Alt + Ctrl + Super + Shift + A";
        QTest::newRow("unknown key") << 99u << 0x800u << "Alt + KeyCode 99";
        QTest::newRow("digit") << 29u << 0x100u << "Ctrl + 0";
    }

    void displayString()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, expected);
        QCOMPARE((GlobalHotkey { keyCode, modifiers }).displayString(), expected);
    }

    void keyName()
    {
        QCOMPARE((GlobalHotkey { 99, 0x100 }).keyName(), QStringLiteral("KeyCode 99"));
        QCOMPARE((GlobalHotkey { 40, 0x100 }).keyName(), QStringLiteral("K"));
    }
};

QTEST_GUILESS_MAIN(tst_GlobalHotkey)
#include "tst_GlobalHotkey.moc"
