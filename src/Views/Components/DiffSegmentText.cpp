/*
 * Turns a list of segments into coloured text and maps positions in that text back to the
 * segments. The constructor measures each segment's displayed form and records where it starts;
 * render() draws the same forms in the same order, and sourceText() looks positions up in that
 * record. Drawing and measuring share displayText() and tabArrows, so a change to what is drawn
 * for a character also moves the recorded positions.
 */
#include "DiffSegmentText.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

const QString tabArrows = QStringLiteral("\u2192\u2192\u2192\u2192");
constexpr QChar nonBreakingHyphen(0x2011);

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QTextCharFormat segmentFormat(const DiffSegment& segment, bool isOriginalSide)
{
    QTextCharFormat format;
    // Both flags are needed on the original side, while on the updated side isChanged alone
    // colours a segment.
    if (isOriginalSide && segment.isChanged && segment.isRemoved) {
        format.setBackground(withAlpha(QColor(255, 59, 48), 0.2));
        format.setFontStrikeOut(true);
    } else if (!isOriginalSide && segment.isChanged) {
        format.setBackground(withAlpha(QColor(52, 199, 89), 0.2));
    }
    return format;
}

QTextCharFormat tabFormat(const QTextCharFormat& segment)
{
    QTextCharFormat format = segment;
    const QColor blue(0, 122, 255);
    format.setForeground(blue);
    // A tab in a marked segment keeps that segment's red or green; only a tab in unmarked text
    // gets light blue.
    if (!segment.hasProperty(QTextFormat::BackgroundBrush))
        format.setBackground(withAlpha(blue, 0.15));
    return format;
}

// Positions a string takes in a document: Qt holds "\r\n" as one block separator.
qsizetype documentLength(const QString& display)
{
    // "a\r\nb" has 4 UTF-16 units and takes 3 positions.
    return display.size() - display.count(QStringLiteral("\r\n"));
}

} // namespace

DiffSegmentText::DiffSegmentText(const QList<DiffSegment>& segments, bool isOriginalSide)
    : m_segments(segments)
    , m_isOriginalSide(isOriginalSide)
{
    m_starts.reserve(std::size_t(segments.size()) + 1);
    qsizetype position = 0;
    for (const DiffSegment& segment : segments) {
        m_starts.push_back(position);
        position += documentLength(displayText(segment.text));
    }
    m_starts.push_back(position);
}

QString DiffSegmentText::displayText(const QString& segmentText)
{
    QString display;
    for (QChar c : segmentText) {
        if (c == u'\t')
            display += tabArrows;
        else
            display += c == u'-' ? nonBreakingHyphen : c;
    }
    return display;
}

void DiffSegmentText::render(QTextDocument& document) const
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QString run;
    QTextCharFormat runFormat;
    const auto flush = [&] {
        if (!run.isEmpty())
            cursor.insertText(run, runFormat);
        run.clear();
    };
    const auto append = [&](const QString& text, const QTextCharFormat& format) {
        // Text is held back until the format changes, so neighbouring segments of equal format go
        // in with one insertText().
        if (format != runFormat) {
            flush();
            runFormat = format;
        }
        run += text;
    };
    for (const DiffSegment& segment : m_segments) {
        const QTextCharFormat format = segmentFormat(segment, m_isOriginalSide);
        qsizetype from = 0;
        for (qsizetype tab = segment.text.indexOf(u'\t'); tab >= 0; tab = segment.text.indexOf(u'\t', from)) {
            append(displayText(segment.text.mid(from, tab - from)), format);
            append(tabArrows, tabFormat(format));
            from = tab + 1;
        }
        append(displayText(segment.text.mid(from)), format);
    }
    flush();
    cursor.endEditBlock();
}

QString DiffSegmentText::sourceText(qsizetype start, qsizetype end) const
{
    QString text;
    // The segments that overlap [start, end), each taken whole.
    auto first = std::upper_bound(m_starts.begin(), m_starts.end() - 1, start) - m_starts.begin() - 1;
    // With segments "a\t" and "b" the starts are 0, 5 and 6: positions [2, 3) fall among the
    // arrows, first is 0, and the result is "a\t". Without segments first is -1 and is raised to
    // 0, and the loop ends at once.
    for (qsizetype i = std::max<qsizetype>(first, 0); i < m_segments.size() && m_starts[std::size_t(i)] < end; ++i)
        text += m_segments[i].text;
    return text;
}
