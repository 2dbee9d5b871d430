#pragma once

#include <QString>

// Tooltips that may carry outside text (window titles, URLs, application names): shown exactly
// as written, never read as rich text.
namespace PlainToolTip {

QString text(const QString& plain);

} // namespace PlainToolTip
