/*
 * Checks what is derived from the bundle's values: the development flag, the update feed and the
 * version text. The data-driven tests and the feed test put their own values in place with
 * installBundle(), and cleanup() takes them out after each test. followTheBuild() installs none
 * and so expects the values compiled into BuildInfo. Where a test slot has the same name as the
 * function it checks, the call needs a leading "::".
 */
#include "Model/AppConstants.h"
#include "InMemoryBundleInfo.h"
#include "Platform/Platform.h"

#include "BuildInfo.h"

#include <QTest>

class tst_AppConstants : public QObject {
    Q_OBJECT
private:
    // Replaces the whole bundle, so nothing carries over from an earlier call and one test may
    // call it several times.
    static void installBundle(const QVariantMap& values)
    {
        auto bundle = std::make_unique<InMemoryBundleInfo>();
        bundle->values = values;
        Platform::setBundleInfo(std::move(bundle));
    }

private Q_SLOTS:
    void cleanup() { Platform::setBundleInfo(nullptr); }

    void isDevelopmentBuild_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<bool>("expected");
        // Only the exact string "YES" counts. Other letter case, a Boolean true and a missing
        // value all give false.
        QTest::newRow("YES") << QVariantMap { { QStringLiteral("IsDev"), QStringLiteral("YES") } } << true;
        QTest::newRow("lower-case yes") << QVariantMap { { QStringLiteral("IsDev"), QStringLiteral("yes") } } << false;
        QTest::newRow("NO") << QVariantMap { { QStringLiteral("IsDev"), QStringLiteral("NO") } } << false;
        QTest::newRow("Boolean true") << QVariantMap { { QStringLiteral("IsDev"), true } } << false;
        QTest::newRow("missing") << QVariantMap() << false;
    }

    void isDevelopmentBuild()
    {
        QFETCH(QVariantMap, values);
        installBundle(values);
        // Without the "::" the name would mean this slot, which hides the free function.
        QTEST(::isDevelopmentBuild(), "expected");
    }

    void theDevelopmentBuildUsesTheDevelopmentFeed()
    {
        installBundle({ { QStringLiteral("IsDev"), QStringLiteral("YES") } });
        QCOMPARE(updateFeedURL(), QUrl(QString::fromUtf8(BuildInfo::devUpdateFeed)));
        // The feed follows the same exact comparison, so "yes" gets the ordinary feed.
        installBundle({ { QStringLiteral("IsDev"), QStringLiteral("yes") } });
        QCOMPARE(updateFeedURL(), QUrl(QString::fromUtf8(BuildInfo::updateFeed)));
        installBundle({});
        QCOMPARE(updateFeedURL(), QUrl(QString::fromUtf8(BuildInfo::updateFeed)));
        // Makes sure that the two feeds differ; if they were equal, the comparisons above would
        // prove nothing.
        QVERIFY(updateFeedURL() != QUrl(QString::fromUtf8(BuildInfo::devUpdateFeed)));
    }

    void appVersionDescription_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("expected");
        const QString version = QStringLiteral("CFBundleShortVersionString");
        const QString date = QStringLiteral("BuildDate");
        // Without a usable build date the result is "debug", even when a version is present.
        // Missing, empty, still a placeholder and not a string all count as unusable.
        QTest::newRow("no build date") << QVariantMap { { version, QStringLiteral("1.2") } } << QStringLiteral("debug");
        QTest::newRow("empty build date") << QVariantMap { { version, QStringLiteral("1.2") }, { date, QString() } }
                                          << QStringLiteral("debug");
        QTest::newRow("unexpanded placeholder")
            << QVariantMap { { version, QStringLiteral("1.2") }, { date, QStringLiteral("$(BUILD_DATE)") } }
            << QStringLiteral("debug");
        QTest::newRow("build date not a string") << QVariantMap { { version, QStringLiteral("1.2") }, { date, 20261213 } }
                                                 << QStringLiteral("debug");
        QTest::newRow("version and date")
            << QVariantMap { { version, QStringLiteral("1.2") }, { date, QStringLiteral("2026-12-13") } }
            << QStringLiteral("1.2 (2026-12-13)");
        // The date is inserted as it stands, so its blanks appear inside the parentheses.
        QTest::newRow("date kept untrimmed")
            << QVariantMap { { version, QStringLiteral("1.2") }, { date, QStringLiteral(" 2026-12-13 ") } }
            << QStringLiteral("1.2 ( 2026-12-13 )");
        // A missing version does not lead to "debug": the date is kept and "?" takes the version's
        // place. A version that is not a string is treated the same way.
        QTest::newRow("no version") << QVariantMap { { date, QStringLiteral("2026-12-13") } }
                                    << QStringLiteral("? (2026-12-13)");
        QTest::newRow("version not a string") << QVariantMap { { version, 3 }, { date, QStringLiteral("2026-12-13") } }
                                              << QStringLiteral("? (2026-12-13)");
    }

    void appVersionDescription()
    {
        QFETCH(QVariantMap, values);
        installBundle(values);
        QTEST(::appVersionDescription(), "expected");
    }

    void followTheBuild()
    {
        // No bundle is installed here, so this relies on cleanup() having removed the one from the
        // test before.
        QCOMPARE(::appVersionDescription(),
            QStringLiteral("%1 (%2)").arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::buildDate)));
        QCOMPARE(::isDevelopmentBuild(), BuildInfo::isDev);
    }
};

QTEST_GUILESS_MAIN(tst_AppConstants)
#include "tst_AppConstants.moc"
