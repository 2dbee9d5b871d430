/*
 * Exercises QtClipboardPasteboard against a live X clipboard, with xclip processes acting as the
 * other programs. One pasteboard object serves all the tests, so each test records a change or
 * fetch count first and compares later values relative to it. A copy starts an xclip owner, a wait
 * runs the event loop until the count moves, and then types, text, image or raw data are read
 * back. Where exactly one change per copy matters, a marker copy flushes out late duplicates.
 * Owners stay alive until cleanup kills them, since their contents vanish with them.
 */
#include "Platform/ImageCodec.h"
#include "Platform/PasteboardType.h"
#include "Platform/QtClipboardPasteboard.h"
#include "ProcessGroup.h"
#include "Xclip.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>

// Runs against a real X server: other programs' copies are made with xclip.
class tst_QtClipboardPasteboard : public QObject {
    Q_OBJECT

    QtClipboardPasteboard m_pasteboard;
    // Every xclip started by a test goes in here, so that cleanup can end it even after a failed
    // check. The newest is last, and some tests use that to kill or stop the current owner.
    QList<QProcess*> m_owners;

    // xclip stays in the foreground as the clipboard's owner until it is killed or loses it.
    void copyWithXclip(const QByteArray& bytes, const QStringList& targetArguments)
    {
        auto* owner = new QProcess(this);
        ProcessGroup::giveOwnGroup(*owner); // one is stopped
        owner->start("xclip", QStringList { "-quiet", "-selection", "clipboard", "-i" } + targetArguments);
        QVERIFY(owner->waitForStarted());
        owner->write(bytes);
        // xclip reads its input to the end before it offers anything, so without closing the
        // channel the copy would never take place.
        owner->closeWriteChannel();
        m_owners << owner;
    }

    // Waits until the count has moved.
    qint64 settledCountAfter(qint64 before)
    {
        // On timeout the old count comes back, so a caller comparing with before + 1 fails there,
        // while a caller that ignores the result carries on to its own checks.
        if (!QTest::qWaitFor([&] { return m_pasteboard.changeCount() != before; }, 5000))
            return before;
        return m_pasteboard.changeCount();
    }

    // The changes counted since `before`, late duplicates included: another program then copies a
    // marker, and X reports ownership changes in order, so whatever belonged to the earlier change
    // is counted before the marker's own change. The marker owns the clipboard afterwards.
    qint64 changesBeforeMarker(qint64 before)
    {
        const qint64 atMarker = m_pasteboard.changeCount();
        copyWithXclip("marker", {});
        // Both conditions are needed: a late duplicate of the earlier change can move the count
        // too, so the text must also be the marker's before the count is read.
        const bool seen = QTest::qWaitFor([&] {
            return m_pasteboard.changeCount() > atMarker && m_pasteboard.string(PasteboardType::string) == std::optional<QString>("marker");
        }, 5000);
        // The marker's own change is taken off. With before = 4, one copy makes 5 and the marker
        // 6, giving 6 - 1 - 4 = 1; a duplicate would give 2. A marker that never shows up gives
        // -1, which matches no expected count.
        return seen ? m_pasteboard.changeCount() - 1 - before : -1;
    }

private Q_SLOTS:
    // A skip in initTestCase skips all the tests of the class, so none runs on a platform without
    // X selections.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    }

    void cleanup()
    {
        // Killing works on an owner a test has already killed, and also on one still stopped by
        // SIGSTOP.
        for (QProcess* owner : std::as_const(m_owners)) {
            owner->kill();
            owner->waitForFinished();
            delete owner;
        }
        m_owners.clear();
        // Runs the event loop for a moment so that changes caused by the dying owners are counted
        // now and not in the next test.
        QTest::qWait(100);
    }

    void textCopiedByAnotherProgram()
    {
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip("Grüße aus xclip", {});
        QCOMPARE(settledCountAfter(before), before + 1);
        QVERIFY(m_pasteboard.hasType(PasteboardType::string));
        QCOMPARE(m_pasteboard.string(PasteboardType::string), std::optional<QString>("Grüße aus xclip"));
        QCOMPARE(m_pasteboard.items().size(), 1);
        QCOMPARE(m_pasteboard.types(), QStringList { "text/plain" });
        QCOMPARE(changesBeforeMarker(before), 1);
    }

