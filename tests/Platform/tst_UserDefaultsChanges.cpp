#include "InMemoryUserDefaults.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/NotificationCenter.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

class tst_UserDefaultsChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void announcesEachRealChangeOnce_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("in memory") << false;
        QTest::newRow("settings file") << true;
    }

    void announcesEachRealChangeOnce()
    {
        QFETCH(bool, onDisk);
        QTemporaryDir folder;
        std::unique_ptr<UserDefaults> defaults;
        if (onDisk)
            defaults = std::make_unique<JsonFileUserDefaults>(folder.filePath(QStringLiteral("settings.json")));
        else
            defaults = std::make_unique<InMemoryUserDefaults>();
        QObject context;
        QStringList announced;
        NotificationCenter::defaultCenter().observe(UserDefaults::didChangeNotification, &context, [&](const Notification& n) {
            announced << n.userInfo.value(UserDefaults::changedKeyUserInfoKey).toString();
        });

        defaults->setValue(QStringLiteral("a"), 1);
        defaults->setValue(QStringLiteral("a"), 1);
        defaults->setValue(QStringLiteral("a"), QStringLiteral("1"));
        defaults->setValue(QStringLiteral("b"), true);
        defaults->remove(QStringLiteral("missing"));
        defaults->remove(QStringLiteral("b"));
        defaults->setValue(QStringLiteral("c"), 2.5);
        QCOMPARE(announced, (QStringList { "a", "a", "b", "b", "c" }));

        announced.clear();
        defaults->clear();
        announced.sort();
        QCOMPARE(announced, (QStringList { "a", "c" }));
    }
};

QTEST_GUILESS_MAIN(tst_UserDefaultsChanges)
#include "tst_UserDefaultsChanges.moc"
