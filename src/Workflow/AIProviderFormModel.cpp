#include "AIProviderFormModel.h"

#include "BaseURLSafety.h"
#include "LocalModelDownloadText.h"

#include "AI/ProviderServices.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <filesystem>

using Vendor = AppSettings::CustomProvider;

namespace {

QString defaultEndpoint() { return QString::fromLatin1(AppSettingsStore::defaultOpenAICompatibleBaseURL); }

Vendor storedVendor()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    if (const auto vendor = AppSettings::customProvider(store.customProviderRaw()))
        return *vendor;
    store.setCustomProviderRaw(AppSettings::rawValue(Vendor::openAI));
    return Vendor::openAI;
}

// The system's words for why a folder could not be removed, with the folder named.
QString deletionFailure(const LocalAIService::DownloadedModel& model, const std::filesystem::filesystem_error& error)
{
    return QStringLiteral("Quorvel could not delete the folder \u201C%1\u201D: %2.")
        .arg(model.directoryURL.toLocalFile(), QString::fromStdString(error.code().message()));
}

} // namespace

AIProviderFormModel::AIProviderFormModel(DeleteModel deleteModel, ResumeDownload resumeDownload, QObject* parent)
    : QObject(parent)
    , m_deleteModel(deleteModel ? std::move(deleteModel) : DeleteModel(&LocalAIService::deleteModel))
    , m_resumeDownload(std::move(resumeDownload))
    , m_provider(AppSettings::currentAIProvider())
    , m_vendor(storedVendor())
{
}

void AIProviderFormModel::load()
{
    m_provider = AppSettings::currentAIProvider();
    m_vendor = storedVendor();
    m_baseURLInput = AppSettings::currentOpenAICompatibleBaseURL();
    m_showAllModels = false;
    for (const Vendor vendor : AppSettings::allCustomProviders())
        state(vendor).modelId = storedModelId(vendor);
    m_localTextModelId = AppSettings::currentLocalTextModelId();
    m_localImageModelId = AppSettings::currentLocalImageModelId();
    AppSettingsStore& store = AppSettingsStore::shared();
    if (!AppSettings::allowedUnloadMinutes().contains(store.localModelUnloadAfterMinutes()))
        store.setLocalModelUnloadAfterMinutes(15);
    m_unloadAfterMinutes = store.localModelUnloadAfterMinutes();
    m_downloadedModels = LocalAIService::installedModels();
    Q_EMIT changed();
}

QCoro::Task<> AIProviderFormModel::readKeys()
{
    QPointer self(this);
    for (const Vendor vendor : AppSettings::allCustomProviders()) {
        const APIKeyReadResult result = co_await readAPIKeyReporting(vendor);
        if (!self)
            co_return;
        state(vendor).keyInput = result.key.value_or(QString());
        state(vendor).keyFailure = result.failure;
    }
    Q_EMIT changed();
}

void AIProviderFormModel::loadModelsForConfiguredProviders()
{
    for (const Vendor vendor : AppSettings::allCustomProviders()) {
        if (hasKey(vendor))
            loadModels(vendor);
    }
}

void AIProviderFormModel::setProvider(AppSettings::AIProvider provider)
{
    m_provider = provider;
    AppSettingsStore::shared().setAiProviderRaw(AppSettings::rawValue(provider));
    if (provider == AppSettings::AIProvider::local)
        m_downloadedModels = LocalAIService::installedModels();
    Q_EMIT changed();
}

// The list of the new vendor is fetched afresh; "Show all models" starts off again.
void AIProviderFormModel::setVendor(Vendor vendor)
{
    m_vendor = vendor;
    AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(vendor));
    m_showAllModels = false;
    clearList(vendor);
    if (hasKey(vendor))
        loadModels(vendor);
    Q_EMIT changed();
}

QString AIProviderFormModel::keyPlaceholder(Vendor vendor)
{
    switch (vendor) {
    case Vendor::openAI: return QStringLiteral("API key");
    case Vendor::claude: return QStringLiteral("sk-ant-\u2026");
    case Vendor::gemini: break;
    }
    return QStringLiteral("AIza\u2026");
}

