#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// The form in which the history search compares texts: lower-cased with the locale-independent
// Unicode mapping, then in NFC (canonically equivalent texts become equal), as UTF-8. On UTF-8 a
// byte substring test is a character substring test.
namespace SearchText {

// Equal to `text.toLower().normalized(QString::NormalizationForm_C).toUtf8()`, several times
// faster on mostly-ASCII text.
QByteArray folded(QStringView text);

// The folded form of the UTF-8 text `utf8` when it differs from the ASCII lower case of its bytes;
// a null array when it does not (most texts), so the bytes themselves can be searched with
// `containsIgnoringAsciiCase` instead of keeping a folded copy.
QByteArray foldedUnlessAsciiLowerCase(QByteArrayView utf8);

// Whether the ASCII lower case of `text` contains (or ends with) the folded `query`.
bool containsIgnoringAsciiCase(QByteArrayView text, QByteArrayView query);
bool endsWithIgnoringAsciiCase(QByteArrayView text, QByteArrayView query);

} // namespace SearchText
