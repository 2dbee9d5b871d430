#pragma once

#include "ProviderHttp.h"

#include "Model/AppSettings.h"

#include <QJsonArray>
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

// A status other than 200: `provider`'s apiError with the service's message when it sent one,
// else its httpError with the status. Any occurrence of `secret` in the message is masked.
[[noreturn]] void throwFailure(AppSettings::CustomProvider provider, const ProviderHttp::Response& response, const QString& secret);

} // namespace ProviderReply
