/*
 * Exercises the clipboard code against a live compositor in both directions: another program's
 * copy must show up as one change with readable contents, and our own write must be served to
 * other programs. The connection, data control and pasteboard are built once in initTestCase() and
 * shared by the tests, so change counts carry over and are compared with a value taken beforehand.
 * Processes started by copy() stay until cleanup() kills them and waits for their selections to
 * go.
 */
#include "Platform/PasteboardType.h"
#include "Platform/wayland/WaylandConnection.h"
#include "Platform/wayland/WaylandDataControl.h"
#include "Platform/wayland/WaylandPasteboard.h"
#include "Platform/wayland/WaylandPrimarySelection.h"
#include "WaylandTricklingOwner.h"
#include "WlClipboard.h"

#include <QProcess>
#include <QTest>

#include <memory>

// Runs inside a Wayland compositor that offers data control (headless sway): other programs'
// copies are made and pasted with wl-copy and wl-paste.
class tst_WaylandDataControl : public QObject {
    Q_OBJECT

    std::unique_ptr<WaylandConnection> m_connection;
    // Built from the connection and used by the pasteboard, so it stands between them: members are
    // destroyed in reverse order, and each goes before the one it was built from.
    std::unique_ptr<WaylandDataControl> m_control;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    QList<QProcess*> m_owners;

    void copy(const QByteArray& bytes, const QString& mime, WlClipboard::Selection selection = WlClipboard::Selection::clipboard)
    {
        m_owners << WlClipboard::copy(bytes, mime, selection, this);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, so no test or cleanup() runs with the pointers still
        // null.
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a Wayland compositor (scripts/with-sway)");
        m_connection = std::make_unique<WaylandConnection>();
        QVERIFY(m_connection->isConnected());
        m_control = std::make_unique<WaylandDataControl>(*m_connection);
        QVERIFY(m_control->isAvailable());
        m_pasteboard = std::make_unique<WaylandPasteboard>(*m_control);
    }

    // A program that quits takes its copy along: the selections are empty again when the next test starts.
    void cleanup()
    {
        for (QProcess* owner : std::as_const(m_owners)) {
            // Kill and wait come before the delete, so that no QProcess is destroyed while its
            // program still runs.
            owner->kill();
            owner->waitForFinished();
            delete owner;
        }
        m_owners.clear();
        // A selection we own ourselves counts as settled: killing the other programs does not
        // empty it, and waiting for that would run into the timeout.
        const auto settled = [this](WaylandDataControl::Selection selection) {
            return m_control->isOwn(selection) || m_control->types(selection).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(WaylandDataControl::Selection::clipboard) && settled(WaylandDataControl::Selection::primary), 5000);
    }

