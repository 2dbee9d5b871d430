/*
 * Compares two texts character by character and lays the result out as paired rows. Each text is
 * split at grapheme boundaries and its characters are turned into integers, so the edit script
 * compares plain numbers. The script's removed and inserted marks are then walked on both sides at
 * once, and each step adds one cell to the left list and one to the right, which keeps them
 * equally long.
 */
#include "CharacterDifference.h"

#include "MyersEditScript.h"
#include "Text/Graphemes.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <vector>

namespace {

// A text split into its characters, each also given a number that equal characters share.
struct SplitText {
    // These point into the string that was split, which must outlive them and stay unmodified.
    QList<QStringView> characters;
    std::vector<qint32> symbols;
};

QList<QStringView> characterViews(const QString& text)
{
    QList<QStringView> views;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder returns -1 once it is past the end, so an empty text yields no views.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        views.append(QStringView(text).mid(start, end - start));
        start = end;
    }
    return views;
}

// Numbers characters by their NFC form; a lone ASCII character is its own number.
class SymbolTable {
public:
    qint32 symbol(QStringView character)
    {
        if (character.size() == 1 && character.front().unicode() < 0x80)
            return character.front().unicode();
        const QString canonical = Graphemes::canonical(character.toString());
        const auto found = m_numbers.constFind(canonical);
        if (found != m_numbers.constEnd())
            return *found;
        // Numbering starts above the ASCII range: the first new form gets 128, the next 129. An
        // "é" written as one code point or as "e" plus accent has one NFC form and so one number.
        const qint32 number = 0x80 + qint32(m_numbers.size());
        m_numbers.insert(canonical, number);
        return number;
    }

    SplitText split(const QString& text)
    {
        SplitText result { characterViews(text), {} };
        result.symbols.reserve(std::size_t(result.characters.size()));
        for (QStringView character : result.characters)
            result.symbols.push_back(symbol(character));
        return result;
    }

private:
    QHash<QString, qint32> m_numbers;
};

class RowWriter {
public:
    void add(QStringView left, bool leftRemoved, QStringView right, bool rightInserted)
    {
        // Taken before either append, so it is the row's number and is shared by both cells.
        const qint64 id = m_segments.left.size();
        m_segments.left.append({ id, left.toString(), leftRemoved, leftRemoved });
        m_segments.right.append({ id, right.toString(), rightInserted, false });
    }
    CharacterDifference::Segments take() { return std::move(m_segments); }

private:
    CharacterDifference::Segments m_segments;
};

// Gives the index just past the edited stretch, or `from` itself when nothing there is edited or
// the end is reached.
qsizetype runEnd(qsizetype from, qsizetype size, const auto& isEdited)
{
    while (from < size && isEdited(from))
        ++from;
    return from;
}

} // namespace

bool CharacterDifference::exceedsCharacterCount(const QString& text, qint64 limit)
{
    if (limit < 0)
        return true;
    // A character takes at least one UTF-16 unit, so a text this short cannot exceed the limit and
    // needs no walk.
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qint64 walked = 0; walked < limit; ++walked) {
        if (finder.toNextBoundary() < 0)
            return false;
    }
    // Text left after `limit` characters means there are more: "abc" with limit 2 stops at 2 of 3.
    // Two letters with combining accents stop at 4 of 4 and fit.
    return finder.position() < text.size();
}

QStringList CharacterDifference::characters(const QString& text)
{
    QStringList result;
    for (QStringView character : characterViews(text))
        result.append(character.toString());
    return result;
}

bool CharacterDifference::showsDifference(const QString& original, const QString& updated,
                                          qint64 originalDisplayCharacterLimit)
{
    return !exceedsCharacterCount(original, originalDisplayCharacterLimit)
        && !exceedsCharacterCount(original, maximumComparedCharacters)
        && !exceedsCharacterCount(updated, maximumComparedCharacters);
}

CharacterDifference::Segments CharacterDifference::makeSegments(const QString& original, const QString& updated,
                                                                qsizetype checkpointSpacing)
{
    // One table numbers both texts; numbers from two separate tables could not be compared.
    SymbolTable table;
    const SplitText before = table.split(original);
    const SplitText after = table.split(updated);
    const qsizetype n = before.characters.size();
    const qsizetype m = after.characters.size();
    RowWriter rows;
    if (m == 0) {
        for (QStringView character : before.characters)
            rows.add(character, false, {}, false);
        return rows.take();
    }

    const MyersEditScript script(before.symbols, after.symbols, checkpointSpacing);
    const auto removed = [&script](qsizetype s) { return script.isRemoved(s); };
    const auto inserted = [&script](qsizetype t) { return script.isInserted(t); };
    qsizetype s = 0;
    qsizetype t = 0;
    while (s < n || t < m) {
        const qsizetype removalEnd = runEnd(s, n, removed);
        const qsizetype insertionEnd = runEnd(t, m, inserted);
        // Neither side is edited here, so the two characters are a match of the script and share a
        // row.
        if (removalEnd == s && insertionEnd == t) {
            // Keeps the row below from reading past the end of either list.
            if (s == n || t == m)
                break;
            rows.add(before.characters[s++], false, after.characters[t++], false);
            continue;
        }
        // Removals and insertions at the same place are paired as replacements, and the surplus
        // gets empty cells opposite. Three removed against two inserted give two replaced rows and
        // one removed-only row; "cat" to "cut" gives c/c, a/u, t/t.
        const qsizetype paired = std::min(removalEnd - s, insertionEnd - t);
        for (qsizetype q = 0; q < paired; ++q)
            rows.add(before.characters[s + q], true, after.characters[t + q], true);
        for (qsizetype q = s + paired; q < removalEnd; ++q)
            rows.add(before.characters[q], true, {}, false);
        for (qsizetype q = t + paired; q < insertionEnd; ++q)
            rows.add({}, false, after.characters[q], true);
        s = removalEnd;
        t = insertionEnd;
    }
    return rows.take();
}
