/*
 * Sends pastes from the view model through an in-memory clipboard to a fake target and checks what
 * arrives, when, and which state is left. The target notes the time of each paste key and reads
 * the clipboard a set delay later, so contents replaced too early show up as a wrong paste. The
 * fixture keeps a clock of its own in step with the manual scheduler; pass() moves both. Pastes
 * with images also need readFiles() between pasteResult() and pass(), since the files are read on
 * a real thread pool.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "InMemoryPasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/PasteAutomation.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace {

// What the target took from the clipboard for one paste.
struct Paste {
    // In the order the clipboard offers them; the tests compare the whole list, so an extra or
    // reordered type fails.
    QStringList types;
    QString text;
    // Empty when the clipboard offered no PNG. pastedTexts() tells images from texts by this.
    QByteArray png;
};

// The application that pastes land in: each paste is taken from the clipboard `fetchDelay`
// after the key, as X11 programs read it, so a clipboard replaced too early is what it pastes.
class FakeTarget : public PasteAutomation {
public:
    // Both references are kept for the target's lifetime, so the scheduler and the clock must
    // outlive it. The constructor also makes this object the shared automation and the destructor
    // withdraws it, hence one target at a time.
    FakeTarget(ManualScheduler& scheduler, const std::chrono::milliseconds& now)
        : m_scheduler(scheduler)
        , m_now(now)
    {
        PasteAutomation::setShared(this);
    }
    ~FakeTarget() override { PasteAutomation::setShared(nullptr); }

    // The count shows whether a paste got this far: it stays 0 when the permission is missing.
    void prepareForPaste() override { ++prepared; }
    bool pasteToTarget() override
    {
        // Noted for every key, also when the target never reads the clipboard. So postedAt can be
        // longer than pastes.
        postedAt << m_now;
        if (fetches)
            m_scheduler.postAfter(fetchDelay, [this] { take(); });
        // The key counts as delivered in either case; whether it was followed by a read is known
        // only from the clipboard.
        return true;
    }

    int prepared = 0;
    bool fetches = true;
    // Time from the key to the read. Set it before the paste starts, as it is used the moment a
    // key arrives.
    std::chrono::milliseconds fetchDelay { 0 };
    QList<std::chrono::milliseconds> postedAt;
    QList<Paste> pastes;

private:
    void take()
    {
        // The cast is unchecked and holds only while the fixture has the in-memory clipboard
        // installed.
        auto& pasteboard = static_cast<InMemoryPasteboard&>(Platform::pasteboard());
        pastes.append({ pasteboard.types(), pasteboard.string(PasteboardType::string).value_or(QString()),
                        pasteboard.data(PasteboardType::png).value_or(QByteArray()) });
        // Comes after the contents are copied out, because the next item may be written once a
        // fetch is recorded. Without this mark each item would be waited for until the 1 s limit,
        // as the last row of sequentialPastes_data() shows.
        pasteboard.recordFetch();
    }

    ManualScheduler& m_scheduler;
    const std::chrono::milliseconds& m_now;
};

struct PasteFixture : WorkflowFixture {
    PasteFixture()
        : target(scheduler(), now)
    {
        // The rich flavours expected by thePlainTextFlagDropsRichText() depend on this setting.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
    }

    // Lets `duration` pass in 10 ms steps, as the main loop would.
    void pass(std::chrono::milliseconds duration)
    {
        for (const auto end = now + duration; now < end;) {
            // The clock moves first, so a task run by this step of the scheduler reads the time at
            // the step's end. All recorded times are therefore multiples of 10 ms, and a duration
            // that is no such multiple is rounded up.
            now += 10ms;
            scheduler().advance(10ms);
        }
    }
    // Image files are read on the pool; their map comes back through the main scheduler.
    void readFiles()
    {
        // The pool works in real time, which the manual scheduler knows nothing about. Waiting
        // here before pass() keeps file reading out of the paste times.
        Platform::utilityPool().waitForDone();
        settle();
    }

    // Items written as "a,img,gone,rich:b": texts, an image with its file, an image whose file is
    // missing, a text with rich flavours.
    ClipboardItems items(const QString& spec)
    {
        // An empty spec gives an empty list, as empty parts are skipped.
        ClipboardItems list;
        for (const QString& token : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (token == QLatin1String("img")) {
                const QString path = QStringLiteral("%1/%2.png").arg(m_images.path()).arg(++m_imageCount);
                // The counter was raised for the file name just above and now serves as the
                // height: the first image is 3 x 1, the second 3 x 2. Each file thus has its own
                // name and its own contents.
                QImage image(3, m_imageCount, QImage::Format_RGB32);
                image.fill(Qt::red);
                image.save(path);
                list.emplace_back(ClipboardImage::create(QUrl::fromLocalFile(path), QString(), QString(), QStringList(), std::nullopt));
            } else if (token == QLatin1String("gone")) {
                // The item itself is valid; only reading its file fails, and that happens during
                // the paste.
                list.emplace_back(ClipboardImage::create(QUrl::fromLocalFile(QStringLiteral("/nonexistent/gone.png")),
                                                         QStringLiteral("00"), QString(), QStringList(), std::nullopt));
            } else if (token.startsWith(QLatin1String("rich:"))) {
                // Drops the five characters of "rich:", so "rich:one" gives the text "one" with
                // the HTML "<b>one</b>".
                const QString text = token.mid(5);
                list.emplace_back(text, richText(text));
            } else {
                list.emplace_back(token);
            }
        }
        return list;
    }
    // Takes the value out of the optional unchecked, which is fine as HTML is always passed. The
    // text is put into the markup unescaped, so use plain words.
    static ClipboardRichText richText(const QString& text)
    {
        return *ClipboardRichText::create(std::nullopt, std::nullopt, "<b>" + text.toUtf8() + "</b>");
    }
    // The pastes as "a|b" for texts and "png" for images, and their times.
    QString pastedTexts() const
    {
        QStringList texts;
        for (const Paste& paste : target.pastes)
            texts << (paste.png.isEmpty() ? paste.text : QStringLiteral("png"));
        return texts.join(QLatin1Char('|'));
    }
    // When the keys went, from the first one on.
    QList<int> pasteTimes() const
    {
        QList<int> times;
        for (const auto at : target.postedAt)
            times << int((at - target.postedAt.front()).count());
        return times;
    }
    // Records the texts in the history and selects them in this order (Command-clicks).
    ContentViewModel& selectTexts(const QStringList& texts, const QList<int>& order)
    {
        // The entries are in the history before the view model is made. `order` holds history
        // indices, oldest entry first, and may differ from the order of the texts.
        addTexts(texts);
        ContentViewModel& model = makeViewModel();
        for (int index : order)
            model.selectClipboardItem(index, false, true, false);
        // A selection takes effect a little after the click; without this time the tests would
        // start with the state not yet loaded.
        pass(50ms);
        return model;
    }
    // Lists what a finished paste must have reset. A failing QCOMPARE leaves only this function,
    // so the calling test carries on after it although it is marked as failed.
    static void verifyWorkingStateEmpty(const ContentViewModel& model)
    {
        QCOMPARE(model.grabbedText(), QString());
        QCOMPARE(model.grabbedRichText(), std::nullopt);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), HistoryIndices());
        QVERIFY(model.multiSelectionPreviewItems().empty());
        QCOMPARE(model.originalText(), QString());
        QCOMPARE(model.requests().updatedContent(), QString());
        QCOMPARE(model.inputText(), QString());
        QCOMPARE(model.requests().updatedTextHistory(), QStringList());
        QCOMPARE(model.loadedStateOwner(), std::nullopt);
        QCOMPARE(model.currentClipboardItem(), std::nullopt);
    }

    // Declared before `target`, which keeps a reference to it: members are built in this order and
    // destroyed in reverse, so the clock is there for as long as the target.
    std::chrono::milliseconds now { 0 };
    FakeTarget target;

private:
    QTemporaryDir m_images;
    int m_imageCount = 0;
};

} // namespace

class tst_PasteRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three entries are selected and a result exists: only the result is pasted, with the plain
    // text type alone. The 2 s leave room for further pastes to appear if the selection were sent
    // as well.
    void aResultWinsOverSelectedItemsAndGoesWithoutFormatting()
    {
        PasteFixture f;
        ContentViewModel& model = f.selectTexts({ "a", "b", "c" }, { 0, 1, 2 });
        model.requests().setUpdatedContent(QStringLiteral("RESULT"));

        model.pasteResult(false);
        f.pass(2s);

        QCOMPARE(f.target.prepared, 1);
        QCOMPARE(f.pastedTexts(), QString("RESULT"));
        QCOMPARE(f.target.pastes.front().types, QStringList { "text/plain" });
        // Not marked as our own write: the watcher records the pasted result.
        f.clipboard().checkForChanges();
        QCOMPARE(f.historyTexts().last(), QString("RESULT"));
    }

    // The times count from the first key in milliseconds. They show the pause after a text (40),
    // after an image (150) and the limit for a target that does not read (1000).
    void sequentialPastes_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<int>("fetchDelay");
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QList<int>>("times");
        QTest::newRow("a run of texts is one paste") << "a,b,c" << 0 << true << "a\nb\nc" << QList<int> { 0 };
        // The text goes at 0, the image 40 ms after it, the last text 150 ms after the image: 0,
        // 40, 190.
        QTest::newRow("an image splits the run, pauses 40 and 150 ms")
            << "a,img,b" << 0 << true << "a|png|b" << QList<int> { 0, 40, 190 };
        // The missing image sends no key and adds no pause of its own, yet "a" and "b" are not
        // joined: they stay two pastes, 40 ms apart.
        QTest::newRow("a missing image file still splits the run")
            << "a,gone,b" << 0 << true << "a|b" << QList<int> { 0, 40 };
        // Each image is followed by 150 ms, so the joined texts go at 300.
        QTest::newRow("two images, then a run") << "img,img,a,b" << 0 << true << "png|png|a\nb" << QList<int> { 0, 150, 300 };
        // The read comes 305 ms after the key, longer than either pause. The next key waits for it
        // and falls on the following 10 ms step: 310, then 620.
        QTest::newRow("a slow target gets each item before the next")
            << "a,img,b" << 305 << true << "a|png|b" << QList<int> { 0, 310, 620 };
        // Nothing is taken, so the pasted text is empty, but all three keys still go, each after
        // the full second for the one before.
        QTest::newRow("a target that never fetches is waited for 1 s")
            << "a,img,b" << 0 << false << "" << QList<int> { 0, 1000, 2000 };
    }
    void sequentialPastes()
    {
        QFETCH(QString, items);
        QFETCH(int, fetchDelay);
        QFETCH(bool, fetches);
        QFETCH(QString, pasted);
        QFETCH(QList<int>, times);
        PasteFixture f;
        // Both settings must be in place before pasteResult(), which may send the first key at
        // once.
        f.target.fetchDelay = std::chrono::milliseconds(fetchDelay);
        f.target.fetches = fetches;
        ContentViewModel& model = f.makeViewModel();

        model.pasteResult(false, f.items(items));
        f.readFiles();
        // Longer than the slowest row, whose last key goes at 2000 ms.
        f.pass(3s);

        QCOMPARE(f.pastedTexts(), pasted);
        QCOMPARE(f.pasteTimes(), times);
        for (const Paste& paste : std::as_const(f.target.pastes)) {
            if (!paste.png.isEmpty())
                QCOMPARE(paste.types, QStringList { "image/png" });
        }
        // Each write was our own: the watcher records none of them.
        QCOMPARE(f.clipboard().lastChangeCount(), Platform::pasteboard().changeCount());
        PasteFixture::verifyWorkingStateEmpty(model);
    }

    // The target must get the bytes of the file itself. A picture decoded and encoded again could
    // look the same and still fail this comparison.
    void aPastedImageIsItsFileByteForByte()
    {
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        const ClipboardItems list = f.items(QStringLiteral("img"));
        QFile file(list.front().image()->diskURL()->toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));

        model.pasteResult(false, list);
        // Before the pool has read the file there is nothing to put on the clipboard, so no paste
        // may have happened yet.
        QCOMPARE(f.target.pastes.size(), 0);
        f.readFiles();
        f.pass(10ms);

        QCOMPARE(f.target.pastes.size(), 1);
        QCOMPARE(f.target.pastes.front().png, file.readAll());
    }

    // The clicks on 2, 0 and 3 give "c", "a", "d". Those entries then move to the end of the
    // history in that same order, while "b", which was not pasted, stays in front.
    void selectedEntriesArePastedInClickOrderThenMoveToTheNewestEnd()
    {
        PasteFixture f;
        ContentViewModel& model = f.selectTexts({ "a", "b", "c", "d" }, { 2, 0, 3 });

        model.pasteResult(false);
        f.pass(1s);

        QCOMPARE(f.pastedTexts(), QString("c\na\nd"));
        QCOMPARE(f.historyTexts(), QStringList({ "b", "c", "a", "d" }));
        PasteFixture::verifyWorkingStateEmpty(model);
    }

    // The grab precedes the selected entries, and these follow in click order, "b" before "a". All
    // three are texts, so they form one paste joined by line breaks.
    void theGrabComesFirstThenTheSelection()
    {
        PasteFixture f;
        ContentViewModel& model = f.selectTexts({ "a", "b" }, { 1, 0 });
        model.setGrabbedText(QStringLiteral("grab"));

        model.pasteResult(false);
        f.pass(1s);

        QCOMPARE(f.pastedTexts(), QString("grab\nb\na"));
    }

    void thePlainTextFlagDropsRichText_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("asPlainText");
        QTest::addColumn<QStringList>("types");
        const QStringList plain { "text/plain" };
        // The input carries HTML only, yet text/rtf is expected too, so it has to be produced on
        // the way to the clipboard.
        const QStringList rich { "text/plain", "text/rtf", "text/html" };
        QTest::newRow("grabbed text") << false << false << rich;
        QTest::newRow("grabbed text, plain") << false << true << plain;
        QTest::newRow("selected entries") << true << false << rich;
        QTest::newRow("selected entries, plain") << true << true << plain;
    }
    void thePlainTextFlagDropsRichText()
    {
        QFETCH(bool, selected);
        QFETCH(bool, asPlainText);
        QFETCH(QStringList, types);
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        if (selected) {
            // The items are handed over directly, without a selection in the view model. Both are
            // texts and are joined, so there is one paste even with formatting.
            model.pasteResult(asPlainText, f.items(QStringLiteral("rich:one,rich:two")));
        } else {
            model.applyGrabbedText(QStringLiteral("one"), PasteFixture::richText(QStringLiteral("one")));
            model.pasteResult(asPlainText);
        }
        f.pass(1s);

        QCOMPARE(f.target.pastes.size(), 1);
        QCOMPARE(f.target.pastes.front().types, types);
        QCOMPARE(f.target.pastes.front().text, QString(selected ? "one\ntwo" : "one"));
    }

    // The original text is the last resort: no result, no grab, no selection and no items given.
    // It goes as plain text.
    void theOriginalTextWhenNothingElseIsThere()
    {
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        model.setOriginalText(QStringLiteral("original"));

        model.pasteResult(false);
        f.pass(1s);

        QCOMPARE(f.pastedTexts(), QString("original"));
        QCOMPARE(f.target.pastes.front().types, QStringList { "text/plain" });
        PasteFixture::verifyWorkingStateEmpty(model);
    }

    // An unchanged change count proves that nothing was written at all, not even the same contents
    // again.
    void nothingAtAllLeavesTheClipboardAlone()
    {
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        const qint64 count = Platform::pasteboard().changeCount();

        model.pasteResult(false);
        f.pass(1s);

        QCOMPARE(Platform::pasteboard().changeCount(), count);
        QCOMPARE(f.target.pastes.size(), 0);
    }

    // The sheet must not open inside pasteResult() itself, hence the check before settle(). Unlike
    // a completed paste, the refused one keeps the working state, so the user can paste again
    // after granting the permission.
    void withoutTrustThePermissionSheetComesOnTheNextTurn()
    {
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText(QStringLiteral("kept"), std::nullopt);
        f.setTrusted(false);

        model.pasteResult(false);
        QVERIFY(!model.showPermissionModal());
        f.settle();

        QVERIFY(model.showPermissionModal());
        f.pass(1s);
        QCOMPARE(f.target.prepared, 0);
        QCOMPARE(f.target.pastes.size(), 0);
        QCOMPARE(model.grabbedText(), QString("kept"));
        QCOMPARE(model.originalText(), QString("kept"));
    }

    // A paste resets the working state, so prompt and versions have to be in the caches before
    // that. The rows differ in whether an edited result exists.
    void theSelectionsPromptAndVersionsAreSavedBeforeTheReset_data()
    {
        QTest::addColumn<bool>("withResult");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("the result") << true << "v2 edited";
        QTest::newRow("the entry") << false << "a";
    }
    void theSelectionsPromptAndVersionsAreSavedBeforeTheReset()
    {
        QFETCH(bool, withResult);
        QFETCH(QString, pasted);
        PasteFixture f;
        ContentViewModel& model = f.selectTexts({ "a" }, { 0 });
        // Built from a fresh item with the same text: the caches find their entry by content, not
        // by the identity of the history item.
        const ClipboardSelectionKey key { { ClipboardItem(QStringLiteral("a")) } };
        model.setInputText(QStringLiteral("make it loud"));
        model.requests().setUpdatedTextHistory({ "v1", "v2" });
        // Index 1 makes "v2" the current version. An edited result replaces the version at this
        // index, so the saved list becomes "v1", "v2 edited"; without a result it stays "v1",
        // "v2".
        model.requests().setUpdatedTextHistoryIndex(1);
        if (withResult)
            model.requests().setUpdatedContent(QStringLiteral("v2 edited"));

        model.pasteResult(false);
        f.pass(1s);

        QCOMPARE(f.pastedTexts(), pasted);
        PasteFixture::verifyWorkingStateEmpty(model);
        QCOMPARE(model.requests().promptTextCache().value(key), QString("make it loud"));
        const QStringList versions { "v1", withResult ? "v2 edited" : "v2" };
        QCOMPARE(model.requests().updatedTextCache().value(key).history, versions);
        const PersistedSelectionContent* saved
            = model.requests().persistedSelectionCache().find(RequestRunner::persistedSelectionKey(key.items));
        // find() gives a pointer that is null when the key is missing, so this check has to come
        // before the pointer is used.
        QVERIFY(saved);
        QCOMPARE(saved->prompt, QString("make it loud"));
        QCOMPARE(saved->history, versions);
    }

    // Direct pasting needs a grab that is more than white space, a prompt that is blank, and no
    // result. Each false row breaks just one of these conditions.
    void directPaste_data()
    {
        QTest::addColumn<QString>("grab");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("direct");
        QTest::newRow("a grab") << "g" << "" << "" << true;
        QTest::newRow("a blank prompt") << "g" << " \n" << "" << true;
        QTest::newRow("a prompt") << "g" << "fix" << "" << false;
        QTest::newRow("a result") << "g" << "" << "r" << false;
        QTest::newRow("a blank grab") << " \n" << "" << "" << false;
    }
    void directPaste()
    {
        QFETCH(QString, grab);
        QFETCH(QString, prompt);
        QFETCH(QString, result);
        QFETCH(bool, direct);
        PasteFixture f;
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText(grab, std::nullopt);
        model.setInputText(prompt);
        model.requests().setUpdatedContent(result);

        QCOMPARE(model.canPasteSelectionDirectly(), direct);
    }

    // "louder" stands in the list twice and both go, while the others keep their order. It is also
    // removed from the stored prompts; otherwise it could be suggested again.
    void aRemovedSuggestionLeavesTheOthersInOrder()
    {
        PasteFixture f;
        f.prompts().add(QStringLiteral("shorter"));
        f.prompts().add(QStringLiteral("louder"));
        ContentViewModel& model = f.makeViewModel();
        model.setPromptSuggestions({ "louder", "shorter", "louder", "kinder" });

        model.removePromptSuggestion(QStringLiteral("louder"));

        QCOMPARE(model.promptSuggestions(), QStringList({ "shorter", "kinder" }));
        QCOMPARE(f.prompts().history(), QStringList { "shorter" });
    }
};

QTEST_MAIN(tst_PasteRoad)
#include "tst_PasteRoad.moc"