// The list of an older text is dropped at once: it was asked for with another key. While typing
// goes on, the keyring and the server see nothing; a server never sees a part of the key.
void AIProviderFormModel::setKeyInput(Vendor vendor, const QString& text)
{
    VendorState& vendorState = state(vendor);
    vendorState.keyInput = text;
    vendorState.keyToWrite = text;
    vendorState.typing = true;
    clearList(vendor);
    if (text.trimmed().isEmpty())
        setModelId(vendor, QString());
    const quint64 edit = ++vendorState.keyEdits;
    Platform::mainScheduler().postAfter(typingPause, [self = QPointer(this), vendor, edit] {
        if (self)
            self->typingPaused(vendor, edit);
    });
    Q_EMIT changed();
}

void AIProviderFormModel::typingPaused(Vendor vendor, quint64 edit)
{
    VendorState& vendorState = state(vendor);
    if (edit != vendorState.keyEdits || !vendorState.typing)
        return;
    vendorState.typing = false;
    if (!vendorState.writingKey)
        writeKeys(vendor);
}

void AIProviderFormModel::writePendingKeys()
{
    for (const Vendor vendor : AppSettings::allCustomProviders()) {
        VendorState& vendorState = state(vendor);
        if (!vendorState.typing)
            continue;
        vendorState.typing = false;
        if (!vendorState.writingKey)
            writeKeys(vendor);
    }
}

// One write at a time per vendor, always of the newest text once typing paused: an older text is
// never left stored. The list follows a write only when no newer text waits.
QCoro::Task<> AIProviderFormModel::writeKeys(Vendor vendor)
{
    QPointer self(this);
    state(vendor).writingKey = true;
    while (state(vendor).keyToWrite && !state(vendor).typing) {
        const QString trimmed = state(vendor).keyToWrite->trimmed();
        state(vendor).keyToWrite.reset();
        const APIKeySaveResult result = trimmed.isEmpty() ? co_await deleteAPIKeyReporting(vendor)
                                                          : co_await saveAPIKey(trimmed, vendor);
        if (!self)
            co_return;
        state(vendor).keyFailure = result.message;
        if (result.saved && !trimmed.isEmpty() && !state(vendor).keyToWrite)
            loadModels(vendor);
        Q_EMIT changed();
    }
    state(vendor).writingKey = false;
    Q_EMIT changed();
}

// Only the newest request of a vendor counts: an older answer, also a late failure, is dropped.
QCoro::Task<> AIProviderFormModel::loadModels(Vendor vendor)
{
    QPointer self(this);
    const quint64 generation = ++state(vendor).listGeneration;
    state(vendor).loading = true;
    state(vendor).listFailure.clear();
    if (vendor == Vendor::openAI)
        m_baseURLEdited = false;
    Q_EMIT changed();
    std::optional<QStringList> list;
    QString failure;
    try {
        list = co_await ProviderServices::shared().fetchAvailableModels(vendor, m_showAllModels);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The model list could not be loaded.");
    }
    if (!self)
        co_return;
    Q_EMIT listRequestEnded(vendor);
    if (generation != state(vendor).listGeneration)
        co_return;
    VendorState& vendorState = state(vendor);
    vendorState.models = list.value_or(QStringList());
    vendorState.listFailure = failure;
    vendorState.loading = false;
    if (vendorState.modelId.isEmpty()) {
        if (const QString chosen = ProviderServices::firstChatModel(vendor, vendorState.models); !chosen.isEmpty())
            setModelId(vendor, chosen);
    }
    Q_EMIT changed();
}

// Also drops the answer of a request still running: it was made for what is gone now.
void AIProviderFormModel::clearList(Vendor vendor)
{
    VendorState& vendorState = state(vendor);
    ++vendorState.listGeneration;
    vendorState.models.clear();
    vendorState.listFailure.clear();
    vendorState.loading = false;
}

void AIProviderFormModel::setBaseURLInput(const QString& text)
{
    m_baseURLInput = text;
    m_baseURLEdited = true;
    applyBaseURL(text);
    Q_EMIT changed();
}

// Not while typing: the key would go to every half-typed address that happens to answer.
void AIProviderFormModel::finishBaseURLEditing()
{
    if (!m_baseURLEdited || baseURLNeedsConsent())
        return;
    applyBaseURL(m_baseURLInput);
    requestOpenAIListIfKeyed();
    Q_EMIT changed();
}

