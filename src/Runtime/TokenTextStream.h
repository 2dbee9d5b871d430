#pragma once

#include <QString>
#include <QStringDecoder>

#include <memory>

class Tokenizer;

// Turns generated tokens into text as they come. A character whose bytes are split over several
// tokens appears once its last byte has arrived, never as half a character.
class TokenTextStream {
public:
    explicit TokenTextStream(std::shared_ptr<const Tokenizer> tokenizer);

    // The text that the token completes (often empty while a character is unfinished).
    QString push(int id);
    // All text so far.
    const QString& text() const { return m_text; }

private:
    std::shared_ptr<const Tokenizer> m_tokenizer;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_text;
};
