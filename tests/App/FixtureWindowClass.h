#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

// Gives a fixture window the class that the code under test recognises programs by. WM_CLASS is
// the instance name and the class name, each ended by a NUL.
inline void setWindowClass(QWidget& window, const QByteArray& className)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QByteArray value = className.toLower() + '\0' + className + '\0';
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
}
