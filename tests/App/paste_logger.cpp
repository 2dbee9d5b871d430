// A window that stands for a program pasting what it is given: on Ctrl+V it reads the clipboard
// and prints one line per paste, "TYPES BYTES", the MIME types offered joined by commas and the
// pasted bytes (an image's PNG, else the text) in base64. `paste_logger CLASS [DELAY_MS]`: with a
// delay it reads the clipboard that long after the key, as a slow program would.
#include "FixtureWindowClass.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

class PasteLogger : public QWidget {
public:
    explicit PasteLogger(int delay)
        : m_delay(delay)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Paste))
            QTimer::singleShot(m_delay, this, &PasteLogger::logPaste);
    }

private:
    static void logPaste()
    {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!mime)
            return;
        const QStringList types = mime->formats();
        const QByteArray bytes = types.contains(QLatin1String("image/png")) ? mime->data(QStringLiteral("image/png"))
                                                                             : mime->text().toUtf8();
        QTextStream(stdout) << types.join(QLatin1Char(',')) << ' ' << bytes.toBase64() << Qt::endl;
    }

    int m_delay;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PasteLogger window(app.arguments().value(2, QStringLiteral("0")).toInt());
    window.setWindowTitle(QStringLiteral("Paste logger"));
    window.resize(300, 200);
    setWindowClass(window, app.arguments().value(1, QStringLiteral("Pastelogger")).toUtf8());
    window.show();
    return app.exec();
}
