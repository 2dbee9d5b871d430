#pragma once

#include <QByteArray>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// What a start of the program asks of the running instance: URLs to open, in order, text to fix
// (plain, with its HTML when there was any), and a press of the hot key. An empty request asks it
// to show itself.
struct InstanceRequest {
    struct Text {
        QString text;
        QString html;
        friend bool operator==(const Text&, const Text&) = default;
    };
    QStringList urls;
    std::optional<Text> fixText;
    bool hotkey = false;
    // When the start that asked for the press began, on the system's monotonic clock: a desktop
    // shortcut runs it at the press, which may come before a panel of ours took the keyboard.
    std::optional<std::chrono::milliseconds> hotkeyPressedAt {};

    // A start names a URL or two; a request with more is refused whole.
    static constexpr qsizetype maxURLs = 32;

    bool isEmpty() const { return urls.isEmpty() && !fixText && !hotkey; }

    QByteArray encoded() const;
    // None for anything that is not a request.
    static std::optional<InstanceRequest> decoded(const QByteArray& data);

    // The answer: empty when accepted, else the error text to show the user.
    static QByteArray encodedAnswer(const std::optional<QString>& error);
    // The answer to a request as it arrived (none when it could not be read): a refusal when it
    // cannot be read or names more than `maxURLs` URLs, else what `handle` says.
    static QByteArray answer(const std::optional<InstanceRequest>& request,
        const std::function<std::optional<QString>(const InstanceRequest&)>& handle);
    static std::optional<QString> decodedAnswerError(const QByteArray& answer);

    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};
