#pragma once

#include "UpdateCheck.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// Looks for a newer Quorvel in a small JSON feed {"version", "displayVersion"?, "downloadPage"}.
// It only reads the feed and names the download page: it never downloads or runs anything. The
// feed is reached with verified TLS (plain http only on this machine), through at most three
// redirects under the same rule, and its answer is at most 64 KiB. Main thread only.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds checkInterval { 3600 };
    static constexpr qint64 maximumFeedSize = 64 * 1024;
    static constexpr int maximumRedirects = 3;

    // An empty feed address turns every check off.
    Updater(QUrl feed, QString currentVersion, QObject* parent = nullptr);

    bool hasFeed() const { return m_feed.isValid() && !m_feed.isEmpty(); }
    // False while a check runs: there is never more than one.
    bool canCheckForUpdates() const { return hasFeed() && !m_checking; }

    // A check of its own; a second one while one runs fails at once.
    QCoro::Task<UpdateCheck> check();

    // Scheduled checks every hour through the main scheduler while on; each one's answer is
    // reported by `scheduledCheckFinished`.
    void setAutomaticChecks(bool enabled);
    bool automaticChecks() const { return m_automatic; }

    // How long each request may go without data, and at most take on the main scheduler's clock
    // (60 s unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Dotted decimal versions compared part by part, missing parts counting as 0 ("1.2" equals
    // "1.2.0"); anything else ("1.2-beta", "") is no version.
    static std::optional<int> compareVersions(const QString& left, const QString& right);
    // Plain http is only allowed to this machine.
    static bool isAllowedAddress(const QUrl& url);
    // The feed's answer read into a check's result against the running version.
    static UpdateCheck readFeed(const QByteArray& body, const QString& currentVersion);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool can);
    void scheduledCheckFinished(const UpdateCheck& result);

private:
    QCoro::Task<UpdateCheck> fetch();
    void scheduleNext();
    void runScheduledCheck(quint64 generation);
    void setChecking(bool checking);

    QUrl m_feed;
    QString m_currentVersion;
    std::chrono::milliseconds m_timeout { std::chrono::seconds(60) };
    bool m_automatic = false;
    bool m_checking = false;
    quint64 m_scheduleGeneration = 0;
};
