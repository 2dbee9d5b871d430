#pragma once

#include <QString>

// The application's own URLs, matched exactly on the raw text ("quorvel://show",
// "quorvel://preferences"): QUrl would lower-case the scheme and the host.
namespace AppURL {

enum class Action { none, show, preferences };

Action action(const QString& url);

} // namespace AppURL
