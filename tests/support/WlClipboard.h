#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;
class QProcess;

// wl-copy and wl-paste stand for the other programs of a Wayland session in clipboard tests.
namespace WlClipboard {

enum class Selection { clipboard, primary };

// What another program gets when it pastes the selection as `mimeType`. Our own process may be
// the one that serves the request, so the event loop keeps running while wl-paste reads.
QByteArray read(const QString& mimeType, Selection selection = Selection::clipboard);
// The types the selection is offered in, as other programs see them.
QStringList types(Selection selection = Selection::clipboard);
// Another program copies `bytes` as `mimeType`; it serves them until another copy replaces them
// or the returned process (a child of `parent`) is ended. Without a type, wl-copy names the type
// itself from the bytes, as for a user who pipes text into it at a terminal.
QProcess* copy(const QByteArray& bytes, const QString& mimeType, Selection selection, QObject* parent);

} // namespace WlClipboard
