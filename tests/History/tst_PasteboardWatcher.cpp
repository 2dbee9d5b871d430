/*
 * Tests how copies on the pasteboard become history entries. An in-memory pasteboard receives a
 * copy, a poll compares its change count with the last one seen, and the content is then recorded,
 * skipped, or prepared in a thread pool first. Many tests start and at once stop monitoring, which
 * fixes the starting count, and then call checkForChanges by hand; where preparation may be
 * pending, they wait for it or finish it before reading the entries. Others leave monitoring on to
 * test the queued polls, suspension and restarts.
 */
#include "HistoryFixture.h"

#include "History/PasteboardCapture.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "Platform/ImageCodec.h"
#include "InMemoryPasteboard.h"
#include "InMemoryWorkspace.h"
#include "ManualScheduler.h"
#include "Platform/QtScheduler.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Each value names one pasteboard content that itemWith builds; the data tables pair it with the
// entry it should give.
enum class Contents { PngFileInCapitalsAndText, PdfFileAndText, UnreadablePngFileAndText, EmptyText, BlankText,
                      ImageOnly, TextAndHtml, LongText, PasswordManagerSecret, PasswordManagerOtherHint, Nothing };

// Writes below the test's own XDG root and replaces a file of the same name, so rows can reuse
// names. The file is closed when the QFile goes out of scope, before the caller uses the path.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = programXdg().root() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture file");
    file.write(bytes);
    return path;
}

// Where a file is offered, its URL is set before its name as text, as
// sourceDetailsFromThePasteboard expects to find the types in that order.
PasteboardItem itemWith(Contents contents)
{
    PasteboardItem item;
    const QByteArray png = *ImageCodec::pngData(HistoryFixture::sampleImage(Qt::magenta));
    switch (contents) {
    case Contents::PngFileInCapitalsAndText:
        // Real PNG bytes under an extension in capitals, so recognising the file must not depend
        // on the case of its name.
        item.setString(PasteboardType::fileURL, QUrl::fromLocalFile(writeFile("Shot.PNG", png)).toString());
        item.setString(PasteboardType::string, "Shot.PNG");
        break;
    case Contents::PdfFileAndText:
        item.setString(PasteboardType::fileURL, QUrl::fromLocalFile(writeFile("paper.pdf", "%PDF-1.4")).toString());
        item.setString(PasteboardType::string, "paper.pdf");
        break;
    case Contents::UnreadablePngFileAndText:
        // The name promises an image but the bytes do not decode, which forces the fallback to the
        // text.
        item.setString(PasteboardType::fileURL, QUrl::fromLocalFile(writeFile("broken.png", "not a png")).toString());
        item.setString(PasteboardType::string, "broken.png");
        break;
    case Contents::EmptyText: item.setString(PasteboardType::string, ""); break;
    case Contents::BlankText: item.setString(PasteboardType::string, "  "); break;
    case Contents::ImageOnly: item.setData(PasteboardType::png, png); break;
    case Contents::TextAndHtml:
        item.setString(PasteboardType::string, "bold");
        item.setString(PasteboardType::html, "<b>bold</b>");
        break;
    // Four characters longer than longTextCharacters, which makes the text go through the pool.
    // The leading word lets the test recognise it without comparing the whole string.
    case Contents::LongText: item.setString(PasteboardType::string, "long" + QString(CapturedCopy::longTextCharacters, QLatin1Char('g'))); break;
    // This and the next case offer the same hint type and differ in its value: with "secret"
    // nothing is recorded, with "other" the text is.
    case Contents::PasswordManagerSecret:
        item.setString(PasteboardType::string, "hunter2");
        item.setData("x-kde-passwordManagerHint", "secret");
        break;
    case Contents::PasswordManagerOtherHint:
        item.setString(PasteboardType::string, "visible");
        item.setData("x-kde-passwordManagerHint", "other");
        break;
    case Contents::Nothing: break;
    }
    return item;
}

