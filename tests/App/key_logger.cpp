// A window of the given class that prints every key chord it receives, one per line:
// `key_logger CLASS`. It stands for programs whose keys matter, such as a terminal.
#include "FixtureWindowClass.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextStream>
#include <QWidget>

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
