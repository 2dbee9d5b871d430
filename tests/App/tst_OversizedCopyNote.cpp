/*
 * Copies texts around the length limit into a history fixture and checks that a refused text
 * leaves the history alone and produces one notification. The manager looks at the clipboard when
 * the test calls checkForChanges(), so each copy is followed by that call. A second test pins the
 * exact wording of the message.
 */
#include "App/OversizedCopyNote.h"
#include "HistoryFixture.h"
#include "InMemoryUserNotificationCenter.h"
#include "History/PasteboardCapture.h"

#include <QTest>

// A copied text too long for the history is not kept, and the user is told so once per copy.
class tst_OversizedCopyNote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oncePerCopyThatIsNotKept()
    {
        HistoryFixture f(true);
        InMemoryUserNotificationCenter notifications;
        OversizedCopyNote note(f.manager(), notifications);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        const QString identifier = QString::fromLatin1(OversizedCopyNote::identifier);

        // The shortest text that is refused: with a limit of 8,388,608 characters this is
        // 8,388,609.
        const qsizetype length = PasteboardCapture::maxTextCharacters + 1;
        f.copyText(QString(length, QLatin1Char('x')));
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList());
        QCOMPARE(notifications.additions, 1);
        QCOMPARE(notifications.shown.value(identifier).title, OversizedCopyNote::title());
        QCOMPARE(notifications.shown.value(identifier).body, OversizedCopyNote::body(length));
        // The same copy, seen again, is not told twice.
        f.manager().checkForChanges();
        QCOMPARE(notifications.additions, 1);

        f.copyText(QStringLiteral("short"));
        f.manager().checkForChanges();
        QCOMPARE(notifications.additions, 1);
        // One character longer than the first, so its message names another length and cannot be
        // mistaken for the earlier one stored under the same identifier.
        f.copyText(QString(length + 1, QLatin1Char('y')));
        f.manager().checkForChanges();
        QCOMPARE(notifications.additions, 2);
        QCOMPARE(notifications.shown.value(identifier).body, OversizedCopyNote::body(length + 1));
        QCOMPARE(f.texts(), QStringList { "short" });
    }

    void saysWhatWasNotKeptAndWhy()
    {
        // A default-constructed QLocale holds the current default, which is put back at the end.
        // The expected text needs commas between groups of digits.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(OversizedCopyNote::body(10000000),
                 QStringLiteral("The copied text has 10,000,000 characters, more than the 8,388,608 the clipboard history "
                                "keeps. It is still on the clipboard and can be pasted."));
        QLocale::setDefault(previous);
    }
};

QTEST_MAIN(tst_OversizedCopyNote)
#include "tst_OversizedCopyNote.moc"
