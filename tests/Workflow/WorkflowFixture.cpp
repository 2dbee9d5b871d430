#include "WorkflowFixture.h"

#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/FocusManager.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "Store/ModelContainer.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"

#include <QTest>
#include <QThreadPool>

WorkflowFixture::WorkflowFixture()
{
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    auto clock = std::make_unique<ManualClock>();
    m_clock = clock.get();
    Platform::setClock(std::move(clock));
    auto scheduler = std::make_unique<ManualScheduler>();
    m_scheduler = scheduler.get();
    Platform::setMainScheduler(std::move(scheduler));
    auto accessibility = std::make_unique<InMemoryAccessibility>();
    m_accessibility = accessibility.get();
    Platform::setAccessibility(std::move(accessibility));
    FocusManager::setShared(nullptr);
    AppModelStore::setShared(std::make_unique<AppModelStore>(nullptr, ModelStoreLoader::Outcome::Unavailable));
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
    PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));
    setOnboardingCompleted(true);
    setTrusted(true);
}

WorkflowFixture::~WorkflowFixture()
{
    m_viewModel.reset();
    // Background image work posts its results to the scheduler: it must not outlive it.
    Platform::utilityPool().waitForDone();
    ClipboardManager::setShared(nullptr);
    PromptHistoryManager::setShared(nullptr);
    AppModelStore::setShared(nullptr);
    Platform::setMainScheduler(nullptr);
    Platform::setPasteboard(nullptr);
}

std::shared_ptr<ModelContainer> WorkflowFixture::useStore()
{
    auto container = ModelContainer::openInMemory(AppModelStore::schema());
    AppModelStore::setShared(std::make_unique<AppModelStore>(container, ModelStoreLoader::Outcome::InMemory));
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(container, false));
    return container;
}

void WorkflowFixture::setOnboardingCompleted(bool completed)
{
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(completed);
}

void WorkflowFixture::setHistoryLimit(qint64 limit) { AppSettingsStore::shared().setMaxClipboardHistory(limit); }

void WorkflowFixture::addTexts(const QStringList& texts)
{
    for (const QString& text : texts) {
        m_clock->advance(std::chrono::seconds(1));
        clipboard().addOrBump(ClipboardItem(text), std::nullopt, false, false);
    }
}

void WorkflowFixture::addNumberedTexts(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("t%1").arg(i);
    addTexts(texts);
}

QStringList WorkflowFixture::historyTexts() const
{
    QStringList texts;
    for (const ClipboardItem& item : ClipboardManager::shared().history())
        texts << item.text();
    return texts;
}

ContentViewModel& WorkflowFixture::makeViewModel()
{
    m_viewModel = std::make_unique<ContentViewModel>();
    return *m_viewModel;
}

void WorkflowFixture::destroyViewModel() { m_viewModel.reset(); }

bool WorkflowFixture::awaitSearchIndex()
{
    m_scheduler->advance(HistorySearch::indexPreparationDelay);
    const ClipboardHistorySearchController& search = m_viewModel->historySearch().filter();
    return QTest::qWaitFor([&] { return !search.isContentDirty() && !search.isMetadataDirty(); });
}