    // The watcher waits on the change signal: it comes for another program's copy to CLIPBOARD
    // although no window of ours exists, let alone has the focus, and never for PRIMARY.
    void changesOfOtherProgramsAreSignalledForClipboardOnly()
    {
        QVERIFY(QGuiApplication::allWindows().isEmpty());
        QSignalSpy changes(&m_pasteboard.changeNotifier(), &ChangeNotifier::changed);
        const qint64 before = m_pasteboard.changeCount();
        auto* selecting = new QProcess(this);
        // Started by hand because copyWithXclip always takes the clipboard selection; cleanup
        // still has to end it.
        m_owners << selecting;
        selecting->start("xclip", { "-quiet", "-selection", "primary", "-i" });
        selecting->write("selected with the mouse");
        selecting->closeWriteChannel();
        // Reading PRIMARY back proves that its ownership change has happened before the clipboard
        // copy starts; otherwise a missing signal for it would prove nothing.
        QTRY_COMPARE(Xclip::read("UTF8_STRING", "primary"), QByteArray("selected with the mouse"));
        copyWithXclip("copied", {});
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(m_pasteboard.changeCount(), before + 1);
        QCOMPARE(changesBeforeMarker(before), 1);
        // The second signal belongs to the marker copy made by the line above.
        QCOMPARE(changes.count(), 2);
    }

