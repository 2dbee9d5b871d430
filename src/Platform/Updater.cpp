/*
 * Fetches a JSON feed and tells whether the version it names is newer than the running one. Manual
 * and scheduled checks both pass through check(), which holds the one-at-a-time flag, then
 * fetch(), which follows redirects and limits time and size, then readFeed(), which judges the
 * answer. Problems come back as a failed result with a sentence to show. The updater may be
 * destroyed while a check waits, so after an await the coroutines rely on a QPointer or on their
 * own copies.
 */
#include "Updater.h"

#include "Logging.h"
#include "Platform.h"
#include "Scheduler.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <memory>

namespace {

UpdateCheck failure(const QString& error)
{
    UpdateCheck result;
    result.outcome = UpdateCheck::Outcome::failed;
    result.error = error;
    return result;
}

// At most nine digits a part keeps toLongLong far from overflow. "1.20.3" gives {1, 20, 3};
// "v1.2", "1..2" and "" give nothing.
std::optional<QList<qint64>> versionParts(const QString& version)
{
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    if (!dotted.match(version).hasMatch())
        return std::nullopt;
    QList<qint64> parts;
    for (const QString& part : version.split(QLatin1Char('.')))
        parts.append(part.toLongLong());
    return parts;
}

QString transferFailure(const QNetworkReply& reply, int status)
{
    if (status >= 400)
        return QStringLiteral("The update server answered HTTP %1.").arg(status);
    // Both time limits in fetch() end in a cancelled reply, so here this error means a time-out;
    // an abort for size is answered before this function is called.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The update server did not answer in time.");
    return QStringLiteral("Could not reach the update server: %1").arg(reply.errorString());
}

} // namespace

Updater::Updater(QUrl feed, QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
{
}

std::optional<int> Updater::compareVersions(const QString& left, const QString& right)
{
    const auto a = versionParts(left);
    const auto b = versionParts(right);
    if (!a || !b)
        return std::nullopt;
    // Parts compare as numbers, not as text: for "1.10" and "1.9" the first parts tie, then 10
    // beats 9 and the result is 1.
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const qint64 x = a->value(i, 0);
        const qint64 y = b->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool Updater::isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

UpdateCheck Updater::readFeed(const QByteArray& body, const QString& currentVersion)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject feed = document.object();
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QJsonValue display = feed.value(QStringLiteral("displayVersion"));
    const QUrl page(feed.value(QStringLiteral("downloadPage")).toString(), QUrl::StrictMode);
    // A body that is not JSON reads as an empty object, so it ends here too. displayVersion may be
    // absent, but a number or null in its place is refused.
    if (!document.isObject() || !versionParts(version) || !(display.isUndefined() || display.isString()))
        return failure(QStringLiteral("The update feed does not name a version."));
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return failure(QStringLiteral("The update feed names no secure download page."));
    const std::optional<int> order = compareVersions(version, currentVersion);
    UpdateCheck result;
    // A running version that cannot be parsed gives no order and counts as up to date.
    result.outcome = order && *order > 0 ? UpdateCheck::Outcome::found : UpdateCheck::Outcome::upToDate;
    if (result.outcome == UpdateCheck::Outcome::found) {
        result.version = version;
        result.displayVersion = display.toString().left(64);
        result.downloadPage = page;
    }
    return result;
}

QCoro::Task<UpdateCheck> Updater::check()
{
    if (!hasFeed())
        co_return failure(QStringLiteral("This build of Quorvel has no update feed."));
    if (m_checking)
        co_return failure(QStringLiteral("A check for updates is already running."));
    QPointer self(this);
    setChecking(true);
    const UpdateCheck result = co_await fetch();
    if (self)
        setChecking(false);
    co_return result;
}

QCoro::Task<UpdateCheck> Updater::fetch()
{
    // Copies: nothing of the updater is read once the first answer has been awaited.
    const QString currentVersion = m_currentVersion;
    const std::chrono::milliseconds timeout = m_timeout;
    QNetworkAccessManager network;
    QUrl url = m_feed;
    for (int redirects = 0;; ++redirects) {
        if (!isAllowedAddress(url))
            co_return failure(QStringLiteral("The update feed may only be reached over https."));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(int(timeout.count()));
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // The transfer time-out ends a silent server only; one that trickles is ended here.
        Platform::mainScheduler().postAfter(timeout, [running = QPointer<QNetworkReply>(reply.get())] {
            // The timer is not cancelled, so it may fire after the reply has finished or been
            // destroyed.
            if (running && running->isRunning())
                running->abort();
        });
        bool tooLarge = false;
        QByteArray body;
        connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            body += reply->readAll();
            if (body.size() > maximumFeedSize && !tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        });
        co_await qCoro(reply.get()).waitForFinished();
        // Looked at before the reply's error, since the abort above leaves the same cancelled
        // error as a time-out.
        if (tooLarge)
            co_return failure(QStringLiteral("The update feed is larger than it may be."));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            // The counter holds the redirects already followed: three are taken at 0, 1 and 2, and
            // a fourth, met at 3, ends the check.
            if (redirects == maximumRedirects)
                co_return failure(QStringLiteral("The update feed redirects too often."));
            // A relative target such as "/new.json" is resolved against the current address, and
            // the next round applies the address rule to the result.
            url = url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            continue;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            qCWarning(lcPlatform) << "The update check at" << url.host() << "failed:" << reply->error() << status;
            co_return failure(transferFailure(*reply, status));
        }
        body += reply->readAll();
        if (body.size() > maximumFeedSize)
            co_return failure(QStringLiteral("The update feed is larger than it may be."));
        co_return readFeed(body, currentVersion);
    }
}

void Updater::setAutomaticChecks(bool enabled)
{
    if (enabled == m_automatic)
        return;
    m_automatic = enabled;
    // A timer already posted stays posted, but it carries the old number and does nothing when it
    // fires. Otherwise switching off and on within the interval would leave two chains of checks
    // running.
    ++m_scheduleGeneration;
    if (enabled)
        scheduleNext();
}

void Updater::scheduleNext()
{
    const quint64 generation = m_scheduleGeneration;
    QPointer self(this);
    Platform::mainScheduler().postAfter(checkInterval, [self, generation] {
        if (self)
            self->runScheduledCheck(generation);
    });
}

void Updater::runScheduledCheck(quint64 generation)
{
    if (!m_automatic || generation != m_scheduleGeneration)
        return;
    // Booked before the check, so the next turn comes even if this one is skipped or fails.
    scheduleNext();
    if (!canCheckForUpdates())
        return;
    // The pointer is a parameter because parameters are copied into the coroutine's frame; a
    // capture would be gone with the temporary lambda after the first suspension.
    [](QPointer<Updater> self) -> QCoro::Task<> {
        const UpdateCheck result = co_await self->check();
        if (self)
            Q_EMIT self->scheduledCheckFinished(result);
    }(QPointer(this));
}

void Updater::setChecking(bool checking)
{
    const bool could = canCheckForUpdates();
    m_checking = checking;
    if (could != canCheckForUpdates())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}
