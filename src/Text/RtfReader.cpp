/*
 * Turns RTF bytes into an AttributedString in a single pass. Braces save and restore a GroupState,
 * and control words change the current one. Plain and hex-escaped bytes wait in m_pendingBytes
 * until a code page decodes them into m_pendingText, which flushText() then adds to the document,
 * adds to a font name or drops, depending on the destination. Pending text takes its format and
 * destination only at the flush, so a flush must come before either changes. Body text is also
 * split by writing system, because RTF gives East Asian and complex scripts font properties of
 * their own.
 */
#include "RtfReader.h"

#include <QColor>
#include <QFont>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

namespace {

// Where the text of the current group goes. It is part of GroupState, so a closing brace returns
// to the destination of the enclosing group.
enum class Destination { body, fontTable, colourTable, skip };

// What the associated character properties (\af, \afs, \ab, \ai) of the current run apply to.
enum class RunType { western, rightToLeft, doubleByte };

// The writing systems that carry their own character properties in RTF.
enum class ScriptClass { western, eastAsian, complex };

// Properties of one writing system; unset ones are the western ones.
struct ScriptProperties {
    std::optional<int> font;
    std::optional<double> pointSize;
    std::optional<bool> bold;
    std::optional<bool> italic;
};

// What a closing brace undoes: "{" pushes a copy and "}" brings it back, so in "{\b x}y" only the
// x is bold. Whatever must outlast its group, such as the font and colour tables and the code
// page, belongs in Parser instead.
struct GroupState {
    Destination destination = Destination::body;
    int font = -1; // -1: the document's default font
    // The size of text for which no \fs was given.
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int foreground = 0; // colour-table index; 0 is "auto"
    int background = 0;
    int unicodeFallbackLength = 1;
    RunType runType = RunType::western;
    ScriptProperties eastAsian;
    // Once a run declares complex-script properties, its bold and italic no longer follow the
    // western ones: an Arabic run is plain unless \ab says otherwise.
    ScriptProperties complex;
    bool complexDeclared = false;
};

struct FontEntry {
    QString name;
    int codePage = 0; // 0: the document's code page
    // Set at the ";" that ends the name; text after it no longer changes the entry.
    bool nameComplete = false;
};

// The word is a view into the parsed data, so it is valid only as long as those bytes are.
struct ControlWord {
    std::string_view word;
    // Tells \b from \b0: both have parameter 0, but the first switches bold on and the second off.
    bool hasParameter = false;
    int parameter = 0;
};

// Destinations whose contents are never text of the document.
bool isSkippedDestination(std::string_view word)
{
    // List labels (\listtext, \pntext) are the number or bullet a reader draws, not text.
    static constexpr std::array<std::string_view, 54> words {
        "aftnsep", "aftnsepc", "annotation", "atnauthor", "atnid", "background", "bkmkend", "bkmkstart",
        "colorschememapping", "datastore", "docvar", "fldinst", "filetbl", "footer", "footerf", "footerl",
        "footerr", "footnote", "ftncn", "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl",
        "headerr", "info", "latentstyles", "listoverridetable", "listtable", "listtext", "mmathPr", "nonshppict",
        "object", "pgdsctbl", "pict", "pntext", "pntxta", "pntxtb", "private", "revtbl", "rsidtbl", "rxe", "shp",
        "shpinst", "sn", "sp", "stylesheet", "sv", "tc", "template", "themedata", "txe", "xe",
    };
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isUnderlineWord(std::string_view word)
{
    static constexpr std::array<std::string_view, 17> words {
        "ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd",
        "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave",
    };
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The one character a control word stands for, or nothing, in which case bodyWord() goes on to its
// other words.
std::optional<char16_t> specialCharacter(std::string_view word)
{
    static const std::map<std::string_view, char16_t> characters {
        // Office suites give each table cell a line of its own in their plain text; the row ends
        // with its last cell.
        { "par", u'\n' }, { "sect", u'\n' }, { "page", u'\n' }, { "line", u'\n' }, { "cell", u'\n' },
        { "nestcell", u'\n' }, { "tab", u'\t' }, { "emdash", u'\u2014' },
        { "endash", u'\u2013' }, { "emspace", u'\u2003' }, { "enspace", u'\u2002' }, { "qmspace", u'\u2005' },
        { "bullet", u'\u2022' }, { "lquote", u'\u2018' }, { "rquote", u'\u2019' }, { "ldblquote", u'\u201c' },
        { "rdblquote", u'\u201d' }, { "zwj", u'\u200d' }, { "zwnj", u'\u200c' },
    };
    const auto it = characters.find(word);
    return it == characters.end() ? std::nullopt : std::optional<char16_t>(it->second);
}

// The Windows code page for a \fcharset number, for example 204 to 1251. An unlisted charset gives
// 0, which currentCodePage() takes as the document's code page.
int codePageForCharset(int charset)
{
    static const std::map<int, int> codePages {
        { 0, 1252 }, { 77, 10000 }, { 128, 932 }, { 129, 949 }, { 134, 936 }, { 136, 950 }, { 161, 1253 },
        { 162, 1254 }, { 163, 1258 }, { 177, 1255 }, { 178, 1256 }, { 186, 1257 }, { 204, 1251 },
        { 222, 874 }, { 238, 1250 }, { 255, 437 },
    };
    const auto it = codePages.find(charset);
    return it == codePages.end() ? 0 : it->second;
}

// The name QStringDecoder is asked for: 1251 becomes "windows-1251" and 437 becomes "cp437". A
// name it does not know is no error here, as decoder() then falls back to windows-1252.
QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 10000:
        return "macintosh";
    case 932:
        return "windows-31j";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    default:
        return (codePage >= 1250 && codePage <= 1258 ? "windows-" : "cp") + QByteArray::number(codePage);
    }
}

// Returns -1 for anything but a hex digit, which readHexByte() uses to reject a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII only and independent of the locale, so a control word ends at the first byte outside A-Z
// and a-z.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Holds the state of one pass over one document; the position, tables and result are not reset, so
// each document needs a new Parser.
class Parser {
public:
    explicit Parser(QByteArrayView data)
        : m_data(data)
    {
    }

