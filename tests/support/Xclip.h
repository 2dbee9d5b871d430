#pragma once

#include <QByteArray>
#include <QString>

// xclip stands for the other programs on the X server in clipboard tests.
namespace Xclip {

// What another program gets when it pastes the CLIPBOARD (or PRIMARY) as `target`. Our own process
// may be the owner that serves the request, so the event loop keeps running while xclip reads.
QByteArray read(const QString& target, const QString& selection = QStringLiteral("clipboard"));

} // namespace Xclip
