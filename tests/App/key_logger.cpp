// A window of the given class that prints every key chord it receives, one per line:
// `key_logger CLASS`. It stands for programs whose keys matter, such as a terminal.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextStream>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

class KeyLogger : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return;
        QTextStream(stdout) << QKeySequence(event->keyCombination()).toString() << Qt::endl;
    }
};

// WM_CLASS is the instance name and the class name, each ended by a NUL.
void setWindowClass(QWidget& window, const QByteArray& className)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QByteArray value = className.toLower() + '\0' + className + '\0';
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    KeyLogger window;
    window.setWindowTitle(QStringLiteral("Key logger"));
    window.resize(300, 200);
    setWindowClass(window, app.arguments().value(1, QStringLiteral("Keylogger")).toUtf8());
    window.show();
    return app.exec();
}
