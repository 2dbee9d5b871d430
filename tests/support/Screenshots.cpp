#include "Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace Screenshots {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::PlaceholderText, QColor(0xe6, 0xe6, 0xe6, 0x90));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x6d, 0xcc));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
    return dark;
}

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
