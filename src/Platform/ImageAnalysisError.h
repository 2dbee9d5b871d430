#pragma once

#include <stdexcept>

// Raised when text recognition or image classification cannot run at all (no engine, no data).
class ImageAnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
