#include "Model/GlobalHotkey.h"
#include "Platform/x11/X11KeyboardMap.h"

#include <QTest>

namespace {

constexpr quint8 minKeycode = 8;
constexpr int columns = 4; // two groups of two levels
constexpr quint32 xkShiftL = 0xffe1, xkCapsLock = 0xffe5, xkControlL = 0xffe3, xkNumLock = 0xff7f;
constexpr quint32 xkAltL = 0xffe9, xkAltR = 0xffea, xkSuperL = 0xffeb, xkHyperL = 0xffed;

// Letters from keycode 30 on, digits from 70 on (AZERTY-like: the digit needs Shift, punctuation
// comes first). Keycode 20 carries "v" only in its second group: it must not be chosen.
quint8 letterKeycode(char letter) { return quint8(30 + (letter - 'a')); }
quint8 digitKeycode(char digit) { return quint8(70 + (digit - '0')); }

struct TestMap {
    std::vector<quint32> keysyms = std::vector<quint32>(size_t(256 - minKeycode) * columns, 0);
    void set(quint8 keycode, std::initializer_list<quint32> symbols)
    {
        int column = 0;
        for (const quint32 symbol : symbols)
            keysyms[size_t(keycode - minKeycode) * columns + size_t(column++)] = symbol;
    }
};

// Alt is Mod3 and Super is Mod5 here, NumLock Mod2; Mod1 and Mod4 hold other keys.
X11KeyboardMap testMap(bool withNumLock = true, bool withAlt = true)
{
    TestMap map;
    map.set(20, { 0, 0, 'v', 'V' });
    for (char letter = 'a'; letter <= 'z'; ++letter)
        map.set(letterKeycode(letter), { quint32(letter), quint32(letter - 'a' + 'A'), 0x6c1, 0x6e1 });
    for (char digit = '0'; digit <= '9'; ++digit)
        map.set(digitKeycode(digit), { quint32(0x21 + (digit - '0')), quint32(digit) });
    map.set(10, { xkShiftL });
    map.set(11, { xkCapsLock });
    map.set(12, { xkControlL });
    map.set(13, { xkNumLock });
    map.set(14, { xkAltL });
    map.set(15, { xkAltR });
    map.set(16, { xkSuperL });
    map.set(17, { xkHyperL });
    std::array<std::vector<quint8>, 8> modifiers {
        std::vector<quint8> { 10 }, { 11 }, { 12 }, { 17 }, {}, {}, {}, { 16 },
    };
    if (withNumLock)
        modifiers[4] = { 13 };
    if (withAlt)
        modifiers[5] = { 14, 15 };
    return X11KeyboardMap(minKeycode, columns, map.keysyms, modifiers);
}

} // namespace

// How a stored hot key becomes an X11 grab, on a keyboard whose modifier map is not the usual one.
class tst_X11KeyboardMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySupportedKey_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<int>("expectedKeycode");
        QTest::addColumn<int>("expectedMask");
        // Carbon mask → X mask: Command → Control, Shift → Shift, Option → Mod3, Control → Mod5.
        const std::vector<std::pair<quint32, int>> modifierSets {
            { 0x100, 0x04 }, { 0x200, 0x01 }, { 0x800, 0x20 }, { 0x1000, 0x80 },
            { 0x300, 0x05 }, { 0x1800, 0xa0 }, { 0x1B00, 0xa5 },
        };
        for (const auto& key : GlobalHotkey::supportedKeys()) {
            const char character = char(QChar::fromLatin1(key.name[0]).toLower().toLatin1());
            const int keycode = character >= 'a' ? letterKeycode(character) : digitKeycode(character);
            for (const auto& [carbon, mask] : modifierSets) {
                QTest::addRow("%s %x", key.name, carbon) << key.keyCode << carbon << keycode << mask;
            }
        }
    }

    void everySupportedKey()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(int, expectedKeycode);
        QFETCH(int, expectedMask);
        const auto grab = testMap().grabFor(GlobalHotkey { keyCode, modifiers }.keyCombination());
        QVERIFY(grab);
        QCOMPARE(int(grab->keycode), expectedKeycode);
        QCOMPARE(int(grab->modifiers), expectedMask);
    }

    void lockVariantsFollowTheNumLockModifier()
    {
        QCOMPARE(testMap().ignoredModifierVariants(), (std::vector<quint16> { 0, 0x02, 0x10, 0x12 }));
        QCOMPARE(testMap().significantModifiers(), quint16(0xed));
        // Without a NumLock key only Caps Lock is left to ignore.
        QCOMPARE(testMap(false).ignoredModifierVariants(), (std::vector<quint16> { 0, 0x02 }));
        QCOMPARE(testMap(false).significantModifiers(), quint16(0xfd));
    }

    void combinationsTheKeyboardCannotType()
    {
        // No Alt key: Option cannot be held; without Option the same key is fine.
        QVERIFY(!testMap(true, false).grabFor(GlobalHotkey { 9, 0x900 }.keyCombination()));
        QVERIFY(testMap(true, false).grabFor(GlobalHotkey { 9, 0x100 }.keyCombination()));
        QVERIFY(!testMap().grabFor(GlobalHotkey { 99, 0x100 }.keyCombination()));
        const X11KeyboardMap empty(minKeycode, 0, {}, {});
        QVERIFY(!empty.grabFor(GlobalHotkey {}.keyCombination()));
    }
};

QTEST_APPLESS_MAIN(tst_X11KeyboardMap)
#include "tst_X11KeyboardMap.moc"
