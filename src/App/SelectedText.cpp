#include "SelectedText.h"

#include "SingleInstance.h"
#include "Platform/X11SelectionReader.h"

#include <QFile>
#include <QStringDecoder>

namespace SelectedText {

namespace {

constexpr std::chrono::milliseconds ownerPatience { 400 };

QString decodedHtml(const QByteArray& data)
{
    // Some programs offer HTML as UTF-16 with a byte-order mark.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16)(data);
    return QString::fromUtf8(data);
}

} // namespace

std::optional<InstanceRequest::Text> fromPrimarySelection()
{
    X11SelectionReader reader(ownerPatience, "PRIMARY");
    const auto targets = reader.targets();
    if (!targets)
        return std::nullopt;
    std::optional<QByteArray> text;
    for (const char* target : { "UTF8_STRING", "text/plain;charset=utf-8" }) {
        if (!text && targets->contains(QLatin1String(target)))
            text = reader.read(QString::fromLatin1(target));
    }
    if (!text || text->isEmpty())
        return std::nullopt;
    InstanceRequest::Text result { QString::fromUtf8(*text), {} };
    if (targets->contains(QLatin1String("text/html"))) {
        if (const auto html = reader.read(QStringLiteral("text/html")))
            result.html = decodedHtml(*html);
    }
    return result;
}

std::optional<InstanceRequest::Text> fromStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = input.read(SingleInstance::maxMessageSize / 2);
    return InstanceRequest::Text { QString::fromUtf8(data), {} };
}

} // namespace SelectedText