// Plain http to another computer is stored only once the user agreed to it.
void AIProviderFormModel::applyBaseURL(const QString& text)
{
    if (!BaseURLSafety::needsPlainHttpConsent(text))
        AppSettings::setOpenAICompatibleBaseURL(text);
    clearList(Vendor::openAI);
}

bool AIProviderFormModel::submitBaseURL()
{
    if (baseURLNeedsConsent())
        return false;
    applyBaseURL(m_baseURLInput);
    requestOpenAIListIfKeyed();
    Q_EMIT changed();
    return true;
}

void AIProviderFormModel::restoreDefaultBaseURL()
{
    m_baseURLInput = defaultEndpoint();
    applyBaseURL(m_baseURLInput);
    requestOpenAIListIfKeyed();
    Q_EMIT changed();
}

bool AIProviderFormModel::canRestoreDefaultBaseURL() const { return m_baseURLInput != defaultEndpoint(); }

QString AIProviderFormModel::baseURLWarning() const
{
    return BaseURLSafety::needsPlainHttpConsent(m_baseURLInput) ? BaseURLSafety::plainHttpWarning : QString();
}

bool AIProviderFormModel::baseURLNeedsConsent() const
{
    if (!BaseURLSafety::needsPlainHttpConsent(m_baseURLInput))
        return false;
    const std::optional<QString> typed = AppSettings::normalizedOpenAICompatibleBaseURL(m_baseURLInput);
    return typed != AppSettingsStore::shared().openAICompatibleBaseURL();
}

void AIProviderFormModel::acceptPlainHttp()
{
    AppSettings::setOpenAICompatibleBaseURL(m_baseURLInput);
    clearList(Vendor::openAI);
    requestOpenAIListIfKeyed();
    Q_EMIT changed();
}

void AIProviderFormModel::requestOpenAIListIfKeyed()
{
    if (hasKey(Vendor::openAI))
        loadModels(Vendor::openAI);
}

void AIProviderFormModel::setShowAllModels(bool on)
{
    if (on == m_showAllModels)
        return;
    m_showAllModels = on;
    clearList(m_vendor);
    if (hasKey(m_vendor))
        loadModels(m_vendor);
    Q_EMIT changed();
}

void AIProviderFormModel::setModelId(Vendor vendor, const QString& id)
{
    state(vendor).modelId = id;
    storeModelId(vendor, id.trimmed());
    Q_EMIT changed();
}

void AIProviderFormModel::storeModelId(Vendor vendor, const QString& id)
{
    AppSettingsStore& store = AppSettingsStore::shared();
    switch (vendor) {
    case Vendor::openAI: store.setOpenAIModelId(id); return;
    case Vendor::claude: store.setClaudeModelId(id); return;
    case Vendor::gemini: store.setGeminiModelId(id); return;
    }
}

QString AIProviderFormModel::storedModelId(Vendor vendor)
{
    switch (vendor) {
    case Vendor::openAI: return AppSettings::currentOpenAIModelId().value_or(QString());
    case Vendor::claude: return AppSettings::currentClaudeModelId().value_or(QString());
    case Vendor::gemini: break;
    }
    return AppSettings::currentGeminiModelId().value_or(QString());
}

bool AIProviderFormModel::listIsComing(Vendor vendor) const
{
    const VendorState& vendorState = state(vendor);
    return vendorState.loading || (hasKey(vendor) && (vendorState.typing || vendorState.writingKey));
}

std::optional<QString> AIProviderFormModel::modelMenuPlaceholder(Vendor vendor) const
{
    const VendorState& vendorState = state(vendor);
    if (!vendorState.modelId.isEmpty() && vendorState.models.contains(vendorState.modelId))
        return std::nullopt;
    if (!hasKey(vendor))
        return QStringLiteral("Add a key to load models");
    return listIsComing(vendor) ? QStringLiteral("Loading models...") : QStringLiteral("Select a model");
}

QString AIProviderFormModel::statusLine(Vendor vendor) const
{
    if (listIsComing(vendor))
        return QStringLiteral("Loading models...");
    if (!hasKey(vendor))
        return QStringLiteral("Add a key to load models.");
    if (!state(vendor).listFailure.isEmpty())
        return state(vendor).listFailure;
    if (models(vendor).isEmpty())
        return QStringLiteral("No models found for this key.");
    return {};
}