    void otherProgramsCopyIsSeenWhileUnfocused_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::newRow("text") << "text/plain;charset=utf-8" << QByteArray("héllo ✓ wörld") << QString(PasteboardType::string);
        QTest::newRow("html") << "text/html" << QByteArray("<b>bold</b> move") << QString(PasteboardType::html);
        // The length is passed by hand: 8 bytes up to the last \n and 10 for "not really" make 18.
        QTest::newRow("png") << "image/png" << QByteArray("\x89PNG\r\n\x1a\nnot really", 18) << QString(PasteboardType::png);
    }
    void otherProgramsCopyIsSeenWhileUnfocused()
    {
        QFETCH(QString, offered);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        const qint64 before = m_pasteboard->changeCount();
        copy(bytes, offered);
        // Waits for any difference, then checks for exactly one more, so a copy counted twice
        // fails at once with the real number.
        QTRY_VERIFY_WITH_TIMEOUT(m_pasteboard->changeCount() != before, 5000);
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        QVERIFY(m_pasteboard->hasType(type));
        QCOMPARE(m_pasteboard->data(type), std::optional(bytes));
        QCOMPARE(m_pasteboard->items().size(), 1);
    }

    // The compositor reports our own write back; that echo is no second change.
    void ownWriteIsOneChangeAndServedToOthers()
    {
        const qint64 before = m_pasteboard->changeCount();
        const qint64 fetchesBefore = m_pasteboard->fetchCount();
        PasteboardItem item;
        item.setString(PasteboardType::string, QStringLiteral("ours ✓"));
        item.setData(PasteboardType::html, "<i>ours</i>");
        QVERIFY(m_pasteboard->writeItem(item));
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        // The roundtrip brings in what the compositor sent in answer to the write, so an echo
        // counted as a change would show in the next comparison.
        QVERIFY(m_connection->roundtrip());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        QCOMPARE(m_pasteboard->string(PasteboardType::string), std::optional<QString>("ours ✓"));

        QCOMPARE(WlClipboard::read("text/plain;charset=utf-8"), QString("ours ✓").toUtf8());
        QCOMPARE(WlClipboard::read("text/html"), QByteArray("<i>ours</i>"));
        // The two reads through WlClipboard, text and HTML, account for the 2; our own string()
        // call above must not add a third.
        QCOMPARE(m_pasteboard->fetchCount(), fetchesBefore + 2);

        // Another program's copy after ours is a change again, with its contents.
        copy("theirs", "text/plain;charset=utf-8");
        QTRY_COMPARE_WITH_TIMEOUT(m_pasteboard->changeCount(), before + 2, 5000);
        QCOMPARE(m_pasteboard->string(PasteboardType::string), std::optional<QString>("theirs"));
        // The new copy replaces the whole item: the HTML we wrote earlier must not linger beside
        // their text.
        QVERIFY(!m_pasteboard->hasType(PasteboardType::html));
    }

    // An owner that writes its copy a byte at a time is given up before it is done.
    void aTricklingOwnerIsGivenUp()
    {
        WaylandTricklingOwner owner("text/plain;charset=utf-8", { 1, std::chrono::milliseconds(100), 100 });
        QVERIFY(owner.isOwner());
        QTRY_VERIFY_WITH_TIMEOUT(m_pasteboard->hasType(PasteboardType::string), 5000);
        // The bytes that did arrive are not passed off as the contents: an unfinished transfer
        // yields no data at all.
        QCOMPARE(m_pasteboard->data(PasteboardType::string), std::nullopt);
        // One transfer begun means that asking for the type opened none and that the failed read
        // was not retried; none ended means the reader stopped while the owner was still writing.
        QCOMPARE(owner.transfersBegun(), 1);
        QCOMPARE(owner.transfersEnded(), 0);
    }

    void primarySelectionIsReadAndOffered()
    {
        if (!m_control->hasPrimarySelection())
            QSKIP("the compositor does not tell the PRIMARY selection to clipboard managers");
        WaylandPrimarySelection primary(*m_control, nullptr);
        // Taken to show that the two selections are counted apart: a change of PRIMARY must leave
        // the pasteboard's count alone.
        const qint64 clipboardBefore = m_pasteboard->changeCount();
        const qint64 before = m_control->changeCount(WaylandDataControl::Selection::primary);
        copy("selected words", "text/plain;charset=utf-8", WlClipboard::Selection::primary);
        QTRY_VERIFY_WITH_TIMEOUT(m_control->changeCount(WaylandDataControl::Selection::primary) != before, 5000);
        // textReader() returns a callable, and the second pair of parentheses runs it at once.
        QCOMPARE(primary.textReader(0)(), std::optional<QString>("selected words"));
        QCOMPARE(m_pasteboard->changeCount(), clipboardBefore);

        primary.setText(QStringLiteral("for the terminal"));
        QCOMPARE(WlClipboard::read("text/plain;charset=utf-8", WlClipboard::Selection::primary), QByteArray("for the terminal"));
        // Now that the selection is ours, the same reader must return our text instead of the
        // other program's. We still own it when the test ends, which cleanup() accepts.
        QCOMPARE(primary.textReader(0)(), std::optional<QString>("for the terminal"));
    }
};

QTEST_MAIN(tst_WaylandDataControl)
#include "tst_WaylandDataControl.moc"
