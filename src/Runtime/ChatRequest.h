#pragma once

#include "GenerateParameters.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <optional>

// Everything a loaded model is given to answer one prompt.
struct ChatRequest {
    QString instructions;
    GenerateParameters parameters;
    std::optional<QSize> imageResize;
    QString prompt;
    QList<QUrl> images;
    QList<QUrl> videos;

    bool operator==(const ChatRequest&) const = default;
};
