// Another program that copies several flavours at once, as browsers and password managers do
// (xclip offers one per run): `clipboard_owner TYPE=VALUE...` owns the clipboard until killed.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    auto* mime = new QMimeData;
    for (const QString& argument : app.arguments().mid(1)) {
        const QString type = argument.section(QLatin1Char('='), 0, 0);
        const QString value = argument.section(QLatin1Char('='), 1);
        if (type == QLatin1String("text/plain"))
            mime->setText(value);
        else
            mime->setData(type, value.toUtf8());
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}
