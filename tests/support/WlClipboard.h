#pragma once

#include <QByteArray>
#include <QString>

class QObject;
class QProcess;

// wl-copy and wl-paste stand for the other programs of a Wayland session in clipboard tests.
namespace WlClipboard {

enum class Selection { clipboard, primary };

// What another program gets when it pastes the selection as `mimeType`. Our own process may be
// the one that serves the request, so the event loop keeps running while wl-paste reads.
QByteArray read(const QString& mimeType, Selection selection = Selection::clipboard);
// Another program copies `bytes` as `mimeType`; it serves them until another copy replaces them
// or the returned process (a child of `parent`) is ended.
QProcess* copy(const QByteArray& bytes, const QString& mimeType, Selection selection, QObject* parent);

} // namespace WlClipboard
