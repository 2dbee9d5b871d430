/*
 * Derives build-dependent values, the update feed and the version text, from the bundle's
 * information, and supplies fixed links and the support address.
 */
#include "AppConstants.h"

#include "Platform/BundleInfo.h"
#include "Platform/Platform.h"

#include "BuildInfo.h"

bool isDevelopmentBuild()
{
    // A missing value compares unequal to the string, so it means a release build, as does "yes"
    // in lower case.
    return Platform::bundleInfo().string(BundleInfo::isDevKey) == QStringLiteral("YES");
}

QUrl updateFeedURL()
{
    return QUrl(QString::fromUtf8(isDevelopmentBuild() ? BuildInfo::devUpdateFeed : BuildInfo::updateFeed));
}

QString appVersionDescription()
{
    const QString buildDate = Platform::bundleInfo().string(BundleInfo::buildDateKey).value_or(QString());
    // The literal placeholder is what remains when the build did not fill in a date, so it counts
    // as none.
    if (buildDate.isEmpty() || buildDate == QLatin1String("$(BUILD_DATE)"))
        return QStringLiteral("debug");
    // A missing version still shows the date, as "? (date)".
    const QString version = Platform::bundleInfo().string(BundleInfo::shortVersionKey).value_or(QStringLiteral("?"));
    return version + QStringLiteral(" (") + buildDate + QLatin1Char(')');
}

const QUrl& localModelLicenseURL()
{
    // Static because a reference is returned; the URL is parsed once.
    static const QUrl url(QStringLiteral("https://www.apache.org/licenses/LICENSE-2.0"));
    return url;
}

const QUrl& privacyPolicyURL()
{
    static const QUrl url(QStringLiteral("https://quorvel.app/privacy"));
    return url;
}

const QUrl& termsOfServiceURL()
{
    static const QUrl url(QStringLiteral("https://quorvel.app/terms"));
    return url;
}

QString supportEmailAddress() { return QStringLiteral("support@quorvel.app"); }
