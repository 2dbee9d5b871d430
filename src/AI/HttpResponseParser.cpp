/*
 * Turns the bytes of an answer, arriving in pieces of whatever size, into a status code, fields
 * and a body through the state machine in m_step. feed() loops over advance(), which takes one
 * line or one run of body bytes from the front of the input and picks the next step; a line cut
 * off between two pieces waits in m_line. The empty line after the fields decides how the body
 * ends: at once, by chunks, by length or at the close. A broken bound or rule goes to fail(),
 * after which further bytes are ignored. finish() has to be called at the close, since a body
 * without a length completes only there.
 */
#include "HttpResponseParser.h"

#include <QByteArrayList>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    // The cast matters: std::isxdigit is undefined for the negative values a plain char can hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A decimal count as Content-Length writes it; nullopt when it is none or too long to be real.
std::optional<qsizetype> decimalLength(const QByteArray& text)
{
    // Eighteen digits stay below 2^63 (about 9.2e18), so the conversion cannot overflow; digits
    // only, so "+5" and "-5" are refused too.
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

HttpResponseParser::HttpResponseParser(bool bodyless, qsizetype maxBodyBytes)
    : m_bodyless(bodyless)
    , m_maxBodyBytes(maxBodyBytes)
{
}

HttpResponseParser::State HttpResponseParser::feed(QByteArrayView bytes)
{
    while (advance(bytes)) {
    }
    return state();
}

HttpResponseParser::State HttpResponseParser::finish()
{
    if (m_step == Step::BodyUntilClose)
        m_step = Step::Done;
    else if (m_step != Step::Done && m_step != Step::Failed)
        fail(Failure::CutShort);
    return state();
}

HttpResponseParser::State HttpResponseParser::state() const
{
    if (m_step == Step::Done)
        return State::Complete;
    return m_step == Step::Failed ? State::Failed : State::Reading;
}

QByteArray HttpResponseParser::header(QByteArrayView name) const
{
    // Walked from the back, so the last of several fields with one name wins.
    for (auto field = m_fields.crbegin(); field != m_fields.crend(); ++field) {
        if (field->first.compare(name, Qt::CaseInsensitive) == 0)
            return field->second;
    }
    return {};
}

// One step of the answer; false when it needs more bytes or has ended.
bool HttpResponseParser::advance(QByteArrayView& input)
{
    QByteArray line;
    switch (m_step) {
    case Step::StatusLine:
        if (!takeHeaderLine(input, line))
            return false;
        readStatusLine(line);
        return true;
    case Step::FieldLine:
    case Step::TrailerLine:
        if (!takeHeaderLine(input, line))
            return false;
        readFieldLine(line);
        return true;
    case Step::ChunkSizeLine:
        if (!takeLine(input, maxChunkSizeLineBytes, Failure::Malformed, line))
            return false;
        readChunkSizeLine(line);
        return true;
    case Step::ChunkData:
        if (!takeBodyBytes(input, m_remaining))
            return false;
        m_step = Step::ChunkDataEnd;
        return true;
    case Step::ChunkDataEnd:
        // The line end after a chunk's data is read as a line of its own and must be empty;
        // anything else fails the answer.
        if (!takeLine(input, maxChunkSizeLineBytes, Failure::Malformed, line))
            return false;
        if (line.isEmpty())
            m_step = Step::ChunkSizeLine;
        else
            fail(Failure::Malformed);
        return true;
    case Step::BodyByLength:
        if (!takeBodyBytes(input, m_remaining))
            return false;
        m_step = Step::Done;
        return true;
    case Step::BodyUntilClose:
        // The body held never exceeds the limit, so subtracting cannot go negative, while adding
        // the two sizes could overflow.
        if (input.size() > m_maxBodyBytes - m_body.size())
            fail(Failure::BodyTooLarge);
        else
            m_body += input;
        input = {};
        return false;
    case Step::Done:
    case Step::Failed:
        break;
    }
    return false;
}

// Takes one line ending in LF (its CR dropped) once it is whole. A line longer than `maxBytes`
// fails the answer with `overlong`; no more than that is ever held.
bool HttpResponseParser::takeLine(QByteArrayView& input, qsizetype maxBytes, Failure overlong, QByteArray& line)
{
    const qsizetype end = input.indexOf('\n');
    const qsizetype length = end < 0 ? input.size() : end + 1;
    // Checked before anything is copied, and with what earlier calls left in m_line, so the limit
    // holds across pieces. The LF counts as well.
    if (m_line.size() + length > maxBytes) {
        fail(overlong);
        return false;
    }
    m_line += input.first(length);
    input = input.sliced(length);
    if (end < 0)
        return false;
    line = std::exchange(m_line, {});
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    return true;
}

// A line of the header, counted against the header's size.
bool HttpResponseParser::takeHeaderLine(QByteArrayView& input, QByteArray& line)
{
    // Bytes held from earlier pieces are charged too: with 10 held and 30 coming in, a line that
    // ends after 7 more leaves 23, and 40 - 23 charges all 17. The total is not reset between
    // interim answers.
    const qsizetype before = m_line.size() + input.size();
    if (!takeLine(input, maxHeaderBytes - m_headerBytes, Failure::HeaderTooLarge, line))
        return false;
    m_headerBytes += before - input.size();
    return true;
}

bool HttpResponseParser::takeBodyBytes(QByteArrayView& input, qsizetype count)
{
    // Both callers pass m_remaining, so a run split over pieces goes on where it stopped: of 100
    // bytes with 60 here, 40 remain. The body's limit was checked when the size was read.
    const qsizetype taken = std::min(input.size(), count);
    m_body += input.first(taken);
    input = input.sliced(taken);
    m_remaining = count - taken;
    return m_remaining == 0;
}

void HttpResponseParser::readStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK": the reason is optional, the code three digits.
    const bool wellFormed = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) && line[8] == ' '
        && isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
    const int code = wellFormed ? line.mid(9, 3).toInt() : 0;
    if (code < 100 || code > 599) {
        fail(Failure::Malformed);
        return;
    }
    m_statusCode = code;
    // Drops an interim answer's fields so that they are not read as the real one's; m_fieldCount
    // goes on counting.
    m_fields.clear();
    m_step = Step::FieldLine;
}

