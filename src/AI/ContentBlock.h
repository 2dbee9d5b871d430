#pragma once

#include <QByteArray>
#include <QString>

// One block of the user message: a text, or a JPEG image carried as base64 ("image/jpeg").
struct ContentBlock {
    enum class Kind { text, image };

    Kind kind = Kind::text;
    QString text;
    QByteArray jpegBase64;

    static ContentBlock makeText(const QString& text) { return { Kind::text, text, {} }; }
    static ContentBlock makeImage(const QByteArray& jpegBase64) { return { Kind::image, {}, jpegBase64 }; }
    static constexpr const char* imageMediaType = "image/jpeg";

    friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};
