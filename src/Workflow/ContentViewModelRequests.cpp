// ContentViewModel: submitting a prompt, its confirmations and limits, running the request, and the
// on-device model's download question and a download of the model alone.

#include "ContentViewModel.h"

#include "AI/OpenAIService.h"
#include "AI/ProviderError.h"
#include "LocalModelDownloadText.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/Plurals.h"
#include "Runtime/HubError.h"
#include "ResultVersionList.h"
#include "Text/Graphemes.h"

#include <QFileInfo>
#include <QUrl>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// Whether an image among the items has its file, so that the on-device image model must read it.
bool hasImageFile(const std::optional<ClipboardItems>& items)
{
    return items && std::any_of(items->begin(), items->end(), [](const ClipboardItem& item) {
        return item.image() && item.image()->diskURL() && QFileInfo::exists(item.image()->diskURL()->toLocalFile());
    });
}

} // namespace

// Submission and confirmations.

void ContentViewModel::submitPrompt()
{
    if (m_inputText.isEmpty() || isRequestUnderWay())
        return;
    if (textToSendCharacterCount() > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    const PromptResultDestination destination = resultDestination();
    // A result that goes into a history entry is requested without context items.
    const std::optional<ClipboardItems> context
        = destination.originalClipboardItemIndex() ? std::nullopt : promptContextItems();
    confirmOrStart({ PendingSubmissionKind::submit, AppSettings::currentAIProvider(), m_inputText, m_updatedContent,
                     context, destination });
}

// Runs the last submitted prompt again on the text it was run on, not on the result it gave, and
// adds the result as a further version. startRequest records the last prompt for submissions only,
// so variationRequest is appended once however often this is repeated. The context items are those
// selected now.
void ContentViewModel::regenerate()
{
    if (!m_lastPrompt || !m_lastUpdatedText || isRequestUnderWay())
        return;
    if (textToSendCharacterCount() > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    confirmOrStart({ PendingSubmissionKind::regenerate, AppSettings::currentAIProvider(),
                     *m_lastPrompt + QString::fromLatin1(variationRequest), *m_lastUpdatedText, promptContextItems(),
                     PromptResultDestination::updated() });
}

// Starts the request or parks it in m_pendingSubmission behind one question. An external provider
// asks for the privacy disclosure unless that is turned off. A local one warns about the image
// model first, then asks about a download if the model is not there yet. There is one slot, so a
// newer request replaces a waiting one.
void ContentViewModel::confirmOrStart(const PendingSubmission& request)
{
    if (request.provider == AppSettings::AIProvider::customKey) {
        if (AppSettingsStore::shared().externalProviderDisclosureDisabled()) {
            startRequest(request);
            return;
        }
        m_pendingSubmission = request;
        setPromptPrivacyDisclosureProviderName(disclosedProviderName());
        setShowPromptPrivacyDisclosure(true);
        return;
    }
    if (!AppSettingsStore::shared().localImageModelWarningDisabled() && requestNeedsLocalImageModel(request.contextItems)) {
        m_pendingSubmission = request;
        setShowLocalImageModelWarning(true);
        return;
    }
    if (ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        startRequest(request);
        return;
    }
    m_pendingSubmission = request;
    promptLocalModelDownload(request.contextItems);
}

// The exchange empties the slot before the request starts, so a second confirmation finds nothing
// to start.
void ContentViewModel::confirmPromptPrivacyDisclosure(bool dontAskAgain)
{
    setShowPromptPrivacyDisclosure(false);
    // Stored before the waiting request starts.
    if (dontAskAgain)
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(true);
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

// The answer may lead to a second question. The request therefore stays in m_pendingSubmission
// until the model is known to be downloaded; otherwise confirmLocalModelDownload picks it up from
// there.
void ContentViewModel::confirmLocalImageModelWarning(bool dontShowAgain)
{
    setShowLocalImageModelWarning(false);
    if (dontShowAgain)
        AppSettingsStore::shared().setLocalImageModelWarningDisabled(true);
    if (!m_pendingSubmission)
        return;
    const PendingSubmission request = *m_pendingSubmission;
    if (request.provider == AppSettings::AIProvider::customKey
        || ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        m_pendingSubmission.reset();
        startRequest(request);
        return;
    }
    promptLocalModelDownload(request.contextItems);
}

// Fetches nothing itself: the waiting request is started, and its local run gets the missing
// model. Cancelling the question task keeps a late answer about the size from opening the prompt
// again.
void ContentViewModel::confirmLocalModelDownload()
{
    m_downloadQuestionTask.cancel();
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    setLocalModelDownloadPromptMessage({});
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

// Closes the question as confirming does, but drops the waiting request. A submission's prompt is
// still in the input field, because only startRequest clears it.
void ContentViewModel::declineLocalModelDownload()
{
    m_downloadQuestionTask.cancel();
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    setLocalModelDownloadPromptMessage({});
    cancelPendingSubmission();
}

void ContentViewModel::openSettingsInsteadOfLocalImageModel()
{
    setShowLocalImageModelWarning(false);
    cancelPendingSubmission();
    setShowSettings(true);
}

void ContentViewModel::cancelPendingSubmission() { m_pendingSubmission.reset(); }

// Common entry for a request that needs no further answer, and for Retry after a failure. A
// submission is recorded and its input cleared here; a regeneration leaves the last prompt and its
// text as they were.
void ContentViewModel::startRequest(const PendingSubmission& request)
{
    if (request.kind == PendingSubmissionKind::submit) {
        // Measured again, because the selection can change while a question is open.
        if (textToSendCharacterCount() > maxTextToSendCharacters) {
            showTextTooLongAlert(std::nullopt, std::nullopt);
            return;
        }
        m_promptHistoryManager.add(request.prompt);
        m_lastPrompt = request.prompt;
        m_lastUpdatedText = request.updatedText;
        setInputText({});
        setPromptSuggestions({});
    }
    checkProviderAndRun(request, currentCustomProvider());
}

// Takes its arguments by value, since the caller's references may end while the check is awaited.
// m_isCheckingProvider blocks a second submission in the meantime. An unusable provider opens the
// settings, and an overlong prompt shows the alert; in both cases no run is started.
QCoro::Task<> ContentViewModel::checkProviderAndRun(PendingSubmission request, AppSettings::CustomProvider vendor)
{
    QPointer self(this);
    m_isCheckingProvider = true;
    const bool usable = co_await canUseProvider(request.provider, vendor);
    // The view model can be destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_isCheckingProvider = false;
    if (!usable) {
        setShowSettings(true);
        co_return;
    }
    const qsizetype total = fullPromptCharacterCount(request.prompt, request.updatedText, request.contextItems);
    if (total > maxFullPromptCharacters) {
        showTextTooLongAlert(total, maxFullPromptCharacters);
        co_return;
    }
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    // The generation number identifies this run. Once the task is cancelled or started again,
    // runRequest sees that its number is no longer current and drops its outcome.
    const quint64 generation = m_currentPromptTask.start();
    // Copied before the move below, so that stopProcessing can put the prompt back.
    m_runningRequest = request;
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runRequest(std::move(request), vendor, generation, m_runningRequestCancel);
}

// The local provider always passes, as a missing model is dealt with by the download question. An
// external one must be configured and have a model chosen; the OpenAI-compatible one must also
// have an endpoint that can be built.
QCoro::Task<bool> ContentViewModel::canUseProvider(AppSettings::AIProvider provider, AppSettings::CustomProvider vendor)
{
    if (provider == AppSettings::AIProvider::local)
        co_return true;
    if (!co_await ProviderServices::shared().isConfigured(vendor))
        co_return false;
    switch (vendor) {
    case AppSettings::CustomProvider::claude:
        co_return !AppSettings::currentClaudeModelId().value_or(QString()).isEmpty();
    case AppSettings::CustomProvider::gemini:
        co_return !AppSettings::currentGeminiModelId().value_or(QString()).isEmpty();
    case AppSettings::CustomProvider::openAI:
        break;
    }
    try {
        // Called only to see whether it throws; the URL itself is not used.
        OpenAIService::endpointURL(QStringList());
    } catch (const ProviderError&) {
        co_return false;
    }
    co_return !AppSettings::currentOpenAIModelId().value_or(QString()).isEmpty();
}

// Not a plain getter: a stored value that names no known provider is replaced by OpenAI in the
// settings.
AppSettings::CustomProvider ContentViewModel::currentCustomProvider()
{
    const auto vendor = AppSettings::customProvider(AppSettingsStore::shared().customProviderRaw());
    if (vendor)
        return *vendor;
    AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(AppSettings::CustomProvider::openAI));
    return AppSettings::CustomProvider::openAI;
}

// A history entry receives the result only if there is no original text, no current result and no
// version list, and exactly one text entry is selected. In every other case the result becomes a
// new version.
ContentViewModel::PromptResultDestination ContentViewModel::resultDestination() const
{
    if (!m_originalText.trimmed().isEmpty() || !m_updatedContent.trimmed().isEmpty() || !m_updatedTextHistory.isEmpty())
        return PromptResultDestination::updated();
    if (const OptionalIndex index = singleSelectedTextIndex())
        return PromptResultDestination::originalClipboardItem(*index);
    return PromptResultDestination::updated();
}

// Gives no value, rather than an empty list, when there is neither grabbed text nor a preview.
// Grabbed text goes ahead of the previewed items, as it does when pasting.
std::optional<ClipboardItems> ContentViewModel::promptContextItems() const
{
    if (!m_grabbedText.trimmed().isEmpty()) {
        ClipboardItems items { ClipboardItem(m_grabbedText, m_grabbedRichText) };
        items.insert(items.end(), m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end());
        return items;
    }
    if (m_multiSelectionPreviewItems.empty())
        return std::nullopt;
    return m_multiSelectionPreviewItems;
}

// Without a list, the current selection is examined instead. localModelId has no such fallback and
// takes a missing list as one without images.
bool ContentViewModel::requestNeedsLocalImageModel(const std::optional<ClipboardItems>& items) const
{
    return hasImageFile(items ? items : promptContextItems());
}

// A single image file among the items is enough to choose the image model for the whole request.
QString ContentViewModel::localModelId(const std::optional<ClipboardItems>& items) const
{
    return hasImageFile(items) ? AppSettings::currentLocalImageModelId() : AppSettings::currentLocalTextModelId();
}

// Counts the selection alone: the grabbed text unless it is blank, plus the text items. Images add
// nothing, and the prompt is not included.
qsizetype ContentViewModel::textToSendCharacterCount() const
{
    qsizetype count = m_grabbedText.trimmed().isEmpty() ? 0 : Graphemes::count(m_grabbedText);
    for (const ClipboardItem& item : m_multiSelectionPreviewItems) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

// Counts everything textual that is sent. A prompt of 200 characters, a current text of 1000 and
// two text items of 1500 each make 4200; an image among the items leaves that unchanged.
qsizetype ContentViewModel::fullPromptCharacterCount(const QString& prompt, const QString& updatedText,
                                                    const std::optional<ClipboardItems>& contextItems) const
{
    qsizetype count = Graphemes::count(prompt) + Graphemes::count(updatedText);
    for (const ClipboardItem& item : contextItems.value_or(ClipboardItems())) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

// Without arguments the message gives the selection's count and limit. checkProviderAndRun passes
// both values for the full prompt, so that the two numbers belong to the same measure. The message
// is set before the alert is shown.
void ContentViewModel::showTextTooLongAlert(std::optional<qsizetype> count, std::optional<qsizetype> limit)
{
    setClipboardTextTooLongAlertMessage(
        Plurals::counted("This text is too long to send as a prompt (%Ln character(s)). Please shorten it to %L1 characters "
                         "or less. You can still copy or paste the full text.",
                         count.value_or(textToSendCharacterCount()))
            .arg(limit.value_or(maxTextToSendCharacters)));
    setShowClipboardTextTooLongAlert(true);
}

QString ContentViewModel::providerDisplayName(AppSettings::AIProvider provider)
{
    if (provider == AppSettings::AIProvider::local)
        return QStringLiteral("Local");
    switch (currentCustomProvider()) {
    case AppSettings::CustomProvider::claude:
        return QStringLiteral("Claude");
    case AppSettings::CustomProvider::gemini:
        return QStringLiteral("Gemini");
    case AppSettings::CustomProvider::openAI:
        break;
    }
    return QStringLiteral("OpenAI-compatible");
}

// The OpenAI-compatible provider can be any server, so its host is named too, for example
// "OpenAI-compatible at localhost". Scheme, port and path of the base URL are left out.
QString ContentViewModel::disclosedProviderName()
{
    const QString name = providerDisplayName(AppSettings::AIProvider::customKey);
    if (currentCustomProvider() != AppSettings::CustomProvider::openAI)
        return name;
    return name + QStringLiteral(" at ") + QUrl(AppSettings::currentOpenAICompatibleBaseURL()).host();
}

// Closes each question and alert and drops the request waiting behind them, while a request
// already running goes on. The download question's task is cancelled as well, or its timer could
// open the prompt after this. The flag decides whether the history search loses only its query or
// is reset as a whole.
void ContentViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
    setShowPromptPrivacyDisclosure(false);
    setShowLocalImageModelWarning(false);
    m_downloadQuestionTask.cancel();
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    setLocalModelDownloadPromptMessage({});
    setShowClipboardTextTooLongAlert(false);
    setClipboardTextTooLongAlertMessage({});
    setShowTextSideEditorEscapeConfirmation(false);
    setErrorMessage(std::nullopt);
    m_pendingSubmission.reset();
    if (clearQueryOnly)
        m_historySearch.setQuery({});
    else
        m_historySearch.reset();
    setPromptSuggestions(m_promptHistoryManager.suggestions(m_inputText, 5));
}

// The prompt is taken from the stored history and from the list on show. The list is not filled up
// again, so it gets shorter.
void ContentViewModel::removePromptSuggestion(const QString& prompt)
{
    m_promptHistoryManager.remove(prompt);
    QStringList suggestions = m_promptSuggestions;
    suggestions.removeAll(prompt);
    setPromptSuggestions(suggestions);
}

// Request execution.

QCoro::Task<> ContentViewModel::runRequest(PendingSubmission request, AppSettings::CustomProvider vendor, quint64 generation,
                                           std::shared_ptr<CancelHandle> cancel)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    TransformResult result;
    std::exception_ptr failure;
    try {
        if (request.provider == AppSettings::AIProvider::customKey)
            result = co_await services.transformText(vendor, request.updatedText, request.prompt, request.contextItems, cancel);
        else
            result = co_await services.transformTextLocally(request.updatedText, request.prompt, request.contextItems,
                                                            beginLocalRun(localModelId(request.contextItems), generation), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped, or a newer request runs: this one has ended already.
    if (!self || !m_currentPromptTask.isCurrent(generation))
        co_return;
    if (failure)
        handleRequestFailure(failure, request);
    else
        finishRequest(result.text, result.isCutOff, request.resultDestination);
}

// An empty result that was cut off is not stored, so the previous content stays. A cut-off result
// with text is stored and the message shown as well; an empty one that was not cut off is stored
// like any other.
void ContentViewModel::finishRequest(const QString& result, bool truncated, const PromptResultDestination& destination)
{
    if (!truncated || !result.isEmpty()) {
        if (const auto index = destination.originalClipboardItemIndex()) {
            writeResult(result, *index);
        } else {
            QStringList versions = m_updatedTextHistory;
            versions << result;
            setUpdatedTextHistory(ResultVersionList::newest(versions, maxUpdatedTextHistoryPerSelection));
            // Taken from the list after it was limited, so it points at the new version: with four
            // versions held the index is 3.
            setUpdatedTextHistoryIndex(int(m_updatedTextHistory.size()) - 1);
            setUpdatedContent(result);
            cacheUpdatedContentForSelection();
        }
    }
    if (truncated)
        setErrorMessage(QString::fromLatin1(cutOffMessage));
    endRequest();
}

// Ends the request, gives the prompt back and then reports the error. A missing key or model
// choice of an external provider opens the settings instead of showing a message.
void ContentViewModel::handleRequestFailure(std::exception_ptr error, const PendingSubmission& request)
{
    // The model it had to fetch is not ready: its download failed.
    const OptionalText downloading = m_localModel.missingModel();
    // Ends the local model's run too, which is why the missing model is read before this.
    endRequest();
    restoreSubmittedPrompt(request);
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        if (request.provider == AppSettings::AIProvider::customKey
            && (failure.kind() == ProviderError::Kind::apiKeyNotSet || failure.kind() == ProviderError::Kind::modelNotSelected)) {
            setShowSettings(true);
            return;
        }
        setErrorMessage(failure.errorDescription());
    } catch (...) {
        // Retry goes back to startRequest, so the length and provider checks are made again, but
        // not the questions. A submission's prompt, restored above, is cleared from the input once
        // more.
        showFailure(std::current_exception(), [this, request] { startRequest(request); });
    }
    // Comes after the error was shown, since the announcement carries that message.
    if (downloading)
        m_localModel.announceDownloadEnded(*downloading, m_errorMessage);
}

// A hub error gets a title of its own and offers Retry only if trying again may help. Other
// standard exceptions show just their text.
void ContentViewModel::showFailure(std::exception_ptr error, std::function<void()> retry)
{
    try {
        std::rethrow_exception(error);
    } catch (const HubError& failure) {
        showError(LocalModelDownloadText::downloadFailedTitle(), QString::fromUtf8(failure.what()),
                  failure.mayPassOnRetry() ? std::move(retry) : nullptr);
    } catch (const std::exception& failure) {
        setErrorMessage(QString::fromUtf8(failure.what()));
    }
}

void ContentViewModel::showError(const QString& title, const QString& message, std::function<void()> retry)
{
    // Cleared first: the title and Retry reach the alert with the message.
    setErrorMessage(std::nullopt);
    m_errorTitle = title;
    m_retryAfterError = std::move(retry);
    assign(m_errorMessage, OptionalText(message), &ContentViewModel::errorMessageChanged);
}

// The retry is moved out before the message is cleared, so it can be used once at most. It is
// dropped if another request is already under way.
void ContentViewModel::retryAfterError()
{
    const std::function<void()> retry = std::exchange(m_retryAfterError, nullptr);
    setErrorMessage(std::nullopt);
    if (retry && !isRequestUnderWay())
        retry();
}

// The request is copied first because endRequest clears it. A download of the model alone sets no
// running request, so stopping it restores no prompt.
void ContentViewModel::stopProcessing()
{
    const std::optional<PendingSubmission> request = m_currentPromptTask.isRunning() ? m_runningRequest : std::nullopt;
    m_currentPromptTask.cancel();
    endRequest();
    // A stopped request ends as a cancelled one: silently, with a submission's prompt back.
    if (request)
        restoreSubmittedPrompt(*request);
}

// The callback lets the local model's handlers ask whether their run is still the current one.
ProviderServices::LocalHandlers ContentViewModel::beginLocalRun(const QString& modelId, quint64 generation)
{
    return m_localModel.begin(modelId, [this, generation] { return m_currentPromptTask.isCurrent(generation); });
}

// Shared ending for success, failure and stop. Cancelling the task makes the generation outdated,
// so a run still waiting leaves quietly when it resumes. The error message is not touched, which
// lets callers set it before or after this call. The handle is taken out before it is cancelled,
// so a second call finds none.
void ContentViewModel::endRequest()
{
    // Whatever the request still has under way (a transfer, a download, a generation) stops.
    if (const std::shared_ptr<CancelHandle> cancel = std::exchange(m_runningRequestCancel, nullptr))
        cancel->cancel();
    m_runningRequest.reset();
    m_localModel.end();
    m_currentPromptTask.cancel();
    setIsProcessing(false);
}

// Only a submission took its prompt from the input field, so a regeneration has nothing to put
// back. The suppression holds for one ending and is cleared even if that was a regeneration.
void ContentViewModel::restoreSubmittedPrompt(const PendingSubmission& request)
{
    if (request.kind == PendingSubmissionKind::submit && !m_suppressNextPromptInputRestore)
        setInputText(request.prompt);
    m_suppressNextPromptInputRestore = false;
}

// The two flags follow each other: checking lasts until the provider's answer, processing from
// there to endRequest. checkProviderAndRun switches from one to the other without waiting in
// between.
bool ContentViewModel::isRequestUnderWay() const { return m_isProcessing || m_isCheckingProvider; }

// The question names the download's size, which the model hub is asked for first; a hub that stays
// silent gets a moment, then the question goes without it.
void ContentViewModel::promptLocalModelDownload(const std::optional<ClipboardItems>& items)
{
    const QString modelId = localModelId(items);
    setLocalModelDownloadPromptModelName(LocalModelDownloadText::modelName(modelId));
    // The timer and the hub's answer carry the same question number. Whichever comes first asks
    // the question.
    const quint64 question = m_downloadQuestionTask.start();
    Platform::mainScheduler().postAfter(downloadSizeWait, [self = QPointer(this), question, modelId] {
        if (self)
            self->askLocalModelDownload(question, modelId, std::nullopt);
    });
    askWithRemoteSize(question, modelId);
}

QCoro::Task<> ContentViewModel::askWithRemoteSize(quint64 question, QString modelId)
{
    QPointer self(this);
    const std::optional<qint64> size = co_await ProviderServices::shared().remoteModelSize(modelId);
    if (self)
        askLocalModelDownload(question, modelId, size);
}

// Called twice for one question, by the timer and by the size lookup. The first call finishes the
// task, so the second one stops at the check; the same happens after the user confirmed, declined
// or dismissed.
void ContentViewModel::askLocalModelDownload(quint64 question, const QString& modelId, std::optional<qint64> modelBytes)
{
    if (!m_downloadQuestionTask.isCurrent(question))
        return;
    m_downloadQuestionTask.finish(question);
    const ProviderServices& services = ProviderServices::shared();
    const qint64 onDisk = services.downloadedBytes(modelId);
    const ModelStorage storage = services.modelStorage();
    const QString name = LocalModelDownloadText::modelName(modelId);
    // The size is dereferenced inside this branch, so exceedsFreeSpace must be false for an
    // unknown size.
    if (LocalModelDownloadText::exceedsFreeSpace(modelBytes, onDisk, storage)) {
        // The question will not be shown, so the name set for it and the request waiting on it are
        // dropped. The error offers no Retry.
        setLocalModelDownloadPromptModelName({});
        cancelPendingSubmission();
        showError(LocalModelDownloadText::notEnoughSpaceTitle(),
                  LocalModelDownloadText::notEnoughSpaceMessage(name, *modelBytes, onDisk, storage), nullptr);
        return;
    }
    setLocalModelDownloadPromptMessage(LocalModelDownloadText::question(name, modelBytes, onDisk, storage));
    setShowLocalModelDownloadPrompt(true);
}

// Uses the same task and processing flag as a prompt, so a download and a request cannot run side
// by side, and stopProcessing ends either.
void ContentViewModel::downloadLocalModel(const QString& modelId)
{
    if (isRequestUnderWay())
        return;
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    const quint64 generation = m_currentPromptTask.start();
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runLocalModelDownload(modelId, generation, m_runningRequestCancel);
}

QCoro::Task<> ContentViewModel::runLocalModelDownload(QString modelId, quint64 generation, std::shared_ptr<CancelHandle> cancel)
{
    QPointer self(this);
    std::exception_ptr failure;
    // Named, not a temporary in the co_await: g++ 12 would destroy that one twice.
    ProviderServices::LocalHandlers handlers = beginLocalRun(modelId, generation);
    try {
        co_await ProviderServices::shared().downloadModel(modelId, std::move(handlers), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped: it has ended already.
    if (!self || !m_currentPromptTask.isCurrent(generation))
        co_return;
    // Ends the run before the failure is shown: downloadLocalModel, which Retry calls, does
    // nothing while processing is still set.
    endRequest();
    if (failure)
        showFailure(failure, [this, modelId] { downloadLocalModel(modelId); });
    // Announced on success as well; the message was cleared when the download began, so it tells
    // the two outcomes apart.
    m_localModel.announceDownloadEnded(modelId, m_errorMessage);
}