void HttpResponseParser::readFieldLine(const QByteArray& line)
{
    if (line.isEmpty()) {
        if (m_step == Step::TrailerLine)
            m_step = Step::Done;
        else
            startBody();
        return;
    }
    if (++m_fieldCount > maxHeaderFields) {
        fail(Failure::HeaderTooLarge);
        return;
    }
    // No space before the colon, and no line folded onto the one before it.
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    // -1 is a line without a colon, 0 one with an empty name.
    if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
        fail(Failure::Malformed);
        return;
    }
    // Trailer fields are checked and counted but not kept, so they cannot override a header field.
    if (m_step == Step::FieldLine)
        m_fields.append({ name, line.mid(colon + 1).trimmed() });
}

void HttpResponseParser::readChunkSizeLine(const QByteArray& line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
        fail(Failure::Malformed);
        return;
    }
    bool fits = false;
    const qsizetype size = digits.toLongLong(&fits, 16);
    // "1A;x=y" leaves the digits 1A, which is 26 bytes. The limit is for all chunks together,
    // hence what is already held is subtracted.
    if (!fits || size > m_maxBodyBytes - m_body.size()) {
        fail(Failure::BodyTooLarge);
        return;
    }
    m_remaining = size;
    m_step = size == 0 ? Step::TrailerLine : Step::ChunkData;
}

void HttpResponseParser::startBody()
{
    // Interim answers (100 Continue, 103 Early Hints) come before the real one.
    if (m_statusCode < 200) {
        m_step = Step::StatusLine;
        return;
    }
    if (m_bodyless || m_statusCode == 204 || m_statusCode == 304) {
        m_step = Step::Done;
        return;
    }
    // Looked at before Content-Length, which is ignored when this field has a value. "gzip,
    // chunked" counts as chunked.
    const QByteArray codings = header("transfer-encoding");
    if (!codings.isEmpty()) {
        // Chunked last frames the body; any other coding leaves it running until the close.
        const bool chunked = codings.split(',').constLast().trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
        m_step = chunked ? Step::ChunkSizeLine : Step::BodyUntilClose;
        return;
    }
    startBodyByLength();
}

// Content-Length, which may be given more than once, but then with one value; none: until the close.
void HttpResponseParser::startBodyByLength()
{
    std::optional<qsizetype> length;
    for (const auto& [name, value] : std::as_const(m_fields)) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : value.split(',')) {
            // "5, 5" or two fields of 5 give 5; "5, 6" or an empty part fails the answer.
            const std::optional<qsizetype> given = decimalLength(part.trimmed());
            if (!given || (length && *length != *given)) {
                // fail() clears the list this loop runs over, so the return has to follow at once.
                fail(Failure::Malformed);
                return;
            }
            length = given;
        }
    }
    if (!length) {
        m_step = Step::BodyUntilClose;
    } else if (*length > m_maxBodyBytes) {
        fail(Failure::BodyTooLarge);
    } else {
        m_remaining = *length;
        m_step = *length == 0 ? Step::Done : Step::BodyByLength;
    }
}

void HttpResponseParser::fail(Failure failure)
{
    // What was read so far is thrown away, so a cut-off body cannot pass for a whole one; the
    // status code stays.
    m_failure = failure;
    m_step = Step::Failed;
    m_line.clear();
    m_fields.clear();
    m_body.clear();
}