// The lines Quorvel's own categories log while it lives, from any thread.
class OwnLogLines {
public:
    // The handler and the lines are static because Qt takes a plain function pointer. So just one
    // object may live at a time: a second would save collect as the previous handler and lose the
    // real one.
    OwnLogLines() { s_previous = qInstallMessageHandler(&collect); }
    ~OwnLogLines() { qInstallMessageHandler(s_previous); }
    // Hands over the lines and leaves the list empty, so a second call returns only what was
    // logged in between.
    QStringList take()
    {
        const QMutexLocker lock(&s_mutex);
        return std::exchange(s_lines, {});
    }

private:
    // Runs on whichever thread logs, the pool's included, hence the lock. Lines of other
    // categories are dropped, not passed on to the previous handler.
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        const QMutexLocker lock(&s_mutex);
        if (QByteArray(context.category).startsWith("quorvel."))
            s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// A PNG whose header announces more pixels than the limit; one bit a pixel keeps it small.
QByteArray pngAboveThePixelLimit()
{
    // 8200 × 8200 is 67,240,000 pixels, just above the limit of 67,108,864. At 32 bits a pixel the
    // image would take about 269 MB, at one bit it takes about 8 MB.
    QImage huge(8200, 8200, QImage::Format_Mono);
    huge.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(huge);
    return png;
}


// A password manager that offers its hint but does not give it in time.
class LateHintPasteboard : public InMemoryPasteboard {
public:
    // Only the value is withheld; the list of offered types is inherited and still names the hint.
    std::optional<QByteArray> data(const QString& type) const override
    {
        return type == QLatin1String("x-kde-passwordManagerHint") ? std::nullopt : InMemoryPasteboard::data(type);
    }
};

} // namespace

// Lets a PasteboardItem travel through QVariant, as the column in
// eachSkipLogsOneLineWithoutTheContent_data needs. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PasteboardItem)

