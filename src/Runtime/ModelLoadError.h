#pragma once

#include <QString>
#include <stdexcept>

// A downloaded repository that the runtime cannot turn into a model.
class ModelLoadError : public std::runtime_error {
public:
    explicit ModelLoadError(const QString& message);
};
