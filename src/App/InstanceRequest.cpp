/*
 * Carries a request between two starts of the program as compact JSON, and the answer back the
 * same way. One side calls `encoded`, the other `decoded` and then `answer`, whose bytes the first
 * reads with `decodedAnswerError`. Both sides share the keys below, so renaming one breaks talk
 * between programs that differ in it.
 */
#include "InstanceRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString urlsKey = QStringLiteral("urls");
const QString textKey = QStringLiteral("fixText");
const QString htmlKey = QStringLiteral("fixHtml");
const QString hotkeyKey = QStringLiteral("hotkey");
const QString pressedAtKey = QStringLiteral("hotkeyPressedAt");
const QString errorKey = QStringLiteral("error");
} // namespace

QByteArray InstanceRequest::encoded() const
{
    // The list is written even when empty, so an empty request is `{"urls":[]}`, while the other
    // keys appear only when set.
    QJsonObject object { { urlsKey, QJsonArray::fromStringList(urls) } };
    if (fixText) {
        object.insert(textKey, fixText->text);
        object.insert(htmlKey, fixText->html);
    }
    if (hotkey)
        object.insert(hotkeyKey, true);
    if (hotkeyPressedAt)
        object.insert(pressedAtKey, qint64(hotkeyPressedAt->count()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<InstanceRequest> InstanceRequest::decoded(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Broken JSON and a top-level array both end here; an object with none of the keys still
    // decodes, as an empty request.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    InstanceRequest request;
    for (const QJsonValue& url : object.value(urlsKey).toArray()) {
        // One entry that is no string refuses the whole request rather than opening part of the
        // list.
        if (!url.isString())
            return std::nullopt;
        request.urls << url.toString();
    }
    // The text alone decides whether there is something to fix; missing HTML becomes an empty
    // string.
    if (object.value(textKey).isString())
        request.fixText = Text { object.value(textKey).toString(), object.value(htmlKey).toString() };
    request.hotkey = object.value(hotkeyKey).toBool();
    if (const QJsonValue pressedAt = object.value(pressedAtKey); pressedAt.isDouble())
        request.hotkeyPressedAt = std::chrono::milliseconds(pressedAt.toInteger());
    return request;
}

QByteArray InstanceRequest::encodedAnswer(const std::optional<QString>& error)
{
    QJsonObject object;
    if (error)
        object.insert(errorKey, *error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray InstanceRequest::answer(const std::optional<InstanceRequest>& request,
    const std::function<std::optional<QString>(const InstanceRequest&)>& handle)
{
    if (!request)
        return encodedAnswer(QStringLiteral("Quorvel could not read the request."));
    // 32 URLs pass; 33 are refused before `handle` runs, so none of them is opened by it.
    if (request->urls.size() > maxURLs)
        return encodedAnswer(QStringLiteral("Too many URLs at once: at most %1.").arg(maxURLs));
    return encodedAnswer(handle(*request));
}

std::optional<QString> InstanceRequest::decodedAnswerError(const QByteArray& answer)
{
    const QJsonValue error = QJsonDocument::fromJson(answer).object().value(errorKey);
    // Acceptance is `{}`, which has no string under the key and so gives none.
    if (error.isString())
        return error.toString();
    return std::nullopt;
}
