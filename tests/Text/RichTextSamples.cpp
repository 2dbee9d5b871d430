/*
 * Reads fixture files and builds formats and seeded random data for the rich text tests. format()
 * turns a Style into a character format, and randomText() strings together runs that each pair a
 * few awkward text pieces with such a format. mutated() damages a byte string step by step. The
 * random functions draw from the caller's generator and advance it, so the order of calls decides
 * what a given seed produces.
 */
#include "RichTextSamples.h"

#include <QFile>
#include <QFont>

namespace RichTextSamples {

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(RICH_TEXT_FIXTURES "/") + name);
    // qFatal ends the whole test program, so a caller does not go on with empty data when a
    // fixture is absent.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QTextCharFormat format(const Style& style)
{
    QTextCharFormat f;
    // Only what the style asks for is set. An absent property differs from one stored as false or
    // as an invalid colour when two formats are compared.
    if (!style.family.isEmpty())
        f.setFontFamilies(QStringList { style.family });
    f.setFontPointSize(style.size);
    if (style.bold)
        f.setFontWeight(QFont::Bold);
    if (style.italic)
        f.setFontItalic(true);
    if (style.underline)
        f.setFontUnderline(true);
    if (style.strike)
        f.setFontStrikeOut(true);
    if (style.foreground.isValid())
        f.setForeground(style.foreground);
    if (style.background.isValid())
        f.setBackground(style.background);
    return f;
}

namespace {

// Taking the array by reference lets the compiler deduce N, so the drawn index stays in 0 to N - 1
// when the list of items changes.
template<typename T, size_t N>
const T& pick(QRandomGenerator& random, const T (&items)[N])
{
    return items[random.bounded(int(N))];
}

QString randomPiece(QRandomGenerator& random)
{
    static const QString pieces[] = {
        QStringLiteral("plain"), QStringLiteral(" "), QStringLiteral("\\"), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral(";"), QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral("caf\u00e9"),
        QStringLiteral("\u20ac"), QStringLiteral("\u65e5\u672c"), QStringLiteral("\U0001F600"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("e\u0301"), QStringLiteral("?"),
        QStringLiteral("\\par"), QStringLiteral("\u00a0"), QStringLiteral("\r"), QStringLiteral("\u2028"),
        QStringLiteral("12"),
    };
    QString text;
    const int count = 1 + random.bounded(4);
    for (int i = 0; i < count; ++i)
        text += pick(random, pieces);
    return text;
}

QColor randomColour(QRandomGenerator& random)
{
    if (random.bounded(3) == 0)
        return {};
    return QColor(random.bounded(256), random.bounded(256), random.bounded(256));
}

} // namespace

AttributedString randomText(QRandomGenerator& random)
{
    static const QString families[] = { QStringLiteral("Helvetica"), QStringLiteral("Noto Sans"),
        QStringLiteral("DejaVu Serif"), QStringLiteral("\u00dcn\u00efcode {Font}"), QStringLiteral("Odd;Name\\") };
    AttributedString text;
    const int runs = random.bounded(8);
    for (int i = 0; i < runs; ++i) {
        Style style;
        style.family = pick(random, families);
        // Gives half-point steps from 0.5 (draw 0) to 100 (draw 199), which RTF can store exactly
        // because it counts font sizes in half points.
        style.size = (1 + random.bounded(200)) / 2.0;
        style.bold = random.bounded(2);
        style.italic = random.bounded(2);
        style.underline = random.bounded(2);
        style.strike = random.bounded(2);
        style.foreground = randomColour(random);
        style.background = randomColour(random);
        // The style is complete before this call, so only randomPiece() still draws here and the
        // order of argument evaluation does not matter.
        text.append(randomPiece(random), format(style));
    }
    return text;
}

QByteArray mutated(const QByteArray& data, QRandomGenerator& random)
{
    // The NUL entry needs its explicit length, since a plain literal would end at the NUL and give
    // an empty insert.
    static const QByteArray inserts[] = { "{", "}", "\\", "\\'", "\\u", "\\u-", "\\uc9", "\\bin", "\\*", "{\\*",
        "\\fonttbl", "\\colortbl", ";", "\\'e9", "\\f99", "\\cf99", "\\fs-4", "\\plain", "\\par", "<", ">", "<html",
        "&", "&#", "<table><tr><td>", "</", QByteArray("\0", 1), "\xff\xfe", "\xef\xbb\xbf", "<img src=\"file:///etc/passwd\">" };
    QByteArray result = data;
    const int edits = 1 + random.bounded(6);
    // A truncation at 0 or a removal can empty the data, and then no position is left to draw, so
    // the loop ends early.
    for (int i = 0; i < edits && !result.isEmpty(); ++i) {
        const qsizetype at = random.bounded(int(result.size()));
        switch (random.bounded(5)) {
        case 0:
            result[at] = char(random.bounded(256));
            break;
        case 1:
            result.insert(at, pick(random, inserts));
            break;
        case 2:
            result.remove(at, 1 + random.bounded(16));
            break;
        case 3:
            result.truncate(at);
            break;
        default:
            result.insert(at, result.mid(random.bounded(int(result.size())), random.bounded(64)));
            break;
        }
    }
    return result;
}

} // namespace RichTextSamples
