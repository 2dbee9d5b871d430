/*
 * Checks that a change to a UserDefaults store is announced once through the shared
 * UserDefaultsChanges object, and on the main thread. One test makes the same writes to an
 * in-memory store and to a JSON settings file; the other announces from a worker thread and
 * records where the slot ran.
 */
#include "InMemoryUserDefaults.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/UserDefaultsChanges.h"

#include <QTemporaryDir>
#include <QThread>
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
        // Ends the connection when the test returns: the shared object lives on, the lambda's
        // locals do not.
        QObject context;
        QStringList announced;
        QObject::connect(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed, &context,
                         [&](const QString& key) { announced << key; });

        defaults->setValue(QStringLiteral("a"), 1);
        defaults->setValue(QStringLiteral("a"), 1);
        defaults->setValue(QStringLiteral("a"), QStringLiteral("1"));
        defaults->setValue(QStringLiteral("b"), true);
        defaults->remove(QStringLiteral("missing"));
        defaults->remove(QStringLiteral("b"));
        defaults->setValue(QStringLiteral("c"), 2.5);
        // The repeated 1 and the missing key are silent. The string "1" after the number 1 is a
        // change, so "a" comes twice; "b" comes for its write and its removal.
        QCOMPARE(announced, (QStringList { "a", "a", "b", "b", "c" }));

        announced.clear();
        defaults->clear();
        // Sorted because the order in which clear() announces is left open; "b" was already
        // removed.
        announced.sort();
        QCOMPARE(announced, (QStringList { "a", "c" }));
    }

    // A change made on another thread is announced on the main thread.
    void announcedOnTheMainThread()
    {
        QObject context;
        QThread* announcedOn = nullptr;
        // A direct connection runs the slot on the emitting thread; the default one would move it
        // to the context's thread and hide where the signal came from.
        QObject::connect(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed, &context,
                         [&](const QString&) { announcedOn = QThread::currentThread(); }, Qt::DirectConnection);
        std::unique_ptr<QThread> worker(QThread::create([] { UserDefaultsChanges::shared().announce(QStringLiteral("a")); }));
        worker->start();
        QVERIFY(worker->wait());
        QTRY_COMPARE(announcedOn, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(tst_UserDefaultsChanges)
#include "tst_UserDefaultsChanges.moc"