    // Fails only on a missing "{\rtf" or on groups nested too deeply. Input that breaks off early
    // still gives the text read so far, and a document without text gives an empty string, not
    // nullopt.
    std::optional<AttributedString> parse()
    {
        // The cast keeps bytes above 0x7f from becoming negative where char is signed.
        while (m_pos < m_data.size() && QChar::isSpace(uchar(m_data[m_pos])))
            ++m_pos;
        if (!m_data.sliced(m_pos).startsWith("{\\rtf"))
            return std::nullopt;
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos++];
            if (c == '{') {
                if (!openGroup())
                    return std::nullopt;
            } else if (c == '}') {
                // Stops at the brace that closes the outermost group, so trailing bytes are
                // ignored; FlatRtfd depends on this when it passes on the rest of an archive.
                if (closeGroup())
                    break;
            } else if (c == '\\') {
                readControl();
            } else if (c != '\r' && c != '\n' && c != '\0') {
                textByte(c);
            }
        }
        // Needed for input that ends inside a group; after a proper end nothing is pending.
        flushText();
        return m_result;
    }

private:
    bool openGroup()
    {
        // The text before the brace belongs to the state that is about to be saved.
        flushText();
        // A fallback never reaches across a brace, so a missing one cannot swallow text of the
        // next group.
        m_pendingFallback = 0;
        // Bounds the memory that a long row of "{" can take; the whole read fails rather than
        // losing formatting.
        if (m_stack.size() >= size_t(RtfReader::maxGroupDepth))
            return false;
        m_stack.push_back(m_state);
        return true;
    }

    // Returns true when the outermost group closed.
    bool closeGroup()
    {
        // Must come before the state is restored, or the group's last text would get the format
        // and destination of the enclosing group.
        flushText();
        m_pendingFallback = 0;
        // Stray text between two entries must not join the last name. A skipped group inside an
        // entry, as in "{\f0{\*\panose 02}Arial;}", closes with destination skip and leaves the
        // entry open for the name that follows.
        if (m_state.destination == Destination::fontTable)
            m_fontEntry = -1;
        if (m_stack.empty())
            return true;
        m_state = m_stack.back();
        m_stack.pop_back();
        return m_stack.empty();
    }

    bool consumesFallback()
    {
        if (m_pendingFallback == 0)
            return false;
        --m_pendingFallback;
        return true;
    }

    void readControl()
    {
        if (m_pos >= m_data.size())
            return;
        const char c = m_data[m_pos];
        if (isLetter(c)) {
            const ControlWord word = readWord();
            // Handled before the fallback and in skipped groups too: the raw bytes may contain
            // braces and backslashes, which would upset the group structure if they were parsed.
            // The length is clamped to the bytes left.
            if (word.word == "bin") {
                m_pos += std::min<qsizetype>(std::max(word.parameter, 0), m_data.size() - m_pos);
                return;
            }
            if (!consumesFallback())
                handleWord(word);
            return;
        }
        ++m_pos;
        // Leaves the fallback to textByte(), which counts the whole escape as one item; counting
        // it here as well would skip two.
        if (c == '\'') {
            readHexByte();
            return;
        }
        if (consumesFallback())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Marked as not literal, like hex bytes, so that only a bare ";" can end a table
            // entry.
            textByte(c, false);
            break;
        case '*':
            // Flushed first, because text pending from before the "\*" would otherwise be dropped
            // with the skipped group. Every "\*" group is skipped, even one whose word is known.
            flushText();
            m_state.destination = Destination::skip;
            break;
        case '~':
            emitCharacter(u'\u00a0');
            break;
        case '_':
            emitCharacter(u'\u2011');
            break;
        case '-':
            emitCharacter(u'\u00ad');
            break;
        // A backslash before a line end means the same as \par.
        case '\n':
        case '\r':
            emitCharacter(u'\n');
            break;
        default:
            break;
        }
    }

    ControlWord readWord()
    {
        ControlWord word;
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && isLetter(m_data[m_pos]))
            ++m_pos;
        word.word = std::string_view(m_data.data() + start, size_t(m_pos - start));
        bool negative = false;
        if (m_pos + 1 < m_data.size() && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        qint64 value = 0;
        while (m_pos < m_data.size() && isDigit(m_data[m_pos])) {
            word.hasParameter = true;
            // The cap keeps the number within int, with either sign, however many digits follow;
            // the surplus digits are still consumed and do not become text.
            value = std::min<qint64>(value * 10 + (m_data[m_pos] - '0'), 1'000'000'000);
            ++m_pos;
        }
        word.parameter = int(negative ? -value : value);
        // One space ends the word and is not text; a second one is.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        return word;
    }

    void readHexByte()
    {
        if (m_pos + 1 >= m_data.size()) {
            m_pos = m_data.size();
            return;
        }
        const int high = hexValue(m_data[m_pos]);
        const int low = hexValue(m_data[m_pos + 1]);
        // Only the backslash and quote are consumed here, so the two characters after them are
        // read again as ordinary input.
        if (high < 0 || low < 0)
            return;
        m_pos += 2;
        textByte(char(high * 16 + low), false);
    }

    void handleWord(const ControlWord& w)
    {
        // Formatting and nested destinations inside a skipped group have no effect; only its
        // closing brace ends the skipping.
        if (m_state.destination == Destination::skip)
            return;
        // Text read so far must get the format from before this word. Bytes are decoded here too,
        // with the code page of the font that was current when they were read.
        flushText();
        if (w.word == "fonttbl") {
            m_state.destination = Destination::fontTable;
        } else if (w.word == "colortbl") {
            m_state.destination = Destination::colourTable;
        } else if (isSkippedDestination(w.word)) {
            // Words not listed do not skip their group, so the visible result of a field is kept
            // although its \fldinst is dropped.
            m_state.destination = Destination::skip;
        } else if (w.word == "u") {
            unicodeEscape(w.parameter);
        } else if (w.word == "uc") {
            m_state.unicodeFallbackLength = std::clamp(w.parameter, 0, 16);
        } else if (m_state.destination == Destination::fontTable) {
            fontTableWord(w);
        } else if (m_state.destination == Destination::colourTable) {
            colourTableWord(w);
        } else {
            bodyWord(w);
        }
    }

    void fontTableWord(const ControlWord& w)
    {
        if (w.word == "f") {
            m_fontEntry = w.parameter;
            // Starts the entry afresh, so a font number defined twice keeps its last definition.
            m_fonts[m_fontEntry] = FontEntry();
        } else if (m_fontEntry >= 0 && w.word == "fcharset") {
            m_fonts[m_fontEntry].codePage = codePageForCharset(w.parameter);
        } else if (m_fontEntry >= 0 && w.word == "cpg") {
            m_fonts[m_fontEntry].codePage = w.parameter;
        }
    }

    void colourTableWord(const ControlWord& w)
    {
        const int value = std::clamp(w.parameter, 0, 255);
        if (w.word == "red")
            m_red = value;
        else if (w.word == "green")
            m_green = value;
        else if (w.word == "blue")
            m_blue = value;
    }

    void bodyWord(const ControlWord& w)
    {
        // For on/off words: \b and \b1 switch on, \b0 switches off.
        const bool on = !w.hasParameter || w.parameter != 0;
        const std::string_view word = w.word;
        if (const auto character = specialCharacter(word)) {
            emitCharacter(*character);
        } else if (word == "ansi") {
            m_codePage = 1252;
        } else if (word == "mac") {
            m_codePage = 10000;
        } else if (word == "pc") {
            m_codePage = 437;
        } else if (word == "pca") {
            m_codePage = 850;
        } else if (word == "ansicpg" && w.parameter > 0) {
            m_codePage = w.parameter;
        } else if (word == "deff") {
            m_defaultFont = w.parameter;
        } else if (word == "plain") {
            resetCharacterFormat();
        } else if (word == "chftn") {
            // Numbers the references in reading order. The \chftn inside the note itself is in a
            // skipped \footnote group, so each note counts once.
            emitText(QString::number(++m_footnotes));
        } else if (word == "ltrch" || word == "loch" || word == "hich") {
            m_state.runType = RunType::western;
        } else if (word == "rtlch") {
            m_state.runType = RunType::rightToLeft;
        } else if (word == "dbch") {
            m_state.runType = RunType::doubleByte;
        } else if (word == "af" || word == "afs" || word == "ab" || word == "ai") {
            associatedWord(w);
        } else if (word == "f") {
            m_state.font = w.parameter;
        } else if (word == "fs" && w.parameter > 0) {
            m_state.pointSize = w.parameter / 2.0;
        } else if (word == "b") {
            m_state.bold = on;
        } else if (word == "i") {
            m_state.italic = on;
        } else if (word == "strike" || word == "striked") {
            m_state.strike = on;
        } else if (isUnderlineWord(word)) {
            m_state.underline = on;
        } else if (word == "ulnone") {
            m_state.underline = false;
        } else if (word == "cf") {
            m_state.foreground = w.parameter;
        } else if (word == "cb" || word == "chcbpat" || word == "highlight") {
            m_state.background = w.parameter;
        }
    }

    void resetCharacterFormat()
    {
        const GroupState fresh;
        m_state.font = fresh.font;
        m_state.pointSize = fresh.pointSize;
        m_state.bold = m_state.italic = m_state.underline = m_state.strike = false;
        m_state.foreground = m_state.background = 0;
        m_state.runType = fresh.runType;
        m_state.eastAsian = fresh.eastAsian;
        m_state.complex = fresh.complex;
        m_state.complexDeclared = false;
    }

    // \af, \afs, \ab and \ai set the properties of East Asian text after \dbch and of complex
    // scripts after \rtlch; after \loch and \hich they name the western font again, which \f
    // already did.
    void associatedWord(const ControlWord& w)
    {
        if (m_state.runType == RunType::western)
            return;
        ScriptProperties& properties
            = m_state.runType == RunType::doubleByte ? m_state.eastAsian : m_state.complex;
        // Even \af alone counts as a declaration: after "\b\rtlch\af1" Arabic text is not bold,
        // though its size still follows \fs.
        m_state.complexDeclared = m_state.complexDeclared || m_state.runType == RunType::rightToLeft;
        const bool on = !w.hasParameter || w.parameter != 0;
        if (w.word == "af")
            properties.font = w.parameter;
        else if (w.word == "afs" && w.parameter > 0)
            properties.pointSize = w.parameter / 2.0;
        else if (w.word == "ab")
            properties.bold = on;
        else if (w.word == "ai")
            properties.italic = on;
    }

    void unicodeEscape(int value)
    {
        // RTF writes these values as signed 16-bit numbers, so -3913 means 61623 (65536 - 3913). A
        // value still out of range emits nothing, but its fallback is skipped all the same.
        if (value < 0)
            value += 65536;
        if (value >= 0 && value <= 0xffff)
            emitCharacter(char16_t(value));
        m_pendingFallback = m_state.unicodeFallbackLength;
    }

    void emitCharacter(char16_t character)
    {
        // Bytes already waiting come before this character, so they must be decoded first to keep
        // the order.
        flushBytes();
        m_pendingText += QChar(character);
    }

    void emitText(const QString& text)
    {
        flushBytes();
        m_pendingText += text;
    }

    void textByte(char c, bool literal = true)
    {
        if (consumesFallback())
            return;
        // Only the ";" counts here, as it ends an entry; the colour values arrive as control
        // words.
        if (m_state.destination == Destination::colourTable) {
            if (literal && c == ';')
                endColourEntry();
            return;
        }
        if (m_state.destination == Destination::fontTable && literal && c == ';') {
            // The name must be flushed before the entry is marked complete, since flushText()
            // ignores text for complete entries.
            flushText();
            if (m_fontEntry >= 0)
                m_fonts[m_fontEntry].nameComplete = true;
            return;
        }
        if (m_state.destination != Destination::skip)
            m_pendingBytes += c;
    }

    void endColourEntry()
    {
        // An entry without any component is "auto" and has no colour, whereas an explicit black is
        // a colour. In "{\colortbl;\red255\green0\blue0;}" entry 0 is auto and entry 1, chosen by
        // \cf1, is red.
        if (m_red < 0 && m_green < 0 && m_blue < 0)
            m_colours.push_back(std::nullopt);
        else
            m_colours.push_back(QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
        // Back to "not given", so that the next entry does not inherit components.
        m_red = m_green = m_blue = -1;
    }

    int currentCodePage() const
    {
        // In the font table the entry being read decides, so a name is decoded by its own
        // \fcharset. In the body it is the font of \f, or else of \deff.
        const int font = m_state.destination == Destination::fontTable ? m_fontEntry
            : m_state.font >= 0                                         ? m_state.font
                                                                        : m_defaultFont;
        const auto it = m_fonts.find(font);
        return it != m_fonts.end() && it->second.codePage > 0 ? it->second.codePage : m_codePage;
    }

    // Decoders are kept per code page, as one is needed at each flush of bytes. They are
    // stateless, so a multi-byte character cut off in one piece of text cannot spoil the next.
    QStringDecoder& decoder(int codePage)
    {
        auto it = m_decoders.find(codePage);
        if (it == m_decoders.end()) {
            QStringDecoder candidate(codecName(codePage).constData(), QStringConverter::Flag::Stateless);
            if (!candidate.isValid())
                candidate = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
            it = m_decoders.emplace(codePage, std::move(candidate)).first;
        }
        return it->second;
    }

    void flushBytes()
    {
        if (m_pendingBytes.isEmpty())
            return;
        // Waiting bytes are decoded together, which lets the two halves of a double-byte
        // character, such as \'82\'a0 in code page 932, form one character.
        m_pendingText += decoder(currentCodePage()).decode(m_pendingBytes);
        m_pendingBytes.clear();
    }

    void flushText()
    {
        flushBytes();
        if (m_pendingText.isEmpty())
            return;
        if (m_state.destination == Destination::body) {
            appendByScript(m_pendingText);
        } else if (m_state.destination == Destination::fontTable && m_fontEntry >= 0) {
            FontEntry& entry = m_fonts[m_fontEntry];
            if (!entry.nameComplete)
                entry.name += m_pendingText;
        }
        // Text for any other destination ends here and is dropped.
        m_pendingText.clear();
    }

    // Index 0 is always "auto", whatever the table says; an index outside the table gives no
    // colour either.
    std::optional<QColor> colour(int index) const
    {
        return index > 0 && size_t(index) < m_colours.size() ? m_colours[size_t(index)] : std::nullopt;
    }

    // Appends text in pieces of one writing system each, every piece with that system's format.
    // Spaces, digits and punctuation belong to the writing system before them.
    void appendByScript(const QString& text)
    {
        qsizetype start = 0;
        // Carries on from the previous flush, so digits after a format change still belong to the
        // Arabic or Chinese text before them.
        ScriptClass current = m_lastScript;
        for (qsizetype i = 0; i < text.size();) {
            const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                : text.at(i).unicode();
            const ScriptClass script = scriptClass(c).value_or(current);
            // Starting in western, "abc 漢字 12" becomes "abc " and "漢字 12": the spaces and digits
            // do not switch. If the very first character switches, there is nothing to append yet.
            if (script != current && i > start) {
                m_result.append(text.mid(start, i - start), currentFormat(current));
                start = i;
            }
            current = script;
            // Characters outside the basic plane take two UTF-16 units, and a piece must not begin
            // between them.
            i += QChar::requiresSurrogates(c) ? 2 : 1;
        }
        m_result.append(text.mid(start), currentFormat(current));
        m_lastScript = current;
    }

    static std::optional<ScriptClass> scriptClass(char32_t c)
    {
        switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
        case QChar::Script_Yi:
            return ScriptClass::eastAsian;
        case QChar::Script_Arabic:
        case QChar::Script_Hebrew:
        case QChar::Script_Syriac:
        case QChar::Script_Thaana:
        case QChar::Script_Nko:
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
        case QChar::Script_Gujarati:
        case QChar::Script_Oriya:
        case QChar::Script_Tamil:
        case QChar::Script_Telugu:
        case QChar::Script_Kannada:
        case QChar::Script_Malayalam:
        case QChar::Script_Sinhala:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
        case QChar::Script_Tibetan:
        case QChar::Script_Myanmar:
        case QChar::Script_Khmer:
            return ScriptClass::complex;
        case QChar::Script_Common:
        case QChar::Script_Inherited:
            // CJK punctuation and full-width forms are East Asian; other shared characters follow
            // the text around them.
            if ((c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef))
                return ScriptClass::eastAsian;
            // No writing system of its own; appendByScript() then keeps the current one.
            return std::nullopt;
        default:
            return ScriptClass::western;
        }
    }

    // The format for one writing system in the current state. With "\fs24\rtlch\afs28" Latin text
    // is 12 points and Arabic text 14. Underline, strike-out and colours are shared by all writing
    // systems.
    QTextCharFormat currentFormat(ScriptClass script) const
    {
        int fontIndex = m_state.font;
        double pointSize = m_state.pointSize;
        bool bold = m_state.bold;
        bool italic = m_state.italic;
        if (script != ScriptClass::western) {
            const ScriptProperties& own = script == ScriptClass::eastAsian ? m_state.eastAsian : m_state.complex;
            // Unset bold and italic follow the western values, except in complex scripts once
            // declared, where they mean off.
            const bool declared = script == ScriptClass::complex && m_state.complexDeclared;
            fontIndex = own.font.value_or(fontIndex);
            pointSize = own.pointSize.value_or(pointSize);
            bold = own.bold.value_or(declared ? false : bold);
            italic = own.italic.value_or(declared ? false : italic);
        }
        QTextCharFormat format;
        // Resolved only now, so an index of -1 follows \deff. A font that is missing from the
        // table or has a blank name leaves the family unset.
        const auto font = m_fonts.find(fontIndex >= 0 ? fontIndex : m_defaultFont);
        if (font != m_fonts.end() && !font->second.name.trimmed().isEmpty())
            format.setFontFamilies(QStringList { font->second.name.trimmed() });
        format.setFontPointSize(pointSize);
        if (bold)
            format.setFontWeight(QFont::Bold);
        if (italic)
            format.setFontItalic(true);
        if (m_state.underline)
            format.setFontUnderline(true);
        if (m_state.strike)
            format.setFontStrikeOut(true);
        if (const auto c = colour(m_state.foreground))
            format.setForeground(*c);
        if (const auto c = colour(m_state.background))
            format.setBackground(*c);
        return format;
    }

    // Does not own the bytes; they must outlive the parser.
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    GroupState m_state;
    std::vector<GroupState> m_stack;
    std::map<int, FontEntry> m_fonts;
    // The font-table entry being read, or -1 when none is open.
    int m_fontEntry = -1;
    std::vector<std::optional<QColor>> m_colours;
    // Components of the colour entry being read; -1 means not given.
    int m_red = -1;
    int m_green = -1;
    int m_blue = -1;
    int m_codePage = 1252;
    int m_defaultFont = 0;
    int m_pendingFallback = 0;
    int m_footnotes = 0;
    ScriptClass m_lastScript = ScriptClass::western;
    QByteArray m_pendingBytes;
    QString m_pendingText;
    std::map<int, QStringDecoder> m_decoders;
    AttributedString m_result;
};

} // namespace

std::optional<AttributedString> RtfReader::read(QByteArrayView data)
{
    // The result holds its own copy of the text, so the data is needed only during the call.
    return Parser(data).parse();
}
