/*
 * Turns either the X11 primary selection or the bytes of a file descriptor into an
 * InstanceRequest::Text. The selection is negotiated by target name, so it can carry HTML beside
 * the text, while the descriptor gives plain text and an empty html. Both give none on failure,
 * and only the descriptor's path tells oversized input apart, through `tooLarge`.
 */
#include "SelectedText.h"

#include "History/PasteboardCapture.h"
#include "Platform/x11/X11SelectionReader.h"

#include <QStringDecoder>

#include <cerrno>
#include <unistd.h>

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
    // In order of preference: the second target is read only when the first was not offered or its
    // read failed. A first read that succeeds but is empty ends the search.
    for (const char* target : { "UTF8_STRING", "text/plain;charset=utf-8" }) {
        if (!text && targets->contains(QLatin1String(target)))
            text = reader.read(QString::fromLatin1(target));
    }
    if (!text || text->isEmpty())
        return std::nullopt;
    InstanceRequest::Text result { QString::fromUtf8(*text), {} };
    if (targets->contains(QLatin1String("text/html"))) {
        // A failed HTML read still leaves the plain text to return.
        if (const auto html = reader.read(QStringLiteral("text/html")))
            result.html = decodedHtml(*html);
    }
    return result;
}

std::optional<InstanceRequest::Text> fromStandardInput(int descriptor, bool& tooLarge)
{
    // One read gives what the pipe holds now, not all the writer will send.
    QByteArray data;
    tooLarge = false;
    char chunk[65536];
    while (true) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            // A signal broke into the read before any data came, so nothing is lost by reading
            // again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Four bytes of UTF-8 at most for each character allowed.
        if (data.size() + got > 4 * PasteboardCapture::maxTextCharacters) {
            tooLarge = true;
            return std::nullopt;
        }
        data.append(chunk, got);
    }
    QString text = QString::fromUtf8(data);
    // The byte limit alone is too loose for ASCII: with 8 Mi characters allowed, 10 Mi ASCII bytes
    // pass the 32 Mi byte limit but are still too many characters.
    if (text.size() > PasteboardCapture::maxTextCharacters) {
        tooLarge = true;
        return std::nullopt;
    }
    return InstanceRequest::Text { std::move(text), {} };
}

} // namespace SelectedText
