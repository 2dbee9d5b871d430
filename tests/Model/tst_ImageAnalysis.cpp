/*
 * Checks how a copied image gets its recognized text and labels, from the pure rules for lines and
 * classifications up to the stored record. Scheduled analyses run in the utility pool and hand
 * their result to the main scheduler, where the image and its record are updated and the change is
 * announced. A manual scheduler stands in for the main thread, so a test can stop between the two
 * halves and change the store there. The engines, scheduler and store are shared through Platform
 * and AppModelStore, and init() and cleanup() renew them around each test.
 */
#include "Model/VisionMetadataChanges.h"
#include "Model/AppModelStore.h"
#include "StoreFaults.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"
#include "Model/ImageAnalysis.h"
#include "InMemoryImageClassifier.h"
#include "InMemoryTextRecognizer.h"
#include "ManualScheduler.h"
#include "Platform/NullImageClassifier.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"
#include "Platform/ocr/TesseractTextRecognizer.h"

#include "TemporaryXdg.h"
#include "TextImages.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <future>
#include <limits>

using Classifications = std::vector<ImageClassification>;
// Lets addColumn and QFETCH carry the vector through Qt's meta-type system. The macro has to stand
// at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Classifications)

namespace {

// Gives each identifier the same confidence, by default 0.9 and so well above the 0.2 limit. What
// becomes of a label then depends on its text and position alone.
Classifications passing(const QStringList& identifiers, float confidence = 0.9f)
{
    Classifications result;
    for (const QString& identifier : identifiers)
        result.push_back({ identifier, confidence });
    return result;
}

// Counts from 1, so numbered("label", 12) runs from label1 to label12; a count of 0 gives an empty
// list.
QStringList numbered(const QString& prefix, int count)
{
    QStringList result;
    for (int i = 1; i <= count; ++i)
        result << prefix + QString::number(i);
    return result;
}

// Remembers the thread it ran on.
class ThreadRecordingRecognizer : public InMemoryTextRecognizer {
public:
    QStringList recognizeLines(QImage image) const override
    {
        // The thread is noted before the lines are returned, so it is known even when the base
        // class reports a failure.
        thread = QThread::currentThread();
        return InMemoryTextRecognizer::recognizeLines(std::move(image));
    }
    // Written in a pool thread and read by the test's thread, hence atomic; mutable because
    // recognizeLines() is const.
    mutable std::atomic<QThread*> thread = nullptr;
};

// The announcements of stored vision metadata, with what the image held while each was delivered.
struct PostedAnalyses {
    // The sender is shared by the whole program and outlives each test, so the connection is tied
    // to the context object and ends with it. The lambda keeps a pointer to this object, which
    // therefore must not be copied or moved while connected, nor an analysis announced after it is
    // gone.
    explicit PostedAnalyses(QObject* context)
    {
        QObject::connect(&VisionMetadataChanges::shared(), &VisionMetadataChanges::changed, context,
                         [this](const std::shared_ptr<ClipboardImage>& image) {
                             // Text and labels are copied at the moment of delivery. Read later
                             // from the image, they would look right even if the announcement had
                             // come before the update.
                             posts.push_back({ image, image->recognizedText(), image->detectedLabels() });
                         });
    }
    struct Post {
        std::shared_ptr<ClipboardImage> image;
        QString textSeen;
        QStringList labelsSeen;
    };
    std::vector<Post> posts;
};

} // namespace

