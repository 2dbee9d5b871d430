#pragma once

#include "CancelHandle.h"
#include "GenerateParameters.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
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
    // Cancelled from any thread, it ends generation after the token being computed; the reply
    // then holds what was generated so far.
    std::shared_ptr<CancelHandle> stop;

    bool operator==(const ChatRequest&) const = default;
};
