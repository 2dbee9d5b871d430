#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

// The windows of a KWin session as KWin's own scripting sees them (a script that reports back
// over the session bus): where each stands, in which of KWin's stacking layers, and which one has
// the keyboard. Layer-shell surfaces are among them, which Wayland shows no client otherwise.
namespace KwinWindows {

struct Window {
    qint64 processIdentifier = 0;
    QString resourceClass;
    QRect geometry;
    int layer = -1;
    bool active = false;
};

// KWin's layers: programs' normal windows, and the top layer of layer-shell surfaces above them.
inline constexpr int normalLayer = 2;
inline constexpr int aboveLayer = 4;

// None when KWin did not answer.
std::optional<QList<Window>> list();
QList<Window> of(const QList<Window>& windows, qint64 processIdentifier);
// The session's windows, one a line, for a test's failure message.
QString describe();

} // namespace KwinWindows
