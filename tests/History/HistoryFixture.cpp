/*
 * Sets up and takes down the world a clipboard manager runs in during a test. The constructor
 * installs in-memory services in Platform, empties the image cache, publishes the shared model
 * store and builds the manager last, on top of all that. The helpers then drive the manager
 * through the clock, the pasteboard and the store. The destructor goes the other way: it ends the
 * manager, lets background work drain, and then withdraws the pasteboard and the shared store.
 */
#include "HistoryFixture.h"

#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Model/FocusManager.h"
#include "InMemoryImageClassifier.h"
#include "InMemoryTextRecognizer.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThreadPool>

// Built on the first call and kept until the program exits, so successive fixtures share the same
// folders.
TemporaryXdg& programXdg()
{
    static TemporaryXdg xdg;
    return xdg;
}

HistoryFixture::HistoryFixture(bool withStore)
{
    // Called for its effect: the folders must exist before anything below asks for the image cache
    // directory.
    programXdg();
    auto pasteboard = std::make_unique<InMemoryPasteboard>();
    // Platform takes ownership in the next step, so the plain pointer for the accessor is taken
    // before the move. It is good only while this service stays installed; the clock, recognizer
    // and classifier follow the same pattern.
    m_pasteboard = pasteboard.get();
    Platform::setPasteboard(std::move(pasteboard));
    auto clock = std::make_unique<ManualClock>();
    m_clock = clock.get();
    Platform::setClock(std::move(clock));
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    auto recognizer = std::make_unique<InMemoryTextRecognizer>();
    m_textRecognizer = recognizer.get();
    Platform::setTextRecognizer(std::move(recognizer));
    auto classifier = std::make_unique<InMemoryImageClassifier>();
    m_imageClassifier = classifier.get();
    Platform::setImageClassifier(std::move(classifier));
    FocusManager::setShared(nullptr);
    for (const QString& file : imageCacheFiles())
        QFile::remove(QDir(ClipboardImage::imageCacheDirectory().toLocalFile()).filePath(file));
    // Without a store the container stays null, and both the shared store and the manager are
    // built on that null.
    if (withStore)
        m_container = ModelContainer::openInMemory(AppModelStore::schema());
    // The image analysis writes its results back through the shared store.
    AppModelStore::setShared(std::make_unique<AppModelStore>(
        m_container, withStore ? ModelStoreLoader::Outcome::InMemory : ModelStoreLoader::Outcome::Unavailable));
    m_manager = std::make_unique<ClipboardManager>(m_container, false);
}

HistoryFixture::~HistoryFixture()
{
    m_manager->finishPendingCaptures(); // and its mark, which the next test would find
    m_manager.reset();
    // Background renditions and analyses hand their results (and their last references) back
    // to the main thread.
    for (int round = 0; round < 3; ++round) {
        Platform::utilityPool().waitForDone();
        QCoreApplication::processEvents();
    }
    Platform::setPasteboard(nullptr);
    AppModelStore::setShared(nullptr);
}

void HistoryFixture::restart(bool sweepOrphanedImages)
{
    // The old manager is destroyed before the new one is built. The assignment alone would
    // construct the new one first, and two managers would briefly share the container.
    m_manager.reset();
    m_manager = std::make_unique<ClipboardManager>(m_container, sweepOrphanedImages);
}

void HistoryFixture::setLimit(qint64 limit) { AppSettingsStore::shared().setMaxClipboardHistory(limit); }

void HistoryFixture::setRichTextSupport(bool enabled) { AppSettingsStore::shared().setRichTextSupportEnabled(enabled); }

void HistoryFixture::addTexts(const QStringList& texts)
{
    for (const QString& text : texts) {
        // The clock moves before each entry, so the dates differ and rise in the order of the
        // list.
        m_clock->advance(std::chrono::seconds(1));
        m_manager->addOrBump(ClipboardItem(text), std::nullopt, false, false);
    }
}

void HistoryFixture::pinInStore(int index)
{
    // Needs a store and an index that has a record. The change is saved through a separate
    // context, so the manager's own lists are out of date until loadHistory() reads them again.
    ModelContext context(m_container);
    auto record = context.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(
        &ClipboardItemModel::id, m_manager->modelIDs()[std::size_t(index)]));
    record->isPinned = true;
    context.save();
    m_manager->loadHistory();
}

QStringList HistoryFixture::texts() const
{
    QStringList result;
    for (const ClipboardItem& item : m_manager->history())
        result << (item.isText() ? item.text() : QStringLiteral("<image>"));
    return result;
}

void HistoryFixture::copyText(const QString& text, const QString& htmlTwin)
{
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    // Both flavours go into one item and one write, so the text and its HTML arrive as a single
    // copy.
    if (!htmlTwin.isEmpty())
        item.setString(PasteboardType::html, htmlTwin);
    m_pasteboard->writeItem(item);
}

QStringList HistoryFixture::imageCacheFiles() const
{
    return QDir(ClipboardImage::imageCacheDirectory().toLocalFile()).entryList(QDir::Files);
}

void HistoryFixture::addStoreColumn()
{
    QTest::addColumn<bool>("withStore");
    QTest::newRow("store") << true;
    QTest::newRow("memory") << false;
}

QImage HistoryFixture::sampleImage(const QColor& color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}
