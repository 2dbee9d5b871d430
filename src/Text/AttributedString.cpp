#include "AttributedString.h"

#include "RtfWriter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

constexpr char16_t frameStart = 0xfdd0; // a table cell (or frame) begins
constexpr char16_t frameEnd = 0xfdd1; // a table (or frame) ends
// Holds the place of a removed character, so that document positions still fit the text until
// fromDocument() takes it out.
constexpr QChar dropped = QChar(0xffff);

bool isBlockEnd(QChar c)
{
    return c == QChar::ParagraphSeparator || c.unicode() == frameStart || c.unicode() == frameEnd;
}

// The document's raw text with each paragraph, line and frame break as "\n".
QString rawLayout(QString raw)
{
    std::replace_if(raw.begin(), raw.end(), [](QChar c) { return c == QChar::LineSeparator || isBlockEnd(c); }, QChar(u'\n'));
    return raw;
}

// The document's raw text as the plain text of the same HTML reads, position for position: a
// dropped character becomes `dropped`. Paragraphs and lines end with "\n"; a line break that ends
// its paragraph adds nothing; each table cell ends its line, and the table adds no empty line
// after itself; spaces at the end of a paragraph are not shown, so they are dropped.
QString htmlLayout(const QString& raw)
{
    // The copy is rewritten in place while raw keeps the original separators, which the paragraph
    // rule needs to see a frame end just before it.
    QString text = raw;
    // The index of the last character that was kept, or -1 while there is none; it tells whether
    // the output stands at the start of a line.
    qsizetype lastKept = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The end of the text counts as a block end, so a line break in the last position is
        // dropped.
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar(frameEnd);
        // Keeps frame marks from adding empty lines. For a table with the cells x and y, the first
        // mark is dropped at the line start, the second ends the line of x and the end mark ends
        // that of y: "x\ny\n".
        const bool atLineStart = lastKept < 0 || text.at(lastKept) == u'\n';
        QChar out = c;
        if (c == QChar::LineSeparator)
            out = isBlockEnd(next) ? dropped : QChar(u'\n');
        else if (c == QChar::ParagraphSeparator)
            out = i > 0 && raw.at(i - 1).unicode() == frameEnd ? dropped : QChar(u'\n');
        else if (c.unicode() == frameStart || c.unicode() == frameEnd)
            out = atLineStart ? dropped : QChar(u'\n');
        if (out == u'\n') {
            // Walks back over spaces and places already dropped: in "a", space, paragraph end,
            // "b", the space goes when the paragraph end is reached, which leaves "a\nb".
            for (qsizetype j = lastKept; j >= 0 && (text.at(j) == u' ' || text.at(j) == dropped); --j)
                text[j] = dropped;
        }
        text[i] = out;
        if (out != dropped)
            lastKept = i;
    }
    // The last paragraph has no newline to trigger the loop above, so its trailing spaces are
    // dropped here.
    for (qsizetype j = text.size() - 1; j >= 0 && (text.at(j) == u' ' || text.at(j) == dropped); --j)
        text[j] = dropped;
    return text;
}

// A transparent background is no background (HTML's "background: transparent"); kept, the RTF
// form would lose the alpha and paint the text black on black.
QTextCharFormat withoutTransparentBackground(QTextCharFormat format)
{
    if (format.hasProperty(QTextFormat::BackgroundBrush) && !AttributedString::background(format))
        format.clearBackground();
    return format;
}

} // namespace

AttributedString::AttributedString(const QString& text, const QTextCharFormat& format)
{
    append(text, format);
}

AttributedString AttributedString::fromDocument(const QTextDocument& document, Layout layout)
{
    // Both layouts replace characters one for one, so the positions of blocks and fragments below
    // index this text directly.
    const QString text = layout == Layout::asHtmlShowsIt ? htmlLayout(document.toRawText()) : rawLayout(document.toRawText());
    // Each position gets the format of its fragment; a block separator takes the format of the
    // block it opens.
    std::vector<QTextCharFormat> formats;
    // Runs parallel to formats in ascending order; each entry reaches up to the next start, the
    // last one to the end of the text.
    std::vector<qsizetype> starts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The separator sits one position before its block. Blocks "ab" and "cd" begin at 0 and 3,
        // so the starts are 0, 2 and 3, with the separator at 2.
        if (block.position() > 0) {
            starts.push_back(block.position() - 1);
            formats.push_back(block.charFormat());
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            starts.push_back(fragment.position());
            formats.push_back(fragment.charFormat());
        }
    }
    AttributedString result;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Positions are held within the text, since the raw text does not include the document's
        // final separator.
        const qsizetype start = std::min<qsizetype>(starts[i], text.size());
        const qsizetype end = i + 1 < starts.size() ? std::min<qsizetype>(starts[i + 1], text.size()) : text.size();
        // Dropped characters may go only now, after the cut by position. A stretch made of nothing
        // else becomes empty, and append() ignores it.
        if (end > start)
            result.append(text.mid(start, end - start).remove(dropped), withoutTransparentBackground(formats[i]));
    }
    return result;
}

