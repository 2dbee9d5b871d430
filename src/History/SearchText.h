#pragma once

#include <QByteArray>
#include <QStringView>

// The form in which the history search compares texts: lower-cased with the locale-independent
// Unicode mapping, then in NFC (canonically equivalent texts become equal), as UTF-8. On UTF-8 a
// byte substring test is a character substring test.
namespace SearchText {

// Equal to `text.toLower().normalized(QString::NormalizationForm_C).toUtf8()`, several times
// faster on mostly-ASCII text.
QByteArray folded(QStringView text);

} // namespace SearchText
