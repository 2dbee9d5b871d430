/*
 * Grabs the part of the screen where a window stands and, when a folder is set, writes it there as
 * a PNG.
 */
#include "Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace Screenshots {

bool save(QWidget* window, const QString& name, const QRect& area)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(200); // let the window manager finish placing it before the picture
    const QRect shot = area.isNull() ? window->frameGeometry() : area;
    // Window id 0 means the whole screen, so anything covering the window is in the picture too.
    const QPixmap picture = window->screen()->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height());
    if (picture.isNull())
        return false;
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    return folder.isEmpty() || picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace Screenshots