class tst_PasteboardWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startingRecordsNothingThenTheNextCopy()
    {
        HistoryFixture f(true);
        f.copyText("there before");
        // Starting takes the present change count as already seen, so the check that follows finds
        // no change.
        f.manager().startMonitoring();
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList {});
        f.copyText("copied later");
        // No check is called by hand here: the macro runs the event loop until the queued poll has
        // recorded the copy or the wait times out.
        QTRY_COMPARE(f.texts(), QStringList { "copied later" });
        f.manager().stopMonitoring();
        QVERIFY(!f.manager().isMonitoring());
    }

    // The watcher runs only when the pasteboard changed: one poll for the changes that come before
    // it runs, none while the pasteboard stays, none while held or stopped.
    void eachChangeQueuesOnePollAndNothingElseRuns()
    {
        HistoryFixture f(true);
        auto owned = std::make_unique<ManualScheduler>();
        // The reference is taken before the move, as owned is null afterwards. The scheduler must
        // be in place before monitoring starts, so that the polls land in it.
        ManualScheduler& scheduler = *owned;
        Platform::setMainScheduler(std::move(owned));
        // Declared after the fixture, so it runs before the fixture is destroyed, also when a
        // failed comparison returns early. Later tests need the real scheduler, since nothing
        // would run a manual one for them.
        const auto restore = qScopeGuard([] { Platform::setMainScheduler(std::make_unique<QtScheduler>()); });
        f.manager().startMonitoring();
        // An hour passes without a single run: polls come from changes, not from a repeating
        // timer.
        QCOMPARE(scheduler.advance(1h), 0);

        f.copyText("one");
        f.copyText("two");
        QCOMPARE(f.texts(), QStringList {});
        // Two changes share one poll, and by the time it runs "two" has replaced "one" on the
        // pasteboard.
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(f.texts(), QStringList { "two" });

        // An own write: its writer sets the count before the poll runs.
        f.copyText("ours");
        // The copy has already queued its poll, so one still runs, but it finds the count it was
        // told about and records nothing.
        f.manager().setLastChangeCount(f.pasteboard().changeCount());
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(f.texts(), QStringList { "two" });

        // Held while the capture borrows the pasteboard; what is there at the resume is recorded.
        f.manager().suspendMonitoring();
        f.copyText("borrowed");
        QCOMPARE(scheduler.runPending(), 0);
        f.copyText("put back");
        // Neither copy queued a poll while held. The resume queues one itself, and it reads what
        // is there by then, so "borrowed" leaves no entry.
        f.manager().resumeMonitoring();
        QCOMPARE(scheduler.runPending(), 1);
        QCOMPARE(f.texts(), QStringList({ "two", "put back" }));

        f.manager().stopMonitoring();
        f.copyText("after the stop");
        QCOMPARE(scheduler.runPending(), 0);
        QCOMPARE(f.texts(), QStringList({ "two", "put back" }));
    }

    void severalChangesBetweenTicksAreRecordedOnce()
    {
        HistoryFixture f(true);
        // The pair sets the starting count and then switches the automatic polls off.
        // checkForChanges still works when stopped, so the calls below decide exactly when the
        // pasteboard is read.
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        f.copyText("one");
        f.copyText("two");
        f.copyText("three");
        f.manager().checkForChanges();
        // The first check took over the latest count, so this one sees no change and adds nothing.
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "three" });
    }

    // A copy above the size caps costs no more than its check: a huge text is skipped, huge rich
    // text leaves its plain text; the next copy is recorded as usual.
    void hugeCopiesAreSkippedOrKeptAsPlainText()
    {
        HistoryFixture f(true);
        f.setRichTextSupport(true);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        // One character above the limit, the smallest text that must be skipped.
        f.copyText(QString(PasteboardCapture::maxTextCharacters + 1, QLatin1Char('x')));
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList {});

        // The tags add 7 bytes to a body that already fills the limit, so the rich text is too
        // large while its plain twin is tiny.
        const QByteArray html = "<p>" + QByteArray(ClipboardRichText::maxDataBytes, 'y') + "</p>";
        PasteboardItem item;
        item.setString(PasteboardType::string, QStringLiteral("plain twin"));
        item.setData(PasteboardType::html, html);
        f.pasteboard().writeItem(item);
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "plain twin" });
        QCOMPARE(f.manager().history().back().richText(), std::nullopt);

        f.copyText("next", "<b>next</b>");
        f.manager().checkForChanges();
        // Rich text is prepared in the pool, so the entry may not be there yet when the check
        // returns; this waits for it and records it.
        f.manager().finishPendingCaptures();
        QCOMPARE(f.texts(), QStringList({ "plain twin", "next" }));
        QVERIFY(f.manager().history().back().richText().has_value());
    }

    void eachSkipLogsOneLineWithoutTheContent_data()
    {
        QTest::addColumn<PasteboardItem>("copy");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("texts");

        PasteboardItem longText;
        // The marker has 7 characters, so the length is 8388608 + 7 = 8388615, the number in the
        // expected line.
        longText.setString(PasteboardType::string, QStringLiteral("planted") + QString(PasteboardCapture::maxTextCharacters, u'x'));
        QTest::newRow("text above the limit") << longText
            << "A copied text was not recorded: it has 8388615 UTF-16 characters, more than the limit of 8388608."
            << QStringList();

        PasteboardItem richText;
        // The tags and the marker add 14 bytes to the limit, 67108878 in all. The expected line
        // takes the number from html.size(), so the two cannot drift apart.
        const QByteArray html = "<p>planted" + QByteArray(ClipboardRichText::maxDataBytes, 'y') + "</p>";
        richText.setString(PasteboardType::string, QStringLiteral("plain twin"));
        richText.setData(PasteboardType::html, html);
        QTest::newRow("rich text above the limit") << richText
            << QStringLiteral("A copy's rich text was not kept, only its plain text: it has %1 bytes, more than the limit "
                              "of 67108864 bytes (64 MiB).").arg(html.size())
            << QStringList { "plain twin" };

        PasteboardItem hugeImage;
        hugeImage.setData(PasteboardType::png, pngAboveThePixelLimit());
        QTest::newRow("image above the pixel limit") << hugeImage
            << QStringLiteral("A copied image was not recorded: it has 8200 \u00D7 8200 pixels, more than the limit of "
                              "67108864 pixels (8192 \u00D7 8192).")
            << QStringList();

        PasteboardItem brokenImage;
        // The bytes begin with the PNG signature, so they pass for a PNG at first sight, but no
        // image data follows.
        brokenImage.setData(PasteboardType::png, "\x89PNG\r\n\x1a\nplanted");
        QTest::newRow("image that does not decode") << brokenImage
            << "A copied image was not recorded: it does not decode as an image" << QStringList();
    }

    // One line says what was skipped, why and the limit, in the right unit; never the content.
    void eachSkipLogsOneLineWithoutTheContent()
    {
        QFETCH(PasteboardItem, copy);
        QFETCH(QString, line);
        QFETCH(QStringList, texts);
        HistoryFixture f(true);
        f.setRichTextSupport(true);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        // Created after the start and stop, so that lines logged by those calls do not count. It
        // must come before the copy is checked.
        OwnLogLines log;

        f.pasteboard().writeItem(copy);
        f.manager().checkForChanges();
        // Some skips are found only while the pool works on the copy, so all work must be done
        // before the lines are taken.
        f.manager().finishPendingCaptures();

        QCOMPARE(f.texts(), texts);
        const QStringList lines = log.take();
        QCOMPARE(lines.size(), 1);
        // Only the beginning is compared, as a line may go on with details; the one for an image
        // that does not decode is given without its end.
        QVERIFY2(lines.front().startsWith(line), qPrintable(lines.front()));
        // The word was planted in the text, the rich text and the broken image, so finding it here
        // means that content reached the log.
        QVERIFY(!lines.front().contains(QLatin1String("planted")));
    }

    // The capture borrows the pasteboard: its copy is never recorded, what it puts back is.
    void suspendedWatcherSeesNothingAndResumesAtTheLastCount()
    {
        HistoryFixture f(true);
        f.manager().startMonitoring();
        f.copyText("before");
        f.manager().checkForChanges();
        f.manager().suspendMonitoring();
        f.copyText("selected word");
        // A check called by hand is held back too, not just the queued ones.
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "before" });
        f.copyText("restored");
        f.manager().resumeMonitoring();
        QVERIFY(f.manager().isMonitoring());
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), (QStringList { "before", "restored" }));
    }

    void contentsGiveTheirEntry_data()
    {
        QTest::addColumn<Contents>("contents");
        QTest::addColumn<bool>("richText");
        // In this column an empty string means that nothing is recorded, "<image>" is how the
        // fixture's texts show an image entry, and "+rich" is added by the test itself when the
        // entry has rich text.
        QTest::addColumn<QString>("expected");
        QTest::newRow("png file named in capitals beats the text") << Contents::PngFileInCapitalsAndText << false << "<image>";
        QTest::newRow("other file kind gives the text") << Contents::PdfFileAndText << false << "paper.pdf";
        QTest::newRow("unreadable image file gives the text") << Contents::UnreadablePngFileAndText << false << "broken.png";
        QTest::newRow("empty text") << Contents::EmptyText << false << "";
        QTest::newRow("blanks are content") << Contents::BlankText << false << "  ";
        QTest::newRow("image only") << Contents::ImageOnly << false << "<image>";
        QTest::newRow("rich text on") << Contents::TextAndHtml << true << "bold+rich";
        QTest::newRow("rich text off") << Contents::TextAndHtml << false << "bold";
        QTest::newRow("password manager secret") << Contents::PasswordManagerSecret << false << "";
        QTest::newRow("other password manager hint") << Contents::PasswordManagerOtherHint << false << "visible";
        QTest::newRow("empty pasteboard") << Contents::Nothing << false << "";
    }
    void contentsGiveTheirEntry()
    {
        QFETCH(Contents, contents);
        QFETCH(bool, richText);
        QFETCH(QString, expected);
        HistoryFixture f(true);
        f.setRichTextSupport(richText);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        // Set for every row to see that the change uses it up. If it stayed set after a skipped
        // copy, it would apply to a later copy it was not meant for.
        f.manager().setShouldPreserveExistingSourceOnNextChange(true);
        f.pasteboard().writeItem(itemWith(contents));
        f.manager().checkForChanges();
        f.manager().finishPendingCaptures();

        // The change is consumed whether or not anything was recorded.
        QCOMPARE(f.manager().lastChangeCount(), f.pasteboard().changeCount());
        QVERIFY(!f.manager().shouldPreserveExistingSourceOnNextChange());
        QStringList recorded = f.texts();
        if (!recorded.isEmpty() && f.manager().history()[0].richText())
            recorded[0] += "+rich";
        // An empty expected string becomes an empty list, not a list with one empty text, so an
        // entry with empty text would fail.
        QCOMPARE(recorded, expected.isEmpty() ? QStringList {} : QStringList { expected });
        if (expected == "<image>")
            QCOMPARE(f.imageCacheFiles().size(), 1);
    }

    void aHintThatCannotBeReadCountsAsSecret()
    {
        LateHintPasteboard pasteboard;
        pasteboard.writeItem(itemWith(Contents::PasswordManagerOtherHint));
        // The value would be "other", which is recorded when it can be read. Here the type is
        // offered but its value is missing, and the doubt counts as concealed.
        QVERIFY(PasteboardCapture::isConcealed(pasteboard));
        pasteboard.writeItem(itemWith(Contents::TextAndHtml));
        // The hint reads as missing here as well, but this item does not offer its type. So the
        // check has to look at the offered types, not just at the value.
        QVERIFY(!PasteboardCapture::isConcealed(pasteboard));
    }

    // Copies whose entry takes work are prepared in the pool: the poll returns at once, later
    // copies wait behind them, and the entries appear in the order of the copies.
    void slowCopiesArePreparedInThePoolAndRecordedInOrder_data()
    {
        QTest::addColumn<Contents>("contents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image") << Contents::ImageOnly << "<image>";
        QTest::newRow("image file") << Contents::PngFileInCapitalsAndText << "<image>";
        QTest::newRow("rich text") << Contents::TextAndHtml << "bold";
        QTest::newRow("long text") << Contents::LongText << "long";
    }
    void slowCopiesArePreparedInThePoolAndRecordedInOrder()
    {
        QFETCH(Contents, contents);
        QFETCH(QString, expected);
        HistoryFixture f(true);
        f.setRichTextSupport(true);
        f.addTexts({ "older" });
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        f.pasteboard().writeItem(itemWith(contents));
        f.manager().checkForChanges();
        // The count is taken over when the copy is read, not when its entry is recorded; otherwise
        // the next check would read the same copy again.
        QCOMPARE(f.manager().lastChangeCount(), f.pasteboard().changeCount());
        QVERIFY(f.manager().hasPendingCaptures());
        f.copyText("quick");
        f.manager().checkForChanges();
        // Equal to the entry already in the history, so it adds no row but moves that one to the
        // end. The move has to wait as well: done at once, it would leave "older" in front of the
        // two copies made before it.
        f.copyText("older");
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "older" });

        // Waits with the event loop running, so that the results from the pool can be recorded.
        QTRY_VERIFY(!f.manager().hasPendingCaptures());
        QStringList texts = f.texts();
        if (texts[0].startsWith(QLatin1String("long")))
            texts[0] = QStringLiteral("long");
        QCOMPARE(texts, QStringList({ expected, "quick", "older" }));
        if (contents == Contents::TextAndHtml)
            QVERIFY(f.manager().history()[0].richText().has_value());
        if (expected == "<image>") {
            QCOMPARE(f.imageCacheFiles().size(), 1);
            // The entry must point at the very file in the cache; the count alone would not show
            // that the two belong together.
            QCOMPARE(*f.manager().history()[0].image()->diskURL(),
                     QUrl::fromLocalFile(ClipboardImage::imageCacheDirectory().toLocalFile() + "/" + f.imageCacheFiles().front()));
        }
    }

    // Quitting records the copies still being prepared; a run that ends without that (a crash)
    // leaves a mark, and the next start records what the pasteboard still holds.
    void aCopyBeingPreparedIsNotLost()
    {
        HistoryFixture f(true);
        f.manager().startMonitoring();
        f.pasteboard().writeItem(itemWith(Contents::ImageOnly));
        f.manager().checkForChanges();
        f.copyText("quick");
        f.manager().checkForChanges();
        // Completes the image and then "quick" behind it, so both are recorded in the order they
        // were copied.
        f.manager().finishPendingCaptures();
        QCOMPARE(f.texts(), QStringList({ "<image>", "quick" }));
        f.manager().stopMonitoring();

        // At a normal start what is on the pasteboard is not recorded.
        f.restart();
        f.manager().startMonitoring();
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList({ "<image>", "quick" }));

        PasteboardItem other;
        // Another colour than the first image, so it is a new entry with a cache file of its own,
        // not a move of the existing one.
        other.setData(PasteboardType::png, *ImageCodec::pngData(HistoryFixture::sampleImage(Qt::cyan)));
        f.pasteboard().writeItem(other);
        f.manager().checkForChanges();
        QVERIFY(f.manager().hasPendingCaptures());
        // The pool has finished, but no event loop has run since, so the entry is still unrecorded
        // when the run ends.
        Platform::utilityPool().waitForDone();
        f.restart(true); // the run ends before the entry is recorded
        // Just the file of the first image: the unrecorded one leaves no file behind in the cache.
        QCOMPARE(f.imageCacheFiles().size(), 1);
        f.manager().startMonitoring();
        // After such an end the start does not treat the pasteboard as already seen, so this check
        // picks up the cyan image.
        f.manager().checkForChanges();
        f.manager().finishPendingCaptures();
        QCOMPARE(f.texts(), QStringList({ "<image>", "quick", "<image>" }));
        QCOMPARE(f.imageCacheFiles().size(), 2);

        // The mark went with the recording.
        f.manager().stopMonitoring();
        f.restart();
        f.manager().startMonitoring();
        f.manager().checkForChanges();
        // If the mark had survived, this start would read the pasteboard again as it did after the
        // crash.
        QCOMPARE(f.texts(), QStringList({ "<image>", "quick", "<image>" }));
    }

    void preserveFlagKeepsTheSourceOfAnEqualEntryOnly()
    {
        HistoryFixture f(true);
        auto* workspace = static_cast<InMemoryWorkspace*>(&Platform::workspace());
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        workspace->frontmost = RunningApplication { "Editor", "org.example.Editor", "/usr/share/applications/org.example.Editor.desktop", 42 };
        f.copyText("kept");
        f.manager().checkForChanges();

        workspace->frontmost = RunningApplication { "Quorvel", "quorvel", "/usr/bin/quorvel", 7 };
        // Moves the clock so that the entry's date can show that the second copy was noticed, even
        // though its source stays the same.
        f.clock().advance(5s);
        f.manager().setShouldPreserveExistingSourceOnNextChange(true);
        f.copyText("kept");
        f.manager().checkForChanges();
        // One change uses the flag up, so it is set again for the next copy.
        f.manager().setShouldPreserveExistingSourceOnNextChange(true);
        f.copyText("fresh");
        f.manager().checkForChanges();

        QCOMPARE(f.texts(), QStringList({ "kept", "fresh" }));
        // The preserved entry still takes the new time; only its source is kept.
        QCOMPARE(f.manager().historyDates()[0], f.clock().now());
        const auto& kept = f.manager().historySourceContexts()[0];
        QCOMPARE(kept->appName, std::optional<QString>("Editor"));
        QCOMPARE(kept->bundleIdentifier, std::optional<QString>("org.example.Editor"));
        QCOMPARE(kept->pasteboardTypes, QStringList { "text/plain" });
        // No equal entry existed for "fresh", so there was no source to preserve and it takes the
        // application in front, in spite of the flag.
        QCOMPARE(f.manager().historySourceContexts()[1]->appName, std::optional<QString>("Quorvel"));
    }

    void sourceDetailsFromThePasteboard()
    {
        HistoryFixture f(true);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        PasteboardItem item = itemWith(Contents::PdfFileAndText);
        // This type carries the address on its first line and the title on the second; only the
        // address may end up in the source.
        item.setString("text/x-moz-url", "https://example.org/paper\nThe paper");
        f.pasteboard().writeItem(item);
        f.manager().checkForChanges();
        const auto& context = f.manager().historySourceContexts()[0];
        QVERIFY(context);
        QCOMPARE(context->appName, std::nullopt);
        // The document is a plain local path, although the pasteboard offers it as a file URL.
        QCOMPARE(context->document, std::optional<QString>(programXdg().root() + "/paper.pdf"));
        QCOMPARE(context->sourceURLString, std::optional<QString>("https://example.org/paper"));
        QCOMPARE(context->pasteboardTypes, QStringList({ "text/uri-list", "text/plain", "text/x-moz-url" }));
    }

    void ownWritesAreNotRecorded()
    {
        HistoryFixture f(true);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        f.copyText("pasted by us");
        // A writer has to do this after its write and before the next check. The copy below shows
        // the other case: without it, the program's own text is recorded like any other.
        f.manager().setLastChangeCount(f.pasteboard().changeCount());
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList {});
        f.copyText("pasted without telling");
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "pasted without telling" });
        // The history's own write-back of its newest entry is not recorded either.
        f.manager().removeItem(0);
        f.addTexts({ "a", "b" });
        f.manager().removeItem(1);
        f.manager().checkForChanges();
        QCOMPARE(f.texts(), QStringList { "a" });
    }

    void captureWritesNothingToThePasteboard()
    {
        HistoryFixture f(true);
        f.addTexts({ "a", "b" });
        // The history is now full, so recording "c" has to drop "a", leaving "b" and "c".
        f.setLimit(2);
        f.manager().startMonitoring();
        f.manager().stopMonitoring();
        f.copyText("c");
        const qint64 seen = f.pasteboard().changeCount();
        f.manager().checkForChanges(); // a new entry and a trim
        f.copyText("b");
        const qint64 seenAgain = f.pasteboard().changeCount();
        // The one step up comes from copying "b"; a write during the check before it would have
        // made it two.
        QCOMPARE(seenAgain, seen + 1);
        f.manager().checkForChanges(); // a move to the top
        // "b" was already there, so it moves behind "c" and the limit of 2 drops nothing.
        QCOMPARE(f.texts(), QStringList({ "c", "b" }));
        QCOMPARE(f.pasteboard().changeCount(), seenAgain);
        QCOMPARE(f.pasteboard().string(PasteboardType::string), std::optional<QString>("b"));
    }
};

QTEST_MAIN(tst_PasteboardWatcher)
#include "tst_PasteboardWatcher.moc"
