/*
 * Turns the runs of an attributed text into one RTF document. The tables are filled from all runs
 * first, then each run becomes a block of control words followed by its escaped text. Those blocks
 * refer to fonts and colours by position, so the same table object must serve the body and the
 * header. The body is built in its own buffer and joined behind the header at the end.
 */
#include "RtfWriter.h"

#include "AttributedString.h"

#include <QColor>
#include <QGuiApplication>
#include <cmath>

namespace {

// Appends text with RTF escapes; control words are always closed by a space or by "?".
void appendEscaped(QByteArray& out, const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\par\n";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            // The number is a signed 16-bit value, so U+20AC gives 8364 but U+FFFD gives -3. A
            // character beyond U+FFFF is two UTF-16 units and goes out as two such escapes, each
            // with its own "?".
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
}

// Runs without a family are in the desktop's default font, named: a nameless font-table entry
// is read back by office suites as a font called "0".
QString defaultFamily()
{
    // The application font can only be asked for when a GUI application object exists; under a
    // plain core application or none, the fixed name is used.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const QString family = gui ? QGuiApplication::font().family() : QString();
    return family.isEmpty() ? QStringLiteral("Sans Serif") : family;
}

// Positions in the two lists are the indices written into the body, so entries are only ever
// appended, never moved or removed.
class Tables {
public:
    explicit Tables(const std::vector<AttributedString::Run>& runs)
    {
        for (const auto& run : runs) {
            fontIndex(AttributedString::family(run.format));
            if (const auto colour = AttributedString::foreground(run.format))
                colourIndex(*colour);
            if (const auto colour = AttributedString::background(run.format))
                colourIndex(*colour);
        }
    }

    // Families in order of first use; runs without a family share the default family's entry.
    int fontIndex(QString family)
    {
        if (family.isEmpty())
            family = defaultFamily();
        const qsizetype found = m_families.indexOf(family);
        if (found >= 0)
            return int(found);
        m_families.append(family);
        return int(m_families.size() - 1);
    }

    // Index 0 of the colour table is "auto".
    int colourIndex(const QColor& colour)
    {
        // Alpha is forced to opaque, so colours that differ only in transparency share one entry.
        const QRgb rgb = colour.toRgb().rgb() | 0xff000000u;
        const qsizetype found = m_colours.indexOf(rgb);
        if (found >= 0)
            return int(found) + 1;
        m_colours.append(rgb);
        // The size after appending is the position plus one: the first colour gets 1, the same
        // number a later lookup returns for position 0.
        return int(m_colours.size());
    }

    void write(QByteArray& out) const
    {
        out += "{\\fonttbl";
        for (qsizetype i = 0; i < m_families.size(); ++i) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            // A semicolon ends the name, so one inside it goes as a hex escape.
            const QStringList parts = m_families[i].split(u';');
            // A family "A;B" is written as A\'3bB, 3b being the semicolon's ASCII code.
            for (qsizetype part = 0; part < parts.size(); ++part) {
                if (part > 0)
                    out += "\\'3b";
                appendEscaped(out, parts[part]);
            }
            out += ";}";
        }
        // The lone semicolon is the empty entry 0, which shifts the real colours to 1 and up.
        out += "}\n{\\colortbl;";
        for (const QRgb rgb : m_colours)
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue"
                + QByteArray::number(qBlue(rgb)) + ';';
        out += "}\n";
    }

private:
    QStringList m_families;
    QList<QRgb> m_colours;
};

QByteArray runControls(Tables& tables, const QTextCharFormat& format)
{
    // \plain clears what the previous run set, so only properties that are on need a control word.
    QByteArray out = "\\plain\\f" + QByteArray::number(tables.fontIndex(AttributedString::family(format)));
    // Half-points: 10.5 pt becomes \fs21. The lower bound of 1 keeps a tiny size from rounding to
    // 0.
    if (const auto size = AttributedString::pointSize(format))
        out += "\\fs" + QByteArray::number(std::max(1L, std::lround(*size * 2)));
    if (AttributedString::isBold(format))
        out += "\\b";
    if (format.fontItalic())
        out += "\\i";
    if (format.underlineStyle() != QTextCharFormat::NoUnderline)
        out += "\\ul";
    if (format.fontStrikeOut())
        out += "\\strike";
    if (const auto colour = AttributedString::foreground(format))
        out += "\\cf" + QByteArray::number(tables.colourIndex(*colour));
    if (const auto colour = AttributedString::background(format)) {
        const QByteArray index = QByteArray::number(tables.colourIndex(*colour));
        // Readers differ in which of these two background controls they honour, so both carry the
        // same index.
        out += "\\cb" + index + "\\chcbpat" + index;
    }
    // The space ends the last control word and is swallowed by the reader. Without it, a run
    // starting with "5" after \f0 would read as \f05.
    return out + ' ';
}

} // namespace

QByteArray RtfWriter::write(const AttributedString& text)
{
    const auto runs = text.runs();
    Tables tables(runs);
    QByteArray body;
    for (const auto& run : runs) {
        body += runControls(tables, run.format);
        appendEscaped(body, text.string().mid(run.start, run.length));
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n";
    tables.write(out);
    out += "\\pard\\plain ";
    out += body;
    out += "}\n";
    return out;
}
