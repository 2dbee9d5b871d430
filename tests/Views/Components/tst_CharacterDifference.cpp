/*
 * Checks the character diff by folding its two parallel segment lists into short row codes and
 * comparing these with hand-written ones. Fixed examples settle which of several equally short
 * scripts is expected, how neighbouring removals and insertions pair up, and what counts as one
 * character. Random texts then go through the same row codes and are measured against a separately
 * computed longest common subsequence. Character counting and the limits that decide whether a
 * difference is shown have tables of their own.
 */
#include "Views/Components/CharacterDifference.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// One row as a short code: "=l|r" unchanged, "~l|r" replaced, "-l|" removed only, "+|r" inserted
// only, "0l|" no result yet; "?" for a row that is none of the five kinds.
QString rowCode(const DiffSegment& left, const DiffSegment& right)
{
    const QString cells = left.text + u'|' + right.text;
    // A left cell carries both flags or neither, and a right cell is not marked as removed; any
    // other mix is a malformed row.
    if (right.isRemoved || left.isRemoved != left.isChanged)
        return u'?' + cells;
    if (left.isChanged && right.isChanged && !right.text.isEmpty())
        return u'~' + cells;
    if (left.isChanged && !right.isChanged && right.text.isEmpty())
        return u'-' + cells;
    if (!left.isChanged && left.text.isEmpty() && right.isChanged)
        return u'+' + cells;
    // Unflagged left text with an empty right cell is the state before a result exists, which
    // differs from a removal just by its flags.
    if (!left.isChanged && !right.isChanged && !left.text.isEmpty())
        return (right.text.isEmpty() ? u'0' : u'=') + cells;
    return u'?' + cells;
}

// Stops at the shorter list, so lists of unequal length do not read past an end; the tests compare
// the sizes separately.
QStringList rowCodes(const CharacterDifference::Segments& segments)
{
    QStringList codes;
    for (qsizetype r = 0; r < std::min(segments.left.size(), segments.right.size()); ++r)
        codes.append(rowCode(segments.left[r], segments.right[r]));
    return codes;
}

// Puts one side's text back together; the empty cells opposite a removal or an insertion add
// nothing.
QString joined(const QList<DiffSegment>& segments)
{
    QString text;
    for (const DiffSegment& segment : segments)
        text += segment.text;
    return text;
}

// Fills a table whose cell (i, j) holds the answer for the first i units of a and the first j of
// b; row and column 0 stay 0 for the empty prefix. "cat" and "cut" share c and t, which gives 2.
// It compares UTF-16 units, which equal characters for the plain letters of randomText().
qsizetype longestCommonSubsequence(const QString& a, const QString& b)
{
    std::vector<std::vector<qsizetype>> table(std::size_t(a.size() + 1), std::vector<qsizetype>(std::size_t(b.size() + 1), 0));
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            auto& cell = table[std::size_t(i)][std::size_t(j)];
            cell = a[i - 1] == b[j - 1] ? table[std::size_t(i - 1)][std::size_t(j - 1)] + 1
                                        : std::max(table[std::size_t(i - 1)][std::size_t(j)], table[std::size_t(i)][std::size_t(j - 1)]);
        }
    }
    return table.back().back();
}

QString randomText(QRandomGenerator& random)
{
    QString text;
    // The bound is exclusive, so lengths run from 0 to 12 and empty texts occur too. Three letters
    // give many repeats, and with them many ties between equally short scripts.
    const int length = random.bounded(13);
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + random.bounded(3));
    return text;
}

} // namespace

class CharacterDifferenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QStringList>("rows");

        // The worked examples.
        QTest::newRow("cat/cut") << "cat" << "cut" << QStringList { "=c|c", "~a|u", "=t|t" };
        QTest::newRow("lamp/limps") << "lamp" << "limps" << QStringList { "=l|l", "~a|i", "=m|m", "=p|p", "+|s" };
        QTest::newRow("abcd/ad") << "abcd" << "ad" << QStringList { "=a|a", "-b|", "-c|", "=d|d" };
        QTest::newRow("abc/abxyc") << "abc" << "abxyc" << QStringList { "=a|a", "=b|b", "+|x", "+|y", "=c|c" };
        // Just one letter can be kept. The kept b stands between the removed a and the inserted a,
        // so they stay two rows instead of one replacement.
        QTest::newRow("ab/ba: runs apart are not paired") << "ab" << "ba" << QStringList { "-a|", "=b|b", "+|a" };
        // Replacing the first a and keeping the second would also cost two edits; the expected
        // script keeps the original's first a and removes the second.
        QTest::newRow("aa/ba: the tie goes to the removal") << "aa" << "ba" << QStringList { "+|b", "=a|a", "-a|" };
        QTest::newRow("empty/hi") << "" << "hi" << QStringList { "+|h", "+|i" };
        // An empty updated text leaves the original unflagged instead of marking it as removed.
        QTest::newRow("hi/empty: no result yet") << "hi" << "" << QStringList { "0h|", "0i|" };
        QTest::newRow("both empty") << "" << "" << QStringList {};

        // The common suffix is part of the search: stripping it would change these scripts.
        QTest::newRow("bb/ab") << "bb" << "ab" << QStringList { "+|a", "=b|b", "-b|" };
        QTest::newRow("aa/bab") << "aa" << "bab" << QStringList { "+|b", "=a|a", "~a|b" };
        // Five edits, the fewest possible: 7 + 6 characters less twice the common subsequence of
        // 4.
        QTest::newRow("abcabba/cbabac") << "abcabba" << "cbabac"
                                        << QStringList { "-a|", "-b|", "=c|c", "+|b", "=a|a", "=b|b", "-b|", "=a|a", "+|c" };
        QTest::newRow("common prefix") << "xxab" << "xxba" << QStringList { "=x|x", "=x|x", "-a|", "=b|b", "+|a" };

        // Pairing of runs.
        QTest::newRow("abcd/xy") << "abcd" << "xy" << QStringList { "~a|x", "~b|y", "-c|", "-d|" };
        // Removals and insertions of one run pair from the front: two pairs become replacements,
        // and the two insertions left over get rows of their own.
        QTest::newRow("ab/wxyz") << "ab" << "wxyz" << QStringList { "~a|w", "~b|x", "+|y", "+|z" };
        // The kept b splits the changes into two runs, and each pairs within itself.
        QTest::newRow("abc/xbz") << "abc" << "xbz" << QStringList { "~a|x", "=b|b", "~c|z" };
        QTest::newRow("a/b") << "a" << "b" << QStringList { "~a|b" };

        // Characters are grapheme clusters compared by canonical equivalence; each cell keeps its own form.
        QTest::newRow("e + combining acute / precomposed") << "e\u0301" << "\u00e9" << QStringList { "=e\u0301|\u00e9" };
        // The thumbs share their base emoji and differ in the modifier, yet the whole cluster is
        // replaced, not a part of it.
        QTest::newRow("skin tones") << "👍🏽" << "👍🏿" << QStringList { "~👍🏽|👍🏿" };
        QTest::newRow("ZWJ family") << "👨‍👩‍👧" << "x👨‍👩‍👧" << QStringList { "+|x", "=👨‍👩‍👧|👨‍👩‍👧" };
        QTest::newRow("two flags") << "🇫🇷🇩🇪" << "🇫🇷" << QStringList { "=🇫🇷|🇫🇷", "-🇩🇪|" };
        // The pair \r\n is one cluster that differs from a lone \n, so the row is a replacement
        // and not a removed \r.
        QTest::newRow("CRLF is one character") << "a\r\n" << "a\n" << QStringList { "=a|a", "~\r\n|\n" };
        QTest::newRow("Hangul L+V+T") << "\u1100\u1161\u11a8" << "\u1100\u1161\u11a8" << QStringList { "=\u1100\u1161\u11a8|\u1100\u1161\u11a8" };
        // The hyphen and the en dash look alike but are not canonically equivalent, so they count
        // as a change.
        QTest::newRow("tab and hyphen") << "a\tb-c" << "a\tb–c" << QStringList { "=a|a", "=\t|\t", "=b|b", "~-|–", "=c|c" };
    }

    void rows()
    {
        QFETCH(QString, original);
        QFETCH(QString, updated);
        QFETCH(QStringList, rows);

        const CharacterDifference::Segments segments = CharacterDifference::makeSegments(original, updated);
        QCOMPARE(segments.left.size(), segments.right.size());
        QCOMPARE(rowCodes(segments), rows);
        for (qsizetype r = 0; r < segments.left.size(); ++r) {
            // Both cells of a row carry the row's index as id, counted from 0 without gaps.
            QCOMPARE(segments.left[r].id, r);
            QCOMPARE(segments.right[r].id, r);
        }
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("characters");

        QTest::newRow("empty") << "" << QStringList {};
        QTest::newRow("letters and CRLF") << "a\r\nb" << QStringList { "a", "\r\n", "b" };
        // 16 UTF-16 units (4 + 4 + 8) make three characters.
        QTest::newRow("emoji sequences") << "👍🏽🇫🇷👨‍👩‍👧" << QStringList { "👍🏽", "🇫🇷", "👨‍👩‍👧" };
        QTest::newRow("combining mark") << "e\u0301x" << QStringList { "e\u0301", "x" };
    }

    void characters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, characters);
        QCOMPARE(CharacterDifference::characters(text), characters);
    }

    void exceedsCharacterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("exceeds");

        // Even the empty text exceeds a negative limit, as 0 is more than -1.
        QTest::newRow("negative limit") << "" << qint64(-1) << true;
        QTest::newRow("empty, limit 0") << "" << qint64(0) << false;
        QTest::newRow("one character, limit 0") << "a" << qint64(0) << true;
        QTest::newRow("exactly the limit") << "abc" << qint64(3) << false;
        QTest::newRow("one more than the limit") << "abcd" << qint64(3) << true;
        // The text has 8 UTF-16 units but 2 characters, which is exactly the limit.
        QTest::newRow("clusters, not UTF-16 units") << "👍🏽👍🏽" << qint64(2) << false;
        QTest::newRow("clusters beyond the limit") << "👍🏽👍🏽👍🏽" << qint64(2) << true;
    }

    void exceedsCharacterCount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, limit);
        QFETCH(bool, exceeds);
        QCOMPARE(CharacterDifference::exceedsCharacterCount(text, limit), exceeds);
    }

    void showsDifference_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<qint64>("displayLimit");
        QTest::addColumn<bool>("shows");

        // 10000 characters is the most either side may have; one more on one side turns the
        // difference off, though the display limit is far higher.
        const QString full(10000, u'a');
        QTest::newRow("10000 against 10000") << full << full << qint64(100000) << true;
        QTest::newRow("original of 10001") << full + u'a' << full << qint64(100000) << false;
        QTest::newRow("updated of 10001") << full << full + u'a' << qint64(100000) << false;
        // 40000 UTF-16 units still pass, because the limit counts characters.
        QTest::newRow("10000 emoji of 4 UTF-16 units") << QString("👍🏽").repeated(10000) << QStringLiteral("x") << qint64(100000) << true;
        QTest::newRow("original beyond the display limit") << "abcdef" << "a" << qint64(5) << false;
        QTest::newRow("original at the display limit") << "abcde" << "a" << qint64(5) << true;
    }

    void showsDifference()
    {
        QFETCH(QString, original);
        QFETCH(QString, updated);
        QFETCH(qint64, displayLimit);
        QFETCH(bool, shows);
        QCOMPARE(CharacterDifference::showsDifference(original, updated, displayLimit), shows);
    }

    // Against a reference longest common subsequence: both texts come back, the script is a
    // shortest one, and every checkpoint spacing gives the same rows.
    void randomTextsKeepTheInvariants()
    {
        // The fixed seed gives the same texts on every run, so a failure can be repeated.
        QRandomGenerator random(20261213);
        for (int round = 0; round < 3000; ++round) {
            const QString original = randomText(random);
            const QString updated = randomText(random);
            const CharacterDifference::Segments segments = CharacterDifference::makeSegments(original, updated);
            const QStringList codes = rowCodes(segments);
            QCOMPARE(segments.left.size(), segments.right.size());
            QCOMPARE(joined(segments.left), original);
            QCOMPARE(joined(segments.right), updated);
            // The texts hold just a, b and c, so a question mark in the codes can come from a
            // malformed row alone.
            QVERIFY2(!codes.join(QString()).contains(u'?'), qPrintable(original + " / " + updated));
            for (qsizetype r = 0; r < segments.left.size(); ++r)
                QCOMPARE(segments.left[r].id, r);
            // With an empty updated text the rows carry no flags, so the count would be 0 and not
            // the original's length.
            if (!updated.isEmpty()) {
                // A replacement counts twice, as a removal on the left and a change on the right.
                // For "cat" and "cut" that is 1 + 1 = 2, the same as 3 + 3 - 2 * 2.
                const auto edits = std::count_if(segments.left.begin(), segments.left.end(), [](const DiffSegment& s) { return s.isRemoved; })
                    + std::count_if(segments.right.begin(), segments.right.end(), [](const DiffSegment& s) { return s.isChanged; });
                QCOMPARE(qsizetype(edits), original.size() + updated.size() - 2 * longestCommonSubsequence(original, updated));
            }
            // The third argument may change how the search works but not its outcome, ties
            // included.
            for (qsizetype spacing : { 1, 2, 3 })
                QCOMPARE(rowCodes(CharacterDifference::makeSegments(original, updated, spacing)), codes);
        }
    }
};

// No widget is used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(CharacterDifferenceTest)
#include "tst_CharacterDifference.moc"
