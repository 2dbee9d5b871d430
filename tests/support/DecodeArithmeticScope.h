#pragma once

#include "Runtime/QuantizedMatmul.h"

// The few-row products (decoded tokens, short prompt chunks) in the given arithmetic until the
// end of the scope.
class DecodeArithmeticScope {
public:
    explicit DecodeArithmeticScope(DecodeArithmetic decode)
        : m_decode(decodeArithmetic())
    {
        setDecodeArithmetic(decode);
    }
    ~DecodeArithmeticScope() { setDecodeArithmetic(m_decode); }
    DecodeArithmeticScope(const DecodeArithmeticScope&) = delete;
    DecodeArithmeticScope& operator=(const DecodeArithmeticScope&) = delete;

private:
    const DecodeArithmetic m_decode;
};