class tst_ImageAnalysis : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    // One directory serves all the tests of the class, so a file written by one test is still
    // there for the next.
    QTemporaryDir m_dir;
    // This pointer and the two below do not own their objects: Platform does, and init() sets them
    // anew for each test. After cleanup() has replaced the scheduler, m_main must not be used
    // until then.
    ThreadRecordingRecognizer* m_recognizer = nullptr;
    InMemoryImageClassifier* m_classifier = nullptr;
    ManualScheduler* m_main = nullptr;
    std::unique_ptr<ModelContext> m_history;

    std::shared_ptr<ModelContainer> container() const { return AppModelStore::shared().container(); }

    // The entry's record as the history saves it at capture: not analysed yet.
    std::shared_ptr<ClipboardItemModel> savedRecord(const ClipboardImage& image)
    {
        // The image must have a file, since its diskURL() is dereferenced here. Text and labels
        // are set to empty values, not left unset, which is what the failure tests expect to find
        // again. The save matters: an analysis writes through a context of its own and could not
        // find a record that was only inserted.
        auto record = std::make_shared<ClipboardItemModel>();
        record->id = QUuid::createUuid();
        record->date = Platform::clock().now();
        record->type = QStringLiteral("image");
        record->imageDiskPath = image.diskURL()->toLocalFile();
        record->imageSHA256 = image.sha256();
        record->imageRecognizedText = QString();
        record->imageDetectedLabels = QStringList();
        m_history->insert(record);
        m_history->save();
        return record;
    }

    // The record as the store holds it now, read through a fresh context.
    std::shared_ptr<ClipboardItemModel> storedRecord(const QUuid& id) const
    {
        // The history's own context could answer with changes it has not saved yet; a new one
        // shows only what has reached the store.
        ModelContext reader(container());
        return reader.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, id));
    }

    // Makes an image that already has its file, so its analysis need not wait for renditions as a
    // fresh capture's does. With the default arguments it counts as not analysed. The random file
    // name keeps images in the shared directory apart.
    std::shared_ptr<ClipboardImage> storedImage(const QString& text = {}, const QStringList& labels = {})
    {
        const QString path = writePng(TextImages::render({ QStringLiteral("x") }, 20), QUuid::createUuid().toString() + ".png");
        return ClipboardImage::create(QUrl::fromLocalFile(path), QString(), text, labels, std::nullopt);
    }

    // Lets the background analyses end, then runs what they handed to the main thread.
    void finishAnalyses()
    {
        // The order matters: an analysis queues its result for the main thread when it ends, so
        // running the queue first would find nothing. One call covers one round only; work that
        // the main thread starts in the pool needs a second call.
        Platform::utilityPool().waitForDone();
        m_main->runPending();
    }

    QString writePng(const QImage& image, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

private Q_SLOTS:
    void init()
    {
        auto recognizer = std::make_unique<ThreadRecordingRecognizer>();
        m_recognizer = recognizer.get();
        Platform::setTextRecognizer(std::move(recognizer));
        auto classifier = std::make_unique<InMemoryImageClassifier>();
        m_classifier = classifier.get();
        Platform::setImageClassifier(std::move(classifier));
        auto main = std::make_unique<ManualScheduler>();
        m_main = main.get();
        Platform::setMainScheduler(std::move(main));
        // The store has to be in place first, because the history context is opened on whatever
        // container() returns at that moment.
        AppModelStore::setShared(AppModelStore::inMemory());
        m_history = std::make_unique<ModelContext>(container());
    }

    void cleanup()
    {
        // No analysis may still be running when the scheduler it reports to is replaced. The
        // history context goes before the store it was opened on.
        Platform::utilityPool().waitForDone();
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
        m_history.reset();
        AppModelStore::setShared(nullptr);
    }

    void textFromLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("trimmed and joined in order")
            << QStringList { QStringLiteral("  Second place\n"), QStringLiteral("\tFirst place ") }
            << QStringLiteral("Second place\nFirst place");
        // Each line is trimmed before the test for blankness, and the trimming covers the no-break
        // space and U+2028 as well: of four lines, the newline-only and the empty one vanish and
        // two remain.
        QTest::newRow("blank lines dropped")
            << QStringList { QStringLiteral(" \n"), QStringLiteral("One"), QString(), QStringLiteral("\u00a0Two\u2028") }
            << QStringLiteral("One\nTwo");
        QTest::newRow("inner spacing kept") << QStringList { QStringLiteral("a  b") } << QStringLiteral("a  b");
    }

    void textFromLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QCOMPARE(ImageAnalysis::textFromLines(lines), text);
    }

    void labelsFromClassifications_data()
    {
        QTest::addColumn<Classifications>("classifications");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << Classifications() << QStringList();
        // The limit itself is included.
        QTest::newRow("exactly 0.2 passes, 0.19 does not")
            << Classifications { { QStringLiteral("sky"), 0.2f }, { QStringLiteral("tree"), 0.19f } }
            << QStringList { QStringLiteral("sky") };
        // Each comparison with NaN is false, so the rule has to be put as keeping what is at least
        // 0.2. Put as dropping what is below 0.2, it would let NaN through.
        QTest::newRow("not a number is dropped")
            << Classifications { { QStringLiteral("nan"), std::numeric_limits<float>::quiet_NaN() },
                                 { QStringLiteral("cloud"), 1.0f } }
            << QStringList { QStringLiteral("cloud") };
        QTest::newRow("fourteen passing give twelve")
            << passing(numbered(QStringLiteral("label"), 14)) << numbered(QStringLiteral("label"), 12);
        // The faint label comes first and twelve good ones follow. Were the first twelve taken
        // before the confidence is checked, label12 would be lost.
        QTest::newRow("low ones do not use up the twelve")
            << [] {
                   Classifications c { { QStringLiteral("faint"), 0.1f } };
                   const Classifications rest = passing(numbered(QStringLiteral("label"), 12));
                   c.insert(c.end(), rest.begin(), rest.end());
                   return c;
               }()
            << numbered(QStringLiteral("label"), 12);
        // Empty parts before the label are skipped but a blank one is not: ",, desk" gives desk,
        // while the first part of ", , lamp" that is not empty is a single space, which trims to
        // nothing, so the whole entry is dropped.
        QTest::newRow("text before the first comma, trimmed")
            << passing({ QStringLiteral(" tabby , tabby cat"), QStringLiteral(",, desk"), QStringLiteral(", , lamp") })
            << QStringList { QStringLiteral("tabby"), QStringLiteral("desk") };
        QTest::newRow("blank identifiers dropped")
            << passing({ QString(), QStringLiteral(","), QStringLiteral(" \n"), QStringLiteral("dog") })
            << QStringList { QStringLiteral("dog") };
        // The comparison is made on the shortened label: "CAT, feline" becomes CAT and then counts
        // as a repeat of Cat.
        QTest::newRow("case-insensitive repeats keep the first spelling")
            << passing({ QStringLiteral("Cat"), QStringLiteral("cat"), QStringLiteral("CAT, feline"), QStringLiteral("Dog") })
            << QStringList { QStringLiteral("Cat"), QStringLiteral("Dog") };
        // Fourteen entries pass and the first twelve are a, A and label1 to label10. Dropping A
        // then leaves eleven labels; the gap is not filled with label11.
        QTest::newRow("twelve counted before repeats are dropped")
            << passing(QStringList { QStringLiteral("a"), QStringLiteral("A") } + numbered(QStringLiteral("label"), 12))
            << QStringList { QStringLiteral("a") } + numbered(QStringLiteral("label"), 10);
    }

    void labelsFromClassifications()
    {
        QFETCH(Classifications, classifications);
        QFETCH(QStringList, labels);
        QCOMPARE(ImageAnalysis::labelsFromClassifications(classifications), labels);
    }

    // Calls the analysis directly, with the engines as arguments, so neither the pool nor the
    // store takes part. The text and label rules are applied to what the engines return: the blank
    // line goes and "document, paper" is cut to document.
    void analysesTheFileWithBothEngines()
    {
        InMemoryTextRecognizer recognizer;
        recognizer.setLines({ QStringLiteral("Hello \n"), QStringLiteral(" "), QStringLiteral("World") });
        InMemoryImageClassifier classifier;
        classifier.setClassifications({ { QStringLiteral("document, paper"), 0.8f } });
        const QString path = writePng(TextImages::render({ QStringLiteral("x") }, 20), QStringLiteral("a.png"));

        const ImageAnalysis analysis = analyzeImageFile(path, recognizer, classifier);
        QCOMPARE(analysis.text, QStringLiteral("Hello\nWorld"));
        QCOMPARE(analysis.labels, QStringList { QStringLiteral("document") });
        QVERIFY(!analysis.isEmpty());
    }

    // A failure of either engine discards the other's result too. Both have something to report in
    // the last two rows, yet the analysis has to equal a default one, so a half-finished result
    // cannot pass for a complete one.
    void failuresGiveTheEmptyAnalysis_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("recognizerFails");
        QTest::addColumn<bool>("classifierFails");
        QTest::newRow("missing file") << QStringLiteral("missing.png") << false << false;
        QTest::newRow("not an image") << QStringLiteral("garbage.png") << false << false;
        QTest::newRow("recognition fails") << QStringLiteral("a.png") << true << false;
        QTest::newRow("classification fails") << QStringLiteral("a.png") << false << true;
    }

    void failuresGiveTheEmptyAnalysis()
    {
        QFETCH(QString, file);
        QFETCH(bool, recognizerFails);
        QFETCH(bool, classifierFails);
        writePng(TextImages::render({ QStringLiteral("x") }, 20), QStringLiteral("a.png"));
        QFile garbage(m_dir.filePath(QStringLiteral("garbage.png")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The bytes begin as a PNG signature does but no image follows, so a look at the start of
        // the file is not enough to tell that it cannot be decoded.
        garbage.write("\x89PNG not really");
        // Closing writes out the buffered bytes before the analysis opens the same file by its
        // path.
        garbage.close();
        InMemoryTextRecognizer recognizer;
        recognizer.setLines({ QStringLiteral("text") });
        recognizer.setFailing(recognizerFails);
        InMemoryImageClassifier classifier;
        classifier.setClassifications({ { QStringLiteral("label"), 0.9f } });
        classifier.setFailing(classifierFails);

        QCOMPARE(analyzeImageFile(m_dir.filePath(file), recognizer, classifier), ImageAnalysis());
    }

    // Follows one image through the whole path: recognized in a pool thread, then updated, stored
    // and announced from the main scheduler.
    void newImageIsAnalysedInTheBackgroundAndAnnounced()
    {
        m_recognizer->setLines({ QStringLiteral(" Total: 42 "), QStringLiteral("Paid") });
        m_classifier->setClassifications({ { QStringLiteral("receipt, bill"), 0.7f } });
        const auto image = storedImage();
        const auto record = savedRecord(*image);
        QObject context;
        PostedAnalyses posted(&context);

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), record->id);
        // Holds however fast the pool is, because a result reaches the image only when the manual
        // scheduler is run.
        QVERIFY(image->recognizedText().isEmpty());
        finishAnalyses();

        QVERIFY(m_recognizer->thread != nullptr);
        QVERIFY(m_recognizer->thread != QCoreApplication::instance()->thread());
        QCOMPARE(image->recognizedText(), QStringLiteral("Total: 42\nPaid"));
        QCOMPARE(image->detectedLabels(), QStringList { QStringLiteral("receipt") });
        // Text and labels are joined by a newline, the text first, so a search can match either.
        QCOMPARE(image->searchableText(), QStringLiteral("Total: 42\nPaid\nreceipt"));
        QCOMPARE(posted.posts.size(), size_t(1));
        QCOMPARE(posted.posts[0].image, image);
        // The image already held its new values when the announcement arrived, so a listener can
        // read them from it at once.
        QCOMPARE(posted.posts[0].textSeen, image->recognizedText());
        QCOMPARE(posted.posts[0].labelsSeen, image->detectedLabels());
        const auto stored = storedRecord(record->id);
        QCOMPARE(stored->imageRecognizedText, std::optional(image->recognizedText()));
        QCOMPARE(stored->imageDetectedLabels, std::optional(image->detectedLabels()));
    }

    // A fresh capture is analysed once its first renditions are made from the decoded capture, so
    // that a large image is not held twice at once.
    void aFreshCaptureIsAnalysedAfterItsFirstRenditions()
    {
        m_recognizer->setLines({ QStringLiteral("Total 12") });
        const auto image = ClipboardImage::create(TextImages::render({ QStringLiteral("x") }, 20));
        const auto record = savedRecord(*image);
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), record->id);
        Platform::utilityPool().waitForDone();
        // The pool is idle and the recognizer has still not been called: the analysis waits for
        // the renditions, which the main thread has yet to take over. The rounds below deliver
        // them and then the analysis.
        QCOMPARE(m_recognizer->callCount(), 0);
        finishAnalyses();
        QVERIFY(image->state().thumbnail());
        finishAnalyses();
        QCOMPARE(m_recognizer->callCount(), 1);
        QCOMPARE(image->recognizedText(), QStringLiteral("Total 12"));
        QCOMPARE(storedRecord(record->id)->imageRecognizedText, QStringLiteral("Total 12"));
    }

    // The classifier's weights and the text engine serve a burst of images: they go when the last
    // pending analysis ends, and an analysis whose image went before it ran does not hold them.
    void modelsUnloadWhenNoAnalysisIsPending()
    {
        // The fresh capture is scheduled first but has to wait for its renditions, so it is still
        // pending when the stored image's analysis has run. That accounts for one recognition and
        // no unloading after the first wait.
        const auto waiting = ClipboardImage::create(TextImages::render({ QStringLiteral("x") }, 20));
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(waiting), savedRecord(*waiting)->id);
        const auto stored = storedImage();
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(stored), savedRecord(*stored)->id);
        Platform::utilityPool().waitForDone();
        QCOMPARE(m_recognizer->callCount(), 1);
        QCOMPARE(m_classifier->unloadCount(), 0);
        QCOMPARE(m_recognizer->unloadCount(), 0);
        finishAnalyses();
        finishAnalyses();
        // Both images are read by now, but each engine was unloaded once: the stored image's end
        // did not count as the last while the capture was pending.
        QCOMPARE(m_recognizer->callCount(), 2);
        QCOMPARE(m_classifier->unloadCount(), 1);
        QCOMPARE(m_recognizer->unloadCount(), 1);

        auto dropped = ClipboardImage::create(TextImages::render({ QStringLiteral("y") }, 20));
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(dropped), savedRecord(*dropped)->id);
        // Lets go of the test's reference to the image before its analysis can start; the
        // temporary ClipboardItem above is gone already.
        dropped.reset();
        finishAnalyses();
        const auto next = storedImage();
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(next), savedRecord(*next)->id);
        finishAnalyses();
        // The dropped image adds no recognition, only the next one does. The unload count rising
        // to 2 shows that the dropped image no longer counts as pending; otherwise the engines
        // would have stayed loaded.
        QCOMPARE(m_recognizer->callCount(), 3);
        QCOMPARE(m_classifier->unloadCount(), 2);
        QCOMPARE(m_recognizer->unloadCount(), 2);
    }

    void writeBackUsesItsOwnContext()
    {
        m_recognizer->setLines({ QStringLiteral("Read") });
        const auto image = storedImage();
        const auto record = savedRecord(*image);
        // An unsaved change of the history must stay the history's to save.
        record->noteText = QStringLiteral("unsaved note");

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), record->id);
        finishAnalyses();
        // Had the analysis been written through the history's context, its save would have taken
        // the unsaved note along.
        QCOMPARE(storedRecord(record->id)->noteText, std::nullopt);
        QCOMPARE(storedRecord(record->id)->imageRecognizedText, std::optional(QStringLiteral("Read")));

        // Nor does the history's later save undo the analysis.
        m_history->save();
        QCOMPARE(storedRecord(record->id)->noteText, std::optional(QStringLiteral("unsaved note")));
        QCOMPARE(storedRecord(record->id)->imageRecognizedText, std::optional(QStringLiteral("Read")));
    }

    void recordTroubleStillUpdatesTheImage_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("entry deleted meanwhile") << QStringLiteral("deleted");
        QTest::newRow("fetch fails") << QStringLiteral("fetch");
        QTest::newRow("save fails") << QStringLiteral("save");
    }

    void recordTroubleStillUpdatesTheImage()
    {
        QFETCH(QString, trouble);
        m_recognizer->setLines({ QStringLiteral("Read") });
        const auto image = storedImage();
        const auto record = savedRecord(*image);
        QObject context;
        PostedAnalyses posted(&context);

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), record->id);
        // Waits for the pool only and does not use finishAnalyses(): the trouble has to strike
        // after the image was read and before the result is written, and that write happens in
        // runPending() below.
        Platform::utilityPool().waitForDone();
        if (trouble == QLatin1String("deleted")) {
            m_history->remove(record);
            m_history->save();
        } else if (trouble == QLatin1String("fetch")) {
            // Set just before the write-back, so that its fetch is the one to fail. The fault must
            // be used up by then, as storedRecord() below fetches again and needs an answer.
            StoreFaults::failNextFetches(*container());
        } else {
            StoreFaults::failNextSaves(*container());
        }
        m_main->runPending();

        // The image and its listeners get the result whatever becomes of the record, so the text
        // can be searched even though it was not kept.
        QCOMPARE(image->recognizedText(), QStringLiteral("Read"));
        QCOMPARE(posted.posts.size(), size_t(1));
        const auto stored = storedRecord(record->id);
        if (trouble == QLatin1String("deleted")) {
            QVERIFY(!stored);
        } else {
            // The record keeps the empty values it was saved with; a failed write leaves no half
            // of the result behind.
            QCOMPARE(stored->imageRecognizedText, std::optional(QString()));
            QCOMPARE(stored->imageDetectedLabels, std::optional(QStringList()));
        }
    }

    // A store without a container is treated differently from a failed fetch or save: here the
    // image stays without its text and nobody is told.
    void withoutAStoreNothingIsStoredOrAnnounced()
    {
        m_recognizer->setLines({ QStringLiteral("Read") });
        const auto image = storedImage();
        AppModelStore::setShared(std::make_unique<AppModelStore>(nullptr, ModelStoreLoader::Outcome::Unavailable));
        QObject context;
        PostedAnalyses posted(&context);

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), QUuid::createUuid());
        finishAnalyses();
        QVERIFY(image->recognizedText().isEmpty());
        QCOMPARE(posted.posts.size(), size_t(0));
    }

    void textAloneOrLabelsAloneCountAsAnalysed_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Classifications>("classifications");
        QTest::newRow("text, no labels (the Linux classifier)") << QStringList { QStringLiteral("Hello") } << Classifications();
        QTest::newRow("labels, no text (a photograph)") << QStringList() << passing({ QStringLiteral("beach") });
    }

    void textAloneOrLabelsAloneCountAsAnalysed()
    {
        QFETCH(QStringList, lines);
        QFETCH(Classifications, classifications);
        m_recognizer->setLines(lines);
        m_classifier->setClassifications(classifications);
        const auto image = storedImage();
        QObject context;
        PostedAnalyses posted(&context);

        // No record has this random id, which is the same case as a deleted entry: the image is
        // updated and announced all the same.
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), QUuid::createUuid());
        finishAnalyses();
        QCOMPARE(posted.posts.size(), size_t(1));
        QVERIFY(!image->searchableText().isEmpty());

        // The second request must do nothing, so the call count stays at 1. Were both text and
        // labels required, the images in these rows would be read again at each request.
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), QUuid::createUuid());
        finishAnalyses();
        QCOMPARE(m_recognizer->callCount(), 1);
    }

    void imagesThatAreNotAnalysed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("hasFile");
        QTest::newRow("no file") << QString() << QStringList() << false;
        QTest::newRow("has text already") << QStringLiteral("read before") << QStringList() << true;
        QTest::newRow("has labels already") << QString() << QStringList { QStringLiteral("dog") } << true;
    }

    void imagesThatAreNotAnalysed()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, labels);
        QFETCH(bool, hasFile);
        m_recognizer->setLines({ QStringLiteral("new text") });
        // A capture whose PNG cannot be made has no file.
        const auto image = hasFile ? storedImage(text, labels) : ClipboardImage::create(QImage());
        // Confirms the setup, that a null QImage really gives an image without a file, before the
        // results below are put down to that.
        QVERIFY(image->diskURL().has_value() == hasFile);
        QObject context;
        PostedAnalyses posted(&context);

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), QUuid::createUuid());
        finishAnalyses();
        QCOMPARE(m_recognizer->callCount(), 0);
        QCOMPARE(posted.posts.size(), size_t(0));
        QCOMPARE(image->recognizedText(), text);
        QCOMPARE(image->detectedLabels(), labels);
    }

    // An entry that holds text has no image to analyse, so callers may pass any entry without
    // checking its kind first.
    void textEntriesAreIgnored()
    {
        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(QStringLiteral("plain text")), QUuid::createUuid());
        finishAnalyses();
        QCOMPARE(m_recognizer->callCount(), 0);
    }

    void emptyOrFailedAnalysisLeavesTheImageNotAnalysed_data()
    {
        QTest::addColumn<bool>("recognizerFails");
        QTest::newRow("nothing found") << false;
        QTest::newRow("recognition fails") << true;
    }

    void emptyOrFailedAnalysisLeavesTheImageNotAnalysed()
    {
        QFETCH(bool, recognizerFails);
        // In the first row the line is blank and the label's 0.1 is under the limit, so both
        // engines succeed and nothing is left. In the second there is text, but the failure
        // discards it.
        m_recognizer->setLines(recognizerFails ? QStringList { QStringLiteral("lost") } : QStringList { QStringLiteral("  ") });
        m_recognizer->setFailing(recognizerFails);
        m_classifier->setClassifications({ { QStringLiteral("faint"), 0.1f } });
        const auto image = storedImage();
        const auto record = savedRecord(*image);
        QObject context;
        PostedAnalyses posted(&context);

        ClipboardImage::scheduleAnalysisIfNeeded(ClipboardItem(image), record->id);
        Platform::utilityPool().waitForDone();
        // What the analysis hands back writes nothing (it only lets memory go).
        m_main->runPending();
        QCOMPARE(*storedRecord(record->id), *record);
        // Shows that the image was tried and gave nothing, not that it was skipped. With text and
        // labels still empty it is in the state that a later request takes as not analysed.
        QCOMPARE(m_recognizer->callCount(), 1);
        QCOMPARE(posted.posts.size(), size_t(0));
        QVERIFY(image->recognizedText().isEmpty());
        QVERIFY(image->detectedLabels().isEmpty());
    }

    void readsTextWithoutLabelsOnLinux()
    {
        const QStringList lines { QStringLiteral("Quarterly report draft"), QStringLiteral("Meeting notes") };
        const QString path = writePng(TextImages::render(lines, 28, Qt::transparent), QStringLiteral("text.png"));
        const TesseractTextRecognizer recognizer;
        const NullImageClassifier classifier;
        const ImageAnalysis analysis
            = std::async(std::launch::async, [&] { return analyzeImageFile(path, recognizer, classifier); }).get();
        // Both sides are lowered, so a letter read in the wrong case does not fail the test, while
        // a wrong letter, line order or line break does.
        QCOMPARE(analysis.text.toLower(), lines.join(QLatin1Char('\n')).toLower());
        QCOMPARE(analysis.labels, QStringList());
    }
};

// The tests render text into images, and Qt needs a GUI application object for fonts, so the main
// without a GUI would not do.
QTEST_MAIN(tst_ImageAnalysis)
#include "tst_ImageAnalysis.moc"
