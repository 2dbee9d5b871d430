#include "Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace Screenshots {

bool save(QWindow* window, const QString& name)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(200); // let the window manager finish placing it before the picture
    const QRect frame = window->frameGeometry();
    const QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (picture.isNull())
        return false;
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    return folder.isEmpty() || picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace Screenshots