void AIProviderFormModel::setLocalTextModelId(const QString& id)
{
    AppSettings::setLocalTextModelId(id);
    m_localTextModelId = AppSettings::currentLocalTextModelId();
    Q_EMIT changed();
}

void AIProviderFormModel::setLocalImageModelId(const QString& id)
{
    AppSettings::setLocalImageModelId(id);
    m_localImageModelId = AppSettings::currentLocalImageModelId();
    Q_EMIT changed();
}

bool AIProviderFormModel::showsLicenseLine() const
{
    const QString builtIn = AppSettings::rawValue(AppSettings::LocalModelOption::qwen35_2B_6bit);
    return m_localTextModelId == builtIn && m_localImageModelId == builtIn;
}

void AIProviderFormModel::setUnloadAfterMinutes(qint64 minutes)
{
    m_unloadAfterMinutes = AppSettings::allowedUnloadMinutes().contains(minutes) ? minutes : 15;
    AppSettingsStore::shared().setLocalModelUnloadAfterMinutes(m_unloadAfterMinutes);
    Q_EMIT changed();
}

void AIProviderFormModel::refreshDownloadedModels()
{
    m_downloadedModels = LocalAIService::installedModels();
    Q_EMIT changed();
}

void AIProviderFormModel::requestModelDeletion(const LocalAIService::DownloadedModel& model)
{
    m_pendingDeletion = model;
    Q_EMIT changed();
}

void AIProviderFormModel::cancelModelDeletion()
{
    m_pendingDeletion.reset();
    Q_EMIT changed();
}

void AIProviderFormModel::confirmModelDeletion()
{
    if (!m_pendingDeletion)
        return;
    const LocalAIService::DownloadedModel model = *m_pendingDeletion;
    m_pendingDeletion.reset();
    m_isDeleting = true;
    Q_EMIT changed();
    deleteModel(model);
}

QCoro::Task<> AIProviderFormModel::deleteModel(LocalAIService::DownloadedModel model)
{
    QPointer self(this);
    QString failure;
    try {
        co_await m_deleteModel(model);
    } catch (const std::filesystem::filesystem_error& error) {
        failure = deletionFailure(model, error);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The model could not be deleted.");
    }
    if (!self)
        co_return;
    m_isDeleting = false;
    m_downloadedModels = LocalAIService::installedModels();
    Q_EMIT changed();
    if (!failure.isEmpty())
        Q_EMIT alertRequested(QStringLiteral("Could Not Delete Model"), failure);
}

bool AIProviderFormModel::canResumeDownload(const LocalAIService::DownloadedModel& model) const
{
    return !model.isComplete && m_resumeDownload && !m_downloadActivity.busy && !m_isDeleting;
}

void AIProviderFormModel::resumeDownload(const LocalAIService::DownloadedModel& model)
{
    if (canResumeDownload(model))
        m_resumeDownload(model.id);
}

bool AIProviderFormModel::isDownloading(const LocalAIService::DownloadedModel& model) const
{
    return m_downloadActivity.busy && m_downloadActivity.modelId == model.id;
}

void AIProviderFormModel::setDownloadActivity(const DownloadActivity& activity)
{
    if (activity == m_downloadActivity)
        return;
    const bool ended = m_downloadActivity.busy && !activity.busy;
    m_downloadActivity = activity;
    if (ended)
        m_downloadedModels = LocalAIService::installedModels();
    Q_EMIT changed();
}

QString AIProviderFormModel::statusText(const LocalAIService::DownloadedModel& model) const
{
    if (isDownloading(model) && !m_downloadActivity.progressLine.isEmpty())
        return m_downloadActivity.progressLine;
    if (model.isComplete)
        return sizeText(model.sizeBytes);
    return QStringLiteral("Partly downloaded: %1 so far").arg(LocalModelDownloadText::bytesText(model.sizeBytes));
}

QString AIProviderFormModel::sizeText(qint64 bytes)
{
    return LocalModelDownloadText::bytesText(bytes) + QStringLiteral(" on disk");
}

QString AIProviderFormModel::deleteModelMessage() const
{
    if (!m_pendingDeletion)
        return QStringLiteral("This will remove the selected local model from this computer.");
    return QStringLiteral("This will remove %1 from this computer. Quorvel will ask before downloading it again the next time "
                          "local AI needs it.")
        .arg(m_pendingDeletion->displayName);
}
