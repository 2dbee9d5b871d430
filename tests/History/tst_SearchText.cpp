/*
 * Compares case folding and search over UTF-8 text with a plain Qt reference: lower-case, compose
 * to NFC, encode as UTF-8. The first test holds SearchText::folded() against that reference. The
 * second follows a search: foldedUnlessAsciiLowerCase() gives either a folded copy, searched with
 * an ordinary contains(), or a null array, which means that the original bytes can be searched
 * ignoring ASCII case. On both paths the query goes through folded() first.
 */
#include "History/SearchText.h"

#include <QTest>

class tst_SearchText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesQtsCaseMappingAndNormalisation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("Hello, World! [A-Z] @`{~\t\n");
        QTest::newRow("latin-1") << QStringLiteral("Müller ÄÖÜ straße Ç");
        // The mark joins the ASCII letter before it: E and U+0301 become one é. An ASCII run
        // therefore cannot be finished without looking at the character after it.
        QTest::newRow("combining mark after ascii") << QStringLiteral("CAFE\u0301 noe\u0308l");
        QTest::newRow("combining mark first") << QStringLiteral("\u0301A");
        // In canonical order the dot below (U+0323) comes before the dot above (U+0307), so both
        // spellings must end in the same bytes.
        QTest::newRow("marks reordered") << QStringLiteral("a\u0323\u0307 A\u0307\u0323");
        QTest::newRow("decomposed hangul") << QStringLiteral("\u1100\u1161\u11A8 x");
        // The lower case of U+0130 is two characters, i and U+0307, so the text gets longer.
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul");
        // U+212A lower-cases to a plain ASCII k, so three bytes shrink to one.
        QTest::newRow("kelvin sign") << QStringLiteral("300 \u212A");
        QTest::newRow("greek") << QStringLiteral("ΟΔΥΣΣΕΥΣ");
        QTest::newRow("cjk and emoji") << QStringLiteral("東京 Tokyo 🙂👍🏽 ok");
        QTest::newRow("ends in a non-ascii run") << QStringLiteral("abc DÉJÀ");
        QString latin;
        // The same characters are used three ways: side by side, followed by a combining mark, and
        // each after an ASCII letter, which forces a change between ASCII and other text at each
        // step.
        for (char16_t c = 0x80; c < 0x300; ++c)
            latin += QChar(c);
        QTest::newRow("every character up to U+02FF") << latin;
        QTest::newRow("... then a combining mark") << latin + QChar(0x0301);
        QString spaced;
        for (QChar c : std::as_const(latin))
            spaced += QLatin1Char('x') + c;
        QTest::newRow("... each after ascii") << spaced;
        // Half a surrogate pair has no UTF-8 form; the result must agree with whatever toUtf8()
        // puts in its place.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("A");
    }

    void matchesQtsCaseMappingAndNormalisation()
    {
        QFETCH(QString, text);
        QCOMPARE(SearchText::folded(text), text.toLower().normalized(QString::NormalizationForm_C).toUtf8());
    }

    // A text keeps a folded copy only where its bytes, lower-cased as ASCII, are not its folded
    // form; either way a search finds exactly what a search of the folded form finds.
    void searchingTheBytesMatchesTheFoldedForm_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("needsCopy");
        QTest::addColumn<bool>("found");
        QTest::newRow("ascii mixed case") << QByteArray("Hello World") << QStringLiteral("LO wO") << false << true;
        QTest::newRow("ascii, not there") << QByteArray("Hello World") << QStringLiteral("hellp") << false << false;
        // The match starts at index 3, after three false starts on "p". After a mismatch the
        // search must go on from the very next byte.
        QTest::newRow("first letter repeated") << QByteArray("pPpProject") << QStringLiteral("project") << false << true;
        QTest::newRow("at the very end") << QByteArray("xxAB") << QStringLiteral("ab") << false << true;
        QTest::newRow("longer than the text") << QByteArray("ab") << QStringLiteral("abc") << false << false;
        QTest::newRow("not a letter first") << QByteArray("a-b-C") << QStringLiteral("-c") << false << true;
        // These symbols differ from "{|}" by the same bit, 0x20, that separates upper from lower
        // case. Only A to Z may be folded that way.
        QTest::newRow("letters are not symbols") << QByteArray("[\\]^_") << QStringLiteral("{|}") << false << false;
        QTest::newRow("empty text") << QByteArray() << QStringLiteral("a") << false << false;
        QTest::newRow("blank text") << QByteArray("   ") << QStringLiteral(" ") << false << true;
        QTest::newRow("lower-case latin, query upper case") << QByteArray("café naïve") << QStringLiteral("CAFÉ NAÏ") << false << true;
        QTest::newRow("upper-case non-ascii") << QByteArray("ÄÖ straße") << QStringLiteral("äö") << true << true;
        QTest::newRow("upper-case non-ascii, query as typed") << QByteArray("xÄÖ") << QStringLiteral("ÄÖ") << true << true;
        QTest::newRow("dotted capital I") << QByteArray("İstanbul") << QStringLiteral("İSTANBUL") << true << true;
        // The folded text begins with i, U+0307, s, so the mark stands between the letters of the
        // plain query.
        QTest::newRow("dotted capital I, plain i") << QByteArray("İstanbul") << QStringLiteral("istanbul") << true << false;
        // Qt's lower-casing turns each capital sigma into σ, even at the end of a word, so a typed
        // ς finds nothing.
        QTest::newRow("greek capitals, final sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QStringLiteral("ς") << true << false;
        QTest::newRow("greek capitals, sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QStringLiteral("ευσ") << true << true;
        // Here the text already holds ς and keeps it, while the query's capital sigma becomes σ,
        // so the two do not meet.
        QTest::newRow("greek lower case, final sigma") << QByteArray("οδυσσευς") << QStringLiteral("ΕΥΣ") << false << false;
        QTest::newRow("greek lower case, final sigma typed") << QByteArray("οδυσσευς") << QStringLiteral("ευς") << false << true;
        QTest::newRow("decomposed text") << QByteArray("cafe\xcc\x81") << QStringLiteral("CAFÉ") << true << true;
        QTest::newRow("decomposed query") << QByteArray("Café") << QStringLiteral("cafe\u0301") << false << true;
        QTest::newRow("accents count") << QByteArray("Café") << QStringLiteral("cafe") << false << false;
        QTest::newRow("kelvin sign") << QByteArray("300 \xe2\x84\xaa") << QStringLiteral("k") << true << true;
        QTest::newRow("cjk and emoji need no copy") << QByteArray("東京 Tokyo 🙂") << QStringLiteral("TOKYO 🙂") << false << true;
        // Decoding replaces the stray byte with U+FFFD, so the folded form differs from the bytes
        // and a copy is needed.
        QTest::newRow("invalid utf-8") << QByteArray("ab\xff") << QStringLiteral("\ufffd") << true << true;
        QByteArray latin = "X";
        for (char16_t c = 0x80; c < 0x300; ++c)
            latin += QString(QChar(c)).toUtf8() + 'X';
        QTest::newRow("every character up to U+02FF") << latin << QStringLiteral("x") << true << true;
        QByteArray lower = "X";
        for (char16_t c = 0x80; c < 0x300; ++c) {
            // U+0130 is excluded by hand: its lower case is two characters, which the
            // one-character QChar::toLower() cannot return.
            if (QChar::toLower(c) == c && c != 0x130)
                lower += QString(QChar(c)).toUtf8() + 'X';
        }
        // The match is the last character and the X after it, so the search has to reach the end
        // of the text.
        QTest::newRow("lower-case characters up to U+02FF") << lower << QStringLiteral("\u02ffx") << false << true;
        QString blocks;
        // These ranges must need no copy, so they avoid characters that folding changes. The first
        // starts at U+2002 because NFC turns U+2000 and U+2001 into U+2002 and U+2003.
        for (const auto& [first, last] : { std::pair(0x2002, 0x2027), std::pair(0x2030, 0x205E), std::pair(0x2600, 0x27BF),
                                           std::pair(0x3000, 0x3029), std::pair(0x3041, 0x3096), std::pair(0x30A1, 0x30FA),
                                           std::pair(0x4E00, 0x9FFF), std::pair(0xAC00, 0xD7A3), std::pair(0xFE0F, 0xFE0F),
                                           std::pair(0x1F300, 0x1FAFF) }) {
            for (char32_t c = char32_t(first); c <= char32_t(last); ++c)
                blocks += QStringLiteral("x") + QString::fromUcs4(&c, 1);
        }
        QTest::newRow("punctuation, symbols, cjk, kana, hangul, emoji") << blocks.toUtf8() << QStringLiteral("X\u3042") << false << true;
        // The literal is split before "fine" because a hex escape takes in all hex digits that
        // follow and would swallow the f.
        QTest::newRow("typographic punctuation") << QByteArray("It\xe2\x80\x99s \xe2\x80\x9c" "fine\xe2\x80\x9d \xe2\x80\x94 ok\xe2\x80\xa6")
                                                 << QStringLiteral("IT\u2019S") << false << true;
        QTest::newRow("emoji sequence") << QByteArray("Love \xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb")
                                        << QStringLiteral("love \u2764") << false << true;
        // No letter case is involved, but NFC joins U+AC00 and U+11A8 into U+AC01, so the bytes
        // still change.
        QTest::newRow("hangul syllable then trailing consonant") << QByteArray("\xea\xb0\x80\xe1\x86\xa8") << QStringLiteral("\uac01") << true << true;
        QTest::newRow("kana then voicing mark") << QByteArray("\xe3\x81\x8b\xe3\x82\x99") << QStringLiteral("\u304c") << true << true;
        // The bits spell U+4E00 in four bytes where three are enough. Decoding rejects that form,
        // so the character must not be found.
        QTest::newRow("overlong form") << QByteArray("\xf0\x84\xb8\x80") << QStringLiteral("\u4e00") << true << false;
    }

    void searchingTheBytesMatchesTheFoldedForm()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, query);
        QFETCH(bool, needsCopy);
        const QByteArray reference = QString::fromUtf8(utf8).toLower().normalized(QString::NormalizationForm_C).toUtf8();
        const QByteArray foldedQuery = SearchText::folded(query);
        const QByteArray copy = SearchText::foldedUnlessAsciiLowerCase(utf8);
        // Null, not empty, is the signal for "no copy": an empty text gives null as well.
        QCOMPARE(!copy.isNull(), needsCopy);
        QCOMPARE(copy.isNull(), reference == utf8.toLower());
        if (!copy.isNull()) {
            QCOMPARE(copy, reference);
            // Both sides are fully folded, so a plain byte search will do. The functions below are
            // meant for texts without a copy, hence the return.
            QTEST(copy.contains(foldedQuery), "found");
            return;
        }
        QTEST(SearchText::containsIgnoringAsciiCase(utf8, foldedQuery), "found");
        // Checked against the reference as well as the table, so a wrong expectation in a row
        // shows up too. endsWithIgnoringAsciiCase() has no column of its own and relies on the
        // reference alone.
        QCOMPARE(SearchText::containsIgnoringAsciiCase(utf8, foldedQuery), reference.contains(foldedQuery));
        QCOMPARE(SearchText::endsWithIgnoringAsciiCase(utf8, foldedQuery), reference.endsWith(foldedQuery));
    }
};

QTEST_GUILESS_MAIN(tst_SearchText)
#include "tst_SearchText.moc"
