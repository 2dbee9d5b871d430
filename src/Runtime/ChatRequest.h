#pragma once

#include "GenerateParameters.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

// Everything a loaded model is given to answer one prompt.
struct ChatRequest {
    QString instructions;
    GenerateParameters parameters;
    std::optional<QSize> imageResize;
    QString prompt;
    QList<QUrl> images;
    QList<QUrl> videos;
    // Set from any thread to end generation after the token being computed; the reply then
    // holds what was generated so far.
    std::shared_ptr<std::atomic_bool> stop;

    bool operator==(const ChatRequest&) const = default;
};
