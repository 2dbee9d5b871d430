#pragma once

#include <QString>

// Whether an OpenAI-compatible base URL may carry the user's key as typed.
namespace BaseURLSafety {

// Empty text (the default endpoint), or an http(s) URL with a host.
bool isValid(const QString& text);
// A valid plain-http URL whose host is not this computer: the key, prompts and texts would
// cross the network unencrypted. Loopback hosts ("localhost", 127.0.0.0/8, ::1) are fine.
bool needsPlainHttpConsent(const QString& text);

inline const QString plainHttpWarning = QStringLiteral(
    "Plain http: your API key, prompts and texts would cross the network unencrypted.");

} // namespace BaseURLSafety