std::unique_ptr<QTextDocument> AttributedString::toDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    for (const Run& run : runs()) {
        const QStringList lines = m_text.mid(run.start, run.length).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The first line goes on in the block where the previous run ended, and each further
            // line opens a new one. The run "a\nb" inserts a, a block and b; the run "\n" splits
            // into two empty lines and inserts just a block.
            if (i > 0)
                cursor.insertBlock(QTextBlockFormat(), run.format);
            if (!lines[i].isEmpty())
                cursor.insertText(lines[i], run.format);
        }
    }
    return document;
}

std::vector<AttributedString::Run> AttributedString::runs() const
{
    std::vector<Run> result;
    result.reserve(m_pieces.size());
    // Pieces store no positions, so the starts are summed up here: lengths 3 and 2 give runs at 0
    // and 3.
    qsizetype start = 0;
    for (const Piece& piece : m_pieces) {
        result.push_back({ start, piece.length, piece.format });
        start += piece.length;
    }
    return result;
}

AttributedString AttributedString::substring(qsizetype start, qsizetype length) const
{
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    // A range that reaches outside is cut to the text, and a negative length counts as 0:
    // substring(3, 10) of "hello" ends at 5 and gives "lo".
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    AttributedString result;
    for (const Run& run : runs()) {
        // The overlap of the run with the wanted range; a run outside it gives to <= from and is
        // skipped.
        const qsizetype from = std::max(run.start, start);
        const qsizetype to = std::min(run.start + run.length, end);
        if (to > from)
            result.append(m_text.mid(from, to - from), run.format);
    }
    return result;
}

void AttributedString::append(const QString& text, const QTextCharFormat& format)
{
    // Keeps pieces of length zero out of the list; they would make equal texts compare as
    // different.
    if (text.isEmpty())
        return;
    m_text += text;
    appendPiece(text.size(), format);
}

void AttributedString::append(const AttributedString& other)
{
    m_text += other.m_text;
    for (const Piece& piece : other.m_pieces)
        appendPiece(piece.length, piece.format);
}

void AttributedString::appendPiece(qsizetype length, const QTextCharFormat& format)
{
    // Extending the last piece keeps one form for the same content: "ab" and then "c" in the same
    // format are one piece of length 3.
    if (!m_pieces.empty() && m_pieces.back().format == format)
        m_pieces.back().length += length;
    else
        m_pieces.push_back({ length, format });
}

// Rebuilds the string through append(), so neighbouring runs that the transform makes equal merge
// into one.
AttributedString AttributedString::withFormats(
    const std::function<QTextCharFormat(const QTextCharFormat&)>& transform) const
{
    AttributedString result;
    for (const Run& run : runs())
        result.append(m_text.mid(run.start, run.length), transform(run.format));
    return result;
}

QString AttributedString::family(const QTextCharFormat& format)
{
    const QStringList families = format.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

std::optional<double> AttributedString::pointSize(const QTextCharFormat& format)
{
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return format.fontPointSize();
    // A pixel size is taken as the same number of points, so 16 pixels read as 16; a point size
    // above 0 goes first.
    if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) > 0)
        return format.intProperty(QTextFormat::FontPixelSize);
    return std::nullopt;
}

void AttributedString::setPointSize(QTextCharFormat& format, double points)
{
    // The pixel size is removed so that the format does not carry two sizes at once.
    format.clearProperty(QTextFormat::FontPixelSize);
    format.setFontPointSize(points);
}

bool AttributedString::isBold(const QTextCharFormat& format)
{
    // Medium itself is not bold, while DemiBold already is.
    return format.fontWeight() > QFont::Medium;
}

namespace {

std::optional<QColor> brushColor(const QTextCharFormat& format, QTextFormat::Property property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    // Only an alpha of 0 counts as no colour; a faint one is returned with its alpha.
    // withoutTransparentBackground() relies on this to find the backgrounds it clears.
    if (brush.style() == Qt::NoBrush || !brush.color().isValid() || brush.color().alpha() == 0)
        return std::nullopt;
    return brush.color();
}

} // namespace

std::optional<QColor> AttributedString::foreground(const QTextCharFormat& format)
{
    return brushColor(format, QTextFormat::ForegroundBrush);
}

std::optional<QColor> AttributedString::background(const QTextCharFormat& format)
{
    return brushColor(format, QTextFormat::BackgroundBrush);
}

std::optional<QByteArray> AttributedString::rtfData() const
{
    return RtfWriter::write(*this);
}

QByteArray AttributedString::htmlData() const
{
    return toDocument()->toHtml().toUtf8();
}

bool operator==(const AttributedString& a, const AttributedString& b)
{
    // The piece counts must match before std::equal runs, because it reads as many pieces from b
    // as a has.
    if (a.m_text != b.m_text || a.m_pieces.size() != b.m_pieces.size())
        return false;
    return std::equal(a.m_pieces.begin(), a.m_pieces.end(), b.m_pieces.begin(),
        [](const auto& x, const auto& y) { return x.length == y.length && x.format == y.format; });
}
