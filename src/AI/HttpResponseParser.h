#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <utility>

// Reads one HTTP/1.1 answer from the bytes of a connection as they arrive, with every part bounded:
// the header (interim 1xx answers and chunk trailers included) by its size and its number of
// fields, each chunk-size line by its length, and the body by the most the caller takes. What it
// holds never grows far past those bounds, whatever the server sends.
class HttpResponseParser {
public:
    // Far above what any real server sends: a provider's answer has a few dozen fields in a few KB.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr int maxHeaderFields = 256;
    // A chunk size in hex with room for an extension no server we talk to uses.
    static constexpr qsizetype maxChunkSizeLineBytes = 1024;

    enum class State { Reading, Complete, Failed };
    enum class Failure { None, Malformed, HeaderTooLarge, BodyTooLarge, CutShort };

    // `bodyless`: the answer to a HEAD request, which has no body whatever its header says.
    HttpResponseParser(bool bodyless, qsizetype maxBodyBytes);

    State feed(QByteArrayView bytes);
    // The server closed the connection: an answer whose body runs until then is complete, any
    // other unfinished one was cut short.
    State finish();

    State state() const;
    Failure failure() const { return m_failure; }
    int statusCode() const { return m_statusCode; }
    // The last value of a field (case-insensitive name); empty when absent.
    QByteArray header(QByteArrayView name) const;
    QByteArray takeBody() { return std::exchange(m_body, {}); }

private:
    enum class Step { StatusLine, FieldLine, ChunkSizeLine, ChunkData, ChunkDataEnd, TrailerLine, BodyByLength, BodyUntilClose, Done, Failed };

    bool advance(QByteArrayView& input);
    bool takeLine(QByteArrayView& input, qsizetype maxBytes, Failure overlong, QByteArray& line);
    bool takeHeaderLine(QByteArrayView& input, QByteArray& line);
    bool takeBodyBytes(QByteArrayView& input, qsizetype count);
    void readStatusLine(const QByteArray& line);
    void readFieldLine(const QByteArray& line);
    void readChunkSizeLine(const QByteArray& line);
    void readTrailerLine(const QByteArray& line);
    void startBody();
    void startBodyByLength();
    void fail(Failure failure);

    const bool m_bodyless;
    const qsizetype m_maxBodyBytes;
    Step m_step = Step::StatusLine;
    Failure m_failure = Failure::None;
    QByteArray m_line;
    qsizetype m_headerBytes = 0;
    int m_fieldCount = 0;
    int m_statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    qsizetype m_remaining = 0;
    QByteArray m_body;
};
