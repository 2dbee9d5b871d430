#include "BaseURLSafety.h"

#include <QHostAddress>
#include <QUrl>

namespace BaseURLSafety {

namespace {

QUrl parsed(const QString& text) { return QUrl(text.trimmed(), QUrl::StrictMode); }

// The host as the network would use it: the name "localhost" itself, or a loopback address.
bool isLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isValid(const QString& text)
{
    if (text.trimmed().isEmpty())
        return true;
    const QUrl url = parsed(text);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool needsPlainHttpConsent(const QString& text)
{
    if (text.trimmed().isEmpty() || !isValid(text))
        return false;
    const QUrl url = parsed(text);
    return url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host());
}

} // namespace BaseURLSafety
