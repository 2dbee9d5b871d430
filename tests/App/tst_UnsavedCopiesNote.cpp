/*
 * Makes the store refuse saves on demand and reads what UnsavedCopiesNote then posts to an
 * in-memory notification center. The note is attached to the clipboard manager before any copy
 * fails, and finish plays the part of quitting.
 */
#include "App/UnsavedCopiesNote.h"
#include "HistoryFixture.h"
#include "InMemoryUserNotificationCenter.h"
#include "StoreFaults.h"
#include "History/ClipboardManager.h"

#include <QTest>

// What the user is told while the store refuses copies: that they wait, then that they are saved,
// or at quit how many are lost.
class tst_UnsavedCopiesNote : public QObject {
    Q_OBJECT

    static QString shownBody(const InMemoryUserNotificationCenter& notifications)
    {
        // With nothing shown, value gives a default entry, so the body is empty and the comparison
        // fails cleanly.
        return notifications.shown.value(QString::fromLatin1(UnsavedCopiesNote::identifier)).body;
    }

private Q_SLOTS:
    void waitingThenSaved()
    {
        HistoryFixture f(true);
        InMemoryUserNotificationCenter notifications;
        UnsavedCopiesNote note(f.manager(), notifications);
        QCOMPARE(notifications.additions, 0);
        StoreFaults::failNextSaves(*f.container());
        f.addTexts({ "refused" });
        QCOMPARE(shownBody(notifications), UnsavedCopiesNote::waitingBody());
        StoreFaults::failNextSaves(*f.container());
        f.addTexts({ "refused too" });
        // A second refusal while the first notice stands posts nothing new.
        QCOMPARE(notifications.additions, 1);
        f.addTexts({ "taken" });
        QCOMPARE(shownBody(notifications), UnsavedCopiesNote::savedBody());
        QCOMPARE(notifications.additions, 2);
        // Everything has been saved by now, so finishing adds no notice.
        note.finish();
        QCOMPARE(notifications.additions, 2);
    }

    void lostAtQuit()
    {
        HistoryFixture f(true);
        InMemoryUserNotificationCenter notifications;
        UnsavedCopiesNote note(f.manager(), notifications);
        // Three refusals for two copies: both are still unsaved when finish runs, hence
        // lostBody(2).
        StoreFaults::failNextSaves(*f.container(), 3);
        f.addTexts({ "one", "two" });
        note.finish();
        QCOMPARE(shownBody(notifications), UnsavedCopiesNote::lostBody(2));
        QCOMPARE(UnsavedCopiesNote::lostBody(2), QStringLiteral("2 copies could not be saved and are lost."));
        QCOMPARE(UnsavedCopiesNote::lostBody(1), QStringLiteral("1 copy could not be saved and is lost."));
    }
};

QTEST_MAIN(tst_UnsavedCopiesNote)
#include "tst_UnsavedCopiesNote.moc"
