#pragma once

#include "ProviderHttp.h"

#include "Model/AppSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// Reading the answers of the remote providers, the same way for each.
namespace ProviderReply {

// The array only when every element is an object (an empty array counts).
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value);

// The texts of `array`'s objects whose `member` is a string, in order, joined with nothing between.
QString joinedTexts(const QJsonArray& objects, const QString& member = QStringLiteral("text"));

// The "id" strings of the objects in the answer's "data" array, in order; `provider`'s
// invalidResponse when the answer has no such array.
QStringList dataIds(AppSettings::CustomProvider provider, const QByteArray& body);

// One call: a POST of the JSON body, or a GET when there is none; the body of a 200 answer.
// Any other status throws `provider`'s apiError with the service's message when it sent one,
// else its httpError with the status. Any run of eight or more characters of `secret`, or of its
// percent- or base64-encoded forms, in the message is masked, whatever its case.
// Cancelling `cancel` aborts the call.
QCoro::Task<QByteArray> successBody(AppSettings::CustomProvider provider, QUrl url, ProviderHttp::Headers headers,
                                    QString secret, std::optional<QJsonObject> json = std::nullopt,
                                    std::shared_ptr<CancelHandle> cancel = {});

} // namespace ProviderReply
