#include "ProviderReply.h"

#include "ProviderError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// The shortest run of the key's characters that counts as the key.
constexpr qsizetype maskedRun = 8;

QString caseFolded(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), folded.begin(), [](QChar c) { return c.toCaseFolded(); });
    return folded;
}

// The forms a server may echo the key in: as it is, percent-encoded, and base64-encoded (as in
// a Basic authorization header) in both alphabets, at each of the three places the key's bytes
// can take in the encoded whole. A base64 form keeps only the characters made of the key's bits.
QStringList echoForms(const QString& secret)
{
    QStringList forms { secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)) };
    const QByteArray key = secret.toUtf8();
    for (const qsizetype lead : { 0, 1, 2 }) {
        const QByteArray bytes = QByteArray(lead, '\0') + key;
        for (const auto alphabet : { QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding }) {
            const QByteArray encoded = bytes.toBase64(alphabet | QByteArray::OmitTrailingEquals);
            // The first characters hold bits of what comes before the key, a last partial one of what follows.
            const qsizetype first = (lead * 8 + 5) / 6;
            const qsizetype end = bytes.size() % 3 == 0 ? encoded.size() : encoded.size() - 1;
            forms << QString::fromLatin1(encoded.mid(first, std::max(end - first, qsizetype(0))));
        }
    }
    return forms;
}

// Masks every run of at least eight characters that also appears in one of the key's forms,
// whatever their case, so an echo of the key that a server re-cased, cut short or encoded stays
// hidden too.
QString masked(const QString& text, const QString& secret)
{
    QStringList folded;
    for (const QString& form : echoForms(secret)) {
        if (!form.isEmpty())
            folded << caseFolded(form);
    }
    // The pieces by their length: a form shorter than a run is a piece whole.
    QHash<qsizetype, QSet<QStringView>> pieces;
    for (const QString& form : std::as_const(folded)) {
        const qsizetype run = std::min(maskedRun, form.size());
        for (qsizetype i = 0; i + run <= form.size(); ++i)
            pieces[run].insert(QStringView(form).mid(i, run));
    }
    const QString foldedText = caseFolded(text);
    std::vector<bool> hidden(size_t(text.size()), false);
    for (auto it = pieces.cbegin(); it != pieces.cend(); ++it) {
        const qsizetype run = it.key();
        for (qsizetype i = 0; i + run <= foldedText.size(); ++i) {
            if (it.value().contains(QStringView(foldedText).mid(i, run)))
                std::fill_n(hidden.begin() + i, run, true);
        }
    }
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!hidden[size_t(i)])
            result.append(text.at(i));
        else if (i == 0 || !hidden[size_t(i) - 1])
            result.append(QStringLiteral("[API key]"));
    }
    return result;
}

// The "message" of a failed call's {"error": {"message": "…"}} body, when it has that shape.
// The key is masked in it, so a server that echoes the key can't make it show.
std::optional<QString> errorMessage(const QByteArray& body, const QString& secret)
{
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (!error.isObject() || !message.isString())
        return std::nullopt;
    return secret.isEmpty() ? message.toString() : masked(message.toString(), secret);
}

} // namespace

namespace ProviderReply {

std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); });
    return allObjects ? std::optional(array) : std::nullopt;
}

QString joinedTexts(const QJsonArray& objects, const QString& member)
{
    QString joined;
    for (const QJsonValue& element : objects) {
        const QJsonValue text = element.toObject().value(member);
        if (text.isString())
            joined += text.toString();
    }
    return joined;
}

QStringList dataIds(AppSettings::CustomProvider provider, const QByteArray& body)
{
    const QJsonDocument document = ProviderHttp::parseJson(body);
    const std::optional<QJsonArray> data = arrayOfObjects(document.object().value(QStringLiteral("data")));
    if (!document.isObject() || !data)
        ProviderError::raise(provider, ProviderError::Kind::invalidResponse);
    QStringList ids;
    for (const QJsonValue& element : *data) {
        const QJsonValue id = element.toObject().value(QStringLiteral("id"));
        if (id.isString())
            ids.append(id.toString());
    }
    return ids;
}

QCoro::Task<QByteArray> successBody(AppSettings::CustomProvider provider, QUrl url, ProviderHttp::Headers headers,
                                    QString secret, std::optional<QJsonObject> json, std::shared_ptr<CancelHandle> cancel)
{
    QByteArray method = "GET";
    QByteArray body;
    if (json) {
        method = "POST";
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        body = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    }
    const ProviderHttp::Response response = co_await ProviderHttp::send(method, url, headers, body, cancel);
    if (response.statusCode == 200)
        co_return response.body;
    if (const std::optional<QString> message = errorMessage(response.body, secret))
        ProviderError::raise(provider, ProviderError::Kind::apiError, 0, *message);
    ProviderError::raise(provider, ProviderError::Kind::httpError, response.statusCode);
}

} // namespace ProviderReply
