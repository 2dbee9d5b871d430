#pragma once

#include <QString>

// Texts that show a count, in their real English plural forms: `source` carries "%n" (or "%Ln",
// grouped as the user's locale groups digits) and "(s)" where the word changes; the forms for one
// and for more come from the app's English translation, installed on first use.
namespace Plurals {

inline constexpr auto context = "Quorvel";

QString counted(const char* source, qint64 count);

} // namespace Plurals
