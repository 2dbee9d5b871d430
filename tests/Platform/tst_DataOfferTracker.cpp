#include "Platform/wayland/DataOfferTracker.h"

#include <QTest>

#include <algorithm>

// The compositor's event sequences, replayed with stand-in objects.
class tst_DataOfferTracker : public QObject {
    Q_OBJECT

    using Selection = DataOfferTracker::Selection;
    int m_objects[8] {};
    void* object(int i) { return &m_objects[i]; }

    void offer(DataOfferTracker& tracker, int i, const QStringList& types)
    {
        tracker.introduce(object(i));
        for (const QString& type : types)
            tracker.addType(object(i), type);
    }

private Q_SLOTS:
    void anotherProgramsCopyIsOneChangeWithItsTypes()
    {
        DataOfferTracker tracker;
        offer(tracker, 0, { "text/plain", "text/html", "text/plain" });
        QVERIFY(tracker.select(Selection::clipboard, object(0)).isEmpty());
        QCOMPARE(tracker.changeCount(Selection::clipboard), 1);
        QCOMPARE(tracker.changeCount(Selection::primary), 0);
        QCOMPARE(tracker.types(Selection::clipboard), QStringList({ "text/plain", "text/html" }));
        QCOMPARE(tracker.offer(Selection::clipboard), object(0));
        QVERIFY(tracker.types(Selection::primary).isEmpty());

        // The next copy replaces the offer, which is handed back for destruction.
        offer(tracker, 1, { "image/png" });
        QCOMPARE(tracker.select(Selection::clipboard, object(1)), QList<void*>({ object(0) }));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 2);
        QCOMPARE(tracker.types(Selection::clipboard), QStringList({ "image/png" }));

        // A program that quits empties the selection: a change too.
        QCOMPARE(tracker.select(Selection::clipboard, nullptr), QList<void*>({ object(1) }));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 3);
        QVERIFY(tracker.types(Selection::clipboard).isEmpty());
        QVERIFY(tracker.offers().isEmpty());
    }

    void selectionsKeepTheirOwnOffers()
    {
        DataOfferTracker tracker;
        offer(tracker, 0, { "text/plain" });
        tracker.select(Selection::clipboard, object(0));
        offer(tracker, 1, { "UTF8_STRING" });
        QVERIFY(tracker.select(Selection::primary, object(1)).isEmpty());
        QCOMPARE(tracker.types(Selection::clipboard), QStringList({ "text/plain" }));
        QCOMPARE(tracker.types(Selection::primary), QStringList({ "UTF8_STRING" }));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 1);
        QCOMPARE(tracker.changeCount(Selection::primary), 1);
        // An offer introduced and never selected does not outlive the next selection event.
        offer(tracker, 2, { "text/plain" });
        offer(tracker, 3, { "text/plain" });
        // Released in no particular order (the tracker's hash is seeded per process).
        QList<void*> released = tracker.select(Selection::primary, object(3));
        std::sort(released.begin(), released.end());
        QCOMPARE(released, QList<void*>({ object(1), object(2) }));
    }

    void ownWriteIsOneChangeAndItsEchoNone()
    {
        DataOfferTracker tracker;
        offer(tracker, 0, { "text/plain" });
        tracker.select(Selection::clipboard, object(0));
        tracker.ownSourceSet(Selection::clipboard, object(6));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 2);
        QVERIFY(tracker.isOwn(Selection::clipboard));
        // The compositor reports our source back as a new offer.
        offer(tracker, 1, { "text/plain" });
        QCOMPARE(tracker.select(Selection::clipboard, object(1)), QList<void*>({ object(0) }));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 2);
        QCOMPARE(tracker.offer(Selection::clipboard), nullptr);

        // A second write of ours replaces the first: the first's cancellation changes nothing.
        tracker.ownSourceSet(Selection::clipboard, object(7));
        QVERIFY(!tracker.ownSourceCancelled(object(6)));
        QVERIFY(tracker.isOwn(Selection::clipboard));
        offer(tracker, 2, { "text/plain" });
        tracker.select(Selection::clipboard, object(2));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 3);

        // Another program's copy cancels ours and is counted.
        QVERIFY(tracker.ownSourceCancelled(object(7)));
        offer(tracker, 3, { "text/html" });
        tracker.select(Selection::clipboard, object(3));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 4);
        QCOMPARE(tracker.types(Selection::clipboard), QStringList({ "text/html" }));
    }

    // Another program copied just before our write reached the compositor: its report arrives
    // while our source is current and is superseded by ours at once.
    void foreignCopyCrossingOurWriteIsNoExtraChange()
    {
        DataOfferTracker tracker;
        tracker.ownSourceSet(Selection::primary, object(6));
        offer(tracker, 0, { "text/plain" });
        tracker.select(Selection::primary, object(0));
        offer(tracker, 1, { "text/plain" });
        tracker.select(Selection::primary, object(1));
        QCOMPARE(tracker.changeCount(Selection::primary), 1);
        QVERIFY(tracker.isOwn(Selection::primary));
        QCOMPARE(tracker.changeCount(Selection::clipboard), 0);
    }
};

QTEST_GUILESS_MAIN(tst_DataOfferTracker)
#include "tst_DataOfferTracker.moc"