    void pngCopiedByAnotherProgram()
    {
        QImage source(64, 32, QImage::Format_ARGB32);
        source.fill(QColor(200, 40, 10));
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip(*ImageCodec::pngData(source), { "-t", "image/png" });
        QCOMPARE(settledCountAfter(before), before + 1);
        QVERIFY(m_pasteboard.types().contains("image/png"));
        QCOMPARE(PasteboardType::typeName("image/png"), std::optional<QString>(PasteboardType::png));
        QCOMPARE(m_pasteboard.string(PasteboardType::string), std::nullopt);
        const auto image = m_pasteboard.image();
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(64, 32));
        QCOMPARE(image->pixelColor(10, 10), QColor(200, 40, 10));
    }

    // The reader reads when it runs, on whichever thread runs it: nothing of the image arrives
    // while the caller asks for the reader.
    void imageOfAnotherProgramIsReadWhereTheReaderRuns()
    {
        QImage source(640, 480, QImage::Format_ARGB32);
        source.fill(QColor(30, 90, 200));
        const QByteArray png = *ImageCodec::pngData(source);
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip(png, { "-t", "image/png" });
        settledCountAfter(before);
        const Pasteboard::DataReader read = m_pasteboard.imageDataReader();
        QVERIFY(read);
        // result() blocks this thread while the reader runs on a pool thread, so the read must
        // succeed without this thread's event loop. The bytes must come back identical, not
        // re-encoded.
        QCOMPARE(QtConcurrent::run(read).result(), std::optional(png));

        // This reader is obtained while the owner lives but run after its death. Getting nothing
        // shows that it had not fetched the bytes beforehand.
        const Pasteboard::DataReader late = m_pasteboard.imageDataReader();
        QVERIFY(late);
        m_owners.last()->kill();
        m_owners.last()->waitForFinished();
        QTRY_VERIFY(!m_pasteboard.types().contains("image/png"));
        QCOMPARE(QtConcurrent::run(late).result(), std::nullopt);
    }

    void brokenPngFromAnotherProgramGivesNoImage()
    {
        const qint64 before = m_pasteboard.changeCount();
        // Just the PNG signature followed by text: the type is still offered, but decoding must
        // fail cleanly.
        copyWithXclip("\x89PNG\r\n\x1a\n but nothing more", { "-t", "image/png" });
        settledCountAfter(before);
        QVERIFY(m_pasteboard.types().contains("image/png"));
        QCOMPARE(m_pasteboard.image(), std::nullopt);
    }

    void bareTargetsOfOtherProgramsAreReadable()
    {
        const qint64 before = m_pasteboard.changeCount();
        // This target has no slash as a MIME type would, and must still be listed and readable
        // under its bare name.
        copyWithXclip("secret", { "-t", "x-kde-passwordManagerHint" });
        settledCountAfter(before);
        QVERIFY(m_pasteboard.types().contains("x-kde-passwordManagerHint"));
        QCOMPARE(m_pasteboard.data("x-kde-passwordManagerHint"), std::optional<QByteArray>("secret"));
    }

    void ownerThatDoesNotAnswerCostsOnlyTheTimeLimit()
    {
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip("frozen", {});
        settledCountAfter(before);
        // A stopped process still owns the clipboard but answers no request, unlike a killed one,
        // whose ownership ends.
        const auto owner = m_owners.last()->processId();
        ::kill(pid_t(owner), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_pasteboard.types(), QStringList {});
        QCOMPARE(m_pasteboard.string(PasteboardType::string), std::nullopt);
        QCOMPARE(m_pasteboard.image(), std::nullopt);
        const qint64 elapsed = timer.elapsed();
        ::kill(pid_t(owner), SIGCONT);
        // Three reads were made, so waiting the full limit in each would take three times
        // ownerPatience and fail here; the limit may not be paid afresh by every read.
        QVERIFY2(elapsed < 2 * QtClipboardPasteboard::ownerPatience.count(), QByteArray::number(elapsed));
    }

    void largeImageOfAnotherProgramArrivesInChunks()
    {
        // Noise does not compress, so the PNG stays larger than one X11 request can carry.
        QImage source(1000, 800, QImage::Format_RGB32);
        // The fixed seed gives the same pixels, and so the same PNG size, on each run.
        QRandomGenerator noise(7);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, noise.generate() | 0xff000000);
        }
        const QByteArray png = *ImageCodec::pngData(source);
        // Guards the premise of the test: 1000 x 800 pixels with three random bytes each are about
        // 2.4 million bytes, well above this bound.
        QVERIFY(png.size() > 1024 * 1024);
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip(png, { "-t", "image/png" });
        settledCountAfter(before);
        QCOMPARE(m_pasteboard.data("image/png"), std::optional<QByteArray>(png));
    }

    void ownWriteOfTextAndHtmlIsOneChange()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "plain ä");
        item.setString(PasteboardType::html, "<p>rich <b>ä</b></p>");
        const qint64 before = m_pasteboard.changeCount();
        QVERIFY(m_pasteboard.writeItem(item));
        QCOMPARE(m_pasteboard.changeCount(), before + 1);

        QCOMPARE(Xclip::read("UTF8_STRING"), QString("plain ä").toUtf8());
        QCOMPARE(Xclip::read("text/html"), QString("<p>rich <b>ä</b></p>").toUtf8());
        // Being read by another program must not count as a change.
        QCOMPARE(m_pasteboard.changeCount(), before + 1);

        // Replacing our own contents is again exactly one change.
        QVERIFY(m_pasteboard.writeItem(item));
        // Two writes and the marker move the count by three, and the marker's share is taken off.
        QCOMPARE(changesBeforeMarker(before), 2);
    }

    // A paste of our contents is seen; a look at their list of types is not.
    void pastesOfOurContentsAreCounted()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "ours");
        item.setString(PasteboardType::html, "<i>ours</i>");
        m_pasteboard.writeItem(item);
        const qint64 before = m_pasteboard.fetchCount();
        // TARGETS asks for the list of offered types, which clipboard programs do without pasting,
        // so the fetch count must stay put.
        QVERIFY(!Xclip::read("TARGETS").isEmpty());
        QCOMPARE(m_pasteboard.fetchCount(), before);
        QCOMPARE(Xclip::read("text/html"), QByteArray("<i>ours</i>"));
        QCOMPARE(m_pasteboard.fetchCount(), before + 1);
    }

    void anotherProgramTakingOverFromUsIsOneChange()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "ours");
        const qint64 written = m_pasteboard.changeCount();
        m_pasteboard.writeItem(item);
        // The marker is itself another program taking over from our write; the copy below then
        // replaces the marker's contents.
        QCOMPARE(changesBeforeMarker(written), 1);
        const qint64 before = m_pasteboard.changeCount();
        copyWithXclip("theirs", {});
        QCOMPARE(settledCountAfter(before), before + 1);
        QCOMPARE(m_pasteboard.string(PasteboardType::string), std::optional<QString>("theirs"));
        QCOMPARE(changesBeforeMarker(before), 1);
    }

    void ownerGoingAwayIsAChange()
    {
        copyWithXclip("short-lived", {});
        const qint64 before = settledCountAfter(m_pasteboard.changeCount());
        // No new owner follows, so the loss of ownership alone has to move the count and leave no
        // text behind.
        m_owners.first()->kill();
        QCOMPARE(settledCountAfter(before), before + 1);
        QCOMPARE(m_pasteboard.string(PasteboardType::string), std::nullopt);
        QCOMPARE(changesBeforeMarker(before), 1);
    }
};

// This macro creates the application object before the test object, which the pasteboard member
// needs in order to reach the clipboard.
QTEST_MAIN(tst_QtClipboardPasteboard)
#include "tst_QtClipboardPasteboard.moc"
