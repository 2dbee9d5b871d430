// Development tool of scripts/regenerate-office-fixtures: reads an RTF or HTML file with our
// readers and prints what our RTF writer makes of it, or with --text the text we read.
#include "Text/AttributedString.h"
#include "Text/HtmlReader.h"
#include "Text/RtfReader.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    const bool textOnly = arguments.contains(QStringLiteral("--text"));
    const QString path = arguments.isEmpty() ? QString() : arguments.last();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "usage: office_rtf_writer [--text] file.rtf|file.html\n";
        return 2;
    }
    const QByteArray data = file.readAll();
    const auto text = path.endsWith(QStringLiteral(".rtf")) ? RtfReader::read(data) : HtmlReader::render(data);
    if (!text) {
        QTextStream(stderr) << "no rich text read from " << path << '\n';
        return 1;
    }
    const QByteArray out = textOnly ? text->string().toUtf8() : *text->rtfData();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
