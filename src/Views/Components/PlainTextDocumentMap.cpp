/*
 * Splits a text into a raw form with one separator per line break, the list of the breaks' own
 * forms, and the positions of the two-character breaks. Offsets are converted by counting the
 * pairs before them. An edit is found by comparing the old and new raw texts from both ends, after
 * which the text is put together again. m_breaks must hold exactly one form per separator of
 * m_raw, in order.
 */
#include "PlainTextDocumentMap.h"

#include <algorithm>

namespace {

const QChar separator = QChar::ParagraphSeparator;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == separator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

qsizetype separatorsIn(QStringView raw)
{
    return raw.count(separator);
}

} // namespace

PlainTextDocumentMap::PlainTextDocumentMap(const QString& text)
    : m_text(text)
{
    m_raw.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) {
            m_raw.append(text[i]);
            continue;
        }
        const bool pair = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        // Taken before the separator is appended, so it is the separator's own index: "a\r\nb"
        // records 1.
        if (pair)
            m_pairPositions.push_back(m_raw.size());
        m_breaks.push_back(text.mid(i, pair ? 2 : 1));
        m_raw.append(separator);
        i += pair ? 1 : 0;
    }
}

qsizetype PlainTextDocumentMap::documentPosition(qsizetype textOffset) const
{
    // A pair's separator at position p covers text offsets p + j and p + j + 1 (j earlier pairs).
    qsizetype low = 0;
    qsizetype high = qsizetype(m_pairPositions.size());
    // The pair positions ascend, so a binary search can count the pairs that end before the
    // offset. In "a\r\nb" the offset 3 of "b" has one such pair and gives position 2.
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_pairPositions[std::size_t(middle)] + middle + 1 < textOffset)
            low = middle + 1;
        else
            high = middle;
    }
    return textOffset - low;
}

qsizetype PlainTextDocumentMap::textOffset(qsizetype documentPosition) const
{
    // A pair counts only when its separator lies before the position: in "a\r\nb" position 1 stays
    // 1 and position 2 becomes 3.
    const auto pairsBefore = std::lower_bound(m_pairPositions.begin(), m_pairPositions.end(), documentPosition) - m_pairPositions.begin();
    return documentPosition + pairsBefore;
}

void PlainTextDocumentMap::documentEdited(const QString& raw)
{
    if (raw == m_raw)
        return;
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(raw.size(), m_raw.size());
    while (prefix < shorter && raw[prefix] == m_raw[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix left over, so that no character is counted at both ends. Typing a
    // third "a" after "aa" gives prefix 2 and suffix 0.
    while (suffix < shorter - prefix && raw[raw.size() - 1 - suffix] == m_raw[m_raw.size() - 1 - suffix])
        ++suffix;

    const auto kept = std::size_t(separatorsIn(QStringView(m_raw).first(prefix)));
    const auto keptAtEnd = std::size_t(separatorsIn(QStringView(m_raw).last(suffix)));
    const auto typed = std::size_t(separatorsIn(QStringView(raw).sliced(prefix, raw.size() - prefix - suffix)));
    // Forms before the edit, then "\n" for each new separator, then the forms after it. With
    // breaks "\r\n" and "\r", a new line typed after the second gives "\r\n", "\r", "\n".
    std::vector<QString> breaks(m_breaks.begin(), m_breaks.begin() + std::ptrdiff_t(kept));
    breaks.insert(breaks.end(), typed, QStringLiteral("\n"));
    breaks.insert(breaks.end(), m_breaks.end() - std::ptrdiff_t(keptAtEnd), m_breaks.end());
    m_breaks = std::move(breaks);
    m_raw = raw;
    rebuildText();
}

void PlainTextDocumentMap::rebuildText()
{
    m_text.clear();
    m_pairPositions.clear();
    std::size_t next = 0;
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (m_raw[i] != separator) {
            m_text.append(m_raw[i]);
            continue;
        }
        const QString& form = m_breaks[next++];
        if (form.size() == 2)
            m_pairPositions.push_back(i);
        m_text.append(form);
    }
}
