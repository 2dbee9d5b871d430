#include "TokenTextStream.h"

#include "Tokenizer.h"

TokenTextStream::TokenTextStream(std::shared_ptr<const Tokenizer> tokenizer)
    : m_tokenizer(std::move(tokenizer))
{
}

QString TokenTextStream::push(int id)
{
    // The decoder keeps an unfinished multi-byte sequence until the next call completes it.
    const QString piece = m_decoder.decode(m_tokenizer->tokenBytes(id));
    m_text += piece;
    return piece;
}
