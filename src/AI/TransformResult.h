#pragma once

#include <QString>

// The answer text and whether the provider stopped at the output budget.
struct TransformResult {
    QString text;
    bool isCutOff = false;

    friend bool operator==(const TransformResult&, const TransformResult&) = default;
};
