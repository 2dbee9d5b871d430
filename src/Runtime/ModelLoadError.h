#pragma once

#include <QString>
#include <stdexcept>

// A downloaded repository that the runtime cannot turn into a model.
class ModelLoadError : public std::runtime_error {
public:
    explicit ModelLoadError(const QString& message);

    static ModelLoadError missingFile(const QString& file);
    // A file that is there but cannot be used: truncated, malformed or not what the model needs.
    static ModelLoadError damagedFile(const QString& file, const QString& problem);
};
