// RequestRunner: its state, submitting a prompt, its confirmations and limits, running the request,
// and the on-device model's download question and a download of the model alone.

#include "RequestRunner.h"

#include "AI/OpenAIService.h"
#include "AI/ProviderError.h"
#include "LocalModelDownloadText.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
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
    // Absent items give false, and so does an image whose file no longer exists.
    return items && std::any_of(items->begin(), items->end(), [](const ClipboardItem& item) {
        return item.image() && item.image()->diskURL() && QFileInfo::exists(item.image()->diskURL()->toLocalFile());
    });
}

} // namespace

using namespace std::chrono_literals;

RequestRunner::RequestRunner(Host& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    // An edited result reaches the caches once editing pauses for 400 ms.
    connect(this, &RequestRunner::updatedContentChanged, this, [this] {
        // Each change starts a new token, which outdates the callbacks of earlier changes: edits
        // at 0 and 300 ms lead to one write at 700 ms. The callback holds a QPointer because the
        // runner may be gone by then.
        const quint64 token = m_updatedContentDebounce.start();
        Platform::mainScheduler().postAfter(400ms, [self = QPointer(this), token] {
            if (!self || !self->m_updatedContentDebounce.isCurrent(token))
                return;
            self->cacheUpdatedContentForSelection();
            self->m_updatedContentDebounce.finish(token);
        });
    });
}

void RequestRunner::setUpdatedContent(const QString& value) { assign(m_updatedContent, value, &RequestRunner::updatedContentChanged); }
void RequestRunner::setUpdatedTextHistory(const QStringList& value) { assign(m_updatedTextHistory, value, &RequestRunner::updatedTextHistoryChanged); }
void RequestRunner::setUpdatedTextHistoryIndex(int value) { assign(m_updatedTextHistoryIndex, value, &RequestRunner::updatedTextHistoryIndexChanged); }
void RequestRunner::setIsProcessing(bool value) { assign(m_isProcessing, value, &RequestRunner::isProcessingChanged); }
// Sets a message under the plain title and drops the stored retry, so that a retry left by one
// failure cannot be run from a later, unrelated message.
void RequestRunner::setErrorMessage(const OptionalText& value)
{
    m_errorTitle = QString::fromLatin1(plainErrorTitle);
    m_retryAfterError = nullptr;
    assign(m_errorMessage, value, &RequestRunner::errorMessageChanged);
}
void RequestRunner::setShowPromptPrivacyDisclosure(bool value) { assign(m_showPromptPrivacyDisclosure, value, &RequestRunner::showPromptPrivacyDisclosureChanged); }
void RequestRunner::setPromptPrivacyDisclosureProviderName(const QString& value) { assign(m_promptPrivacyDisclosureProviderName, value, &RequestRunner::promptPrivacyDisclosureProviderNameChanged); }
void RequestRunner::setShowLocalImageModelWarning(bool value) { assign(m_showLocalImageModelWarning, value, &RequestRunner::showLocalImageModelWarningChanged); }
void RequestRunner::setShowLocalModelDownloadPrompt(bool value) { assign(m_showLocalModelDownloadPrompt, value, &RequestRunner::showLocalModelDownloadPromptChanged); }
void RequestRunner::setLocalModelDownloadPromptModelName(const QString& value) { assign(m_localModelDownloadPromptModelName, value, &RequestRunner::localModelDownloadPromptModelNameChanged); }
void RequestRunner::setLocalModelDownloadPromptMessage(const QString& value) { assign(m_localModelDownloadPromptMessage, value, &RequestRunner::localModelDownloadPromptMessageChanged); }
void RequestRunner::setShowClipboardTextTooLongAlert(bool value) { assign(m_showClipboardTextTooLongAlert, value, &RequestRunner::showClipboardTextTooLongAlertChanged); }
void RequestRunner::setClipboardTextTooLongAlertMessage(const QString& value) { assign(m_clipboardTextTooLongAlertMessage, value, &RequestRunner::clipboardTextTooLongAlertMessageChanged); }

// Submission and confirmations.

void RequestRunner::submitPrompt()
{
    // One snapshot serves the length check, the destination and the context, so that the three
    // agree with each other.
    const Inputs inputs = m_host.requestInputs();
    if (inputs.prompt.isEmpty() || isRequestUnderWay())
        return;
    // This limit covers the grabbed text and the text items only. The full prompt has a limit of
    // its own, checked in checkProviderAndRun.
    if (textToSendCharacterCount(inputs) > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    const PromptResultDestination destination = resultDestination(inputs);
    // A result that goes back to a single original item is requested without context items.
    const std::optional<ClipboardItems> context
        = destination.originalClipboardItemIndex() ? std::nullopt : promptContextItems(inputs);
    confirmOrStart({ PendingSubmissionKind::submit, AppSettings::currentAIProvider(), inputs.prompt, m_updatedContent,
                     context, destination });
}

void RequestRunner::regenerate()
{
    // Both are filled by startRequest when a submission goes out; without them there is nothing to
    // repeat.
    if (!m_lastPrompt || !m_lastUpdatedText || isRequestUnderWay())
        return;
    const Inputs inputs = m_host.requestInputs();
    if (textToSendCharacterCount(inputs) > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    // Starts again from the text the last submission was given, not from its result, so variations
    // do not build on each other. The variation request is added to a copy, which leaves
    // m_lastPrompt as it was typed. Provider and context items are the current ones, not those of
    // the submission.
    confirmOrStart({ PendingSubmissionKind::regenerate, AppSettings::currentAIProvider(),
                     *m_lastPrompt + QString::fromLatin1(variationRequest), *m_lastUpdatedText, promptContextItems(inputs),
                     PromptResultDestination::updated() });
}

// Starts the request at once, or parks it in m_pendingSubmission until a question is answered. The
// confirm methods pick it up from there, and cancelPendingSubmission drops it. It is parked before
// the question is raised, so that an answer given straight from the signal finds it.
void RequestRunner::confirmOrStart(const PendingSubmission& request)
{
    if (request.provider == AppSettings::AIProvider::customKey) {
        // An external provider needs the disclosure alone; the image warning and the download
        // question concern the on-device model.
        if (AppSettingsStore::shared().externalProviderDisclosureDisabled()) {
            startRequest(request);
            return;
        }
        m_pendingSubmission = request;
        setPromptPrivacyDisclosureProviderName(disclosedProviderName());
        setShowPromptPrivacyDisclosure(true);
        return;
    }
    // A request without context items is judged by the current inputs instead, so an image among
    // them still raises the warning.
    if (!AppSettingsStore::shared().localImageModelWarningDisabled()
        && hasImageFile(request.contextItems ? request.contextItems : promptContextItems(m_host.requestInputs()))) {
        m_pendingSubmission = request;
        setShowLocalImageModelWarning(true);
        return;
    }
    // The image warning returns before this point, so confirmLocalImageModelWarning makes this
    // check again; one request can raise both questions in turn.
    if (ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        startRequest(request);
        return;
    }
    m_pendingSubmission = request;
    promptLocalModelDownload(request.contextItems);
}

void RequestRunner::confirmPromptPrivacyDisclosure(bool dontAskAgain)
{
    setShowPromptPrivacyDisclosure(false);
    // Stored before the waiting request starts.
    if (dontAskAgain)
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(true);
    // The exchange empties the slot before the request starts, so a second confirmation finds
    // nothing and cannot send it twice.
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

void RequestRunner::confirmLocalImageModelWarning(bool dontShowAgain)
{
    setShowLocalImageModelWarning(false);
    if (dontShowAgain)
        AppSettingsStore::shared().setLocalImageModelWarningDisabled(true);
    if (!m_pendingSubmission)
        return;
    // Copied rather than taken: if the model still has to be downloaded, the request must stay
    // parked for the download question.
    const PendingSubmission request = *m_pendingSubmission;
    if (request.provider == AppSettings::AIProvider::customKey
        || ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        m_pendingSubmission.reset();
        startRequest(request);
        return;
    }
    promptLocalModelDownload(request.contextItems);
}

void RequestRunner::hideDownloadQuestion()
{
    // Outdates the question's token as well, so that a size or a timer arriving later cannot bring
    // the question back.
    m_downloadQuestionTask.cancel();
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    setLocalModelDownloadPromptMessage({});
}

void RequestRunner::confirmLocalModelDownload()
{
    hideDownloadQuestion();
    // No separate download starts here: an on-device request fetches the model it lacks as part of
    // its run.
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

void RequestRunner::declineLocalModelDownload()
{
    hideDownloadQuestion();
    cancelPendingSubmission();
}

void RequestRunner::openSettingsInsteadOfLocalImageModel()
{
    setShowLocalImageModelWarning(false);
    cancelPendingSubmission();
    m_host.openSettings();
}

void RequestRunner::cancelPendingSubmission() { m_pendingSubmission.reset(); }

void RequestRunner::startRequest(const PendingSubmission& request)
{
    if (request.kind == PendingSubmissionKind::submit) {
        // Measured again, because the inputs may have changed while a question was open or before
        // a retry. A text that is now too long ends the submission before the host is told that
        // the prompt was sent.
        if (textToSendCharacterCount(m_host.requestInputs()) > maxTextToSendCharacters) {
            showTextTooLongAlert(std::nullopt, std::nullopt);
            return;
        }
        // Recorded before the provider check, so regenerate can repeat a submission that failed. A
        // regeneration does not come here; otherwise its prompt, which already carries the
        // variation request, would get another one the next time.
        m_lastPrompt = request.prompt;
        m_lastUpdatedText = request.updatedText;
        m_host.promptSent(request.prompt);
    }
    checkProviderAndRun(request, currentCustomProvider());
}

// Takes its parameters by value, because the caller's request may be gone once the coroutine
// suspends. startRequest does not wait for it.
QCoro::Task<> RequestRunner::checkProviderAndRun(PendingSubmission request, AppSettings::CustomProvider vendor)
{
    QPointer self(this);
    // Set before the first suspension, so that isRequestUnderWay refuses another submission while
    // the check runs and m_isProcessing is still false.
    m_isCheckingProvider = true;
    const bool usable = co_await canUseProvider(request.provider, vendor);
    // The runner may have been destroyed during the wait, so this test comes before any member is
    // touched.
    if (!self)
        co_return;
    m_isCheckingProvider = false;
    if (!usable) {
        m_host.openSettings();
        co_return;
    }
    // Prompt, earlier result and context texts are measured together here. Submissions,
    // regenerations and their retries all pass this point, and a regeneration's prompt includes
    // the variation request.
    const qsizetype total = fullPromptCharacterCount(request.prompt, request.updatedText, request.contextItems);
    if (total > maxFullPromptCharacters) {
        showTextTooLongAlert(total, maxFullPromptCharacters);
        co_return;
    }
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    // The generation tells this run from later ones. Whatever resumes after a wait compares it
    // with the current one and gives up when they differ.
    const quint64 generation = m_currentPromptTask.start();
    // Kept so that stopProcessing can hand the prompt back. It is copied here because the request
    // is moved into the coroutine below.
    m_runningRequest = request;
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runRequest(std::move(request), vendor, generation, m_runningRequestCancel);
}

QCoro::Task<bool> RequestRunner::canUseProvider(AppSettings::AIProvider provider, AppSettings::CustomProvider vendor)
{
    // A missing model is no obstacle here; confirmOrStart has already asked about the download.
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
        // Called only to see whether it throws; the address itself is dropped. A ProviderError
        // means that the configured one cannot be used.
        OpenAIService::endpointURL(QStringList());
    } catch (const ProviderError&) {
        co_return false;
    }
    co_return !AppSettings::currentOpenAIModelId().value_or(QString()).isEmpty();
}

AppSettings::CustomProvider RequestRunner::currentCustomProvider()
{
    const auto vendor = AppSettings::customProvider(AppSettingsStore::shared().customProviderRaw());
    if (vendor)
        return *vendor;
    // A stored value that matches no provider is replaced in the settings too, so this getter can
    // write.
    AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(AppSettings::CustomProvider::openAI));
    return AppSettings::CustomProvider::openAI;
}

RequestRunner::PromptResultDestination RequestRunner::resultDestination(const Inputs& inputs) const
{
    // Existing text or results take precedence. With all three blank and item 3 as the single
    // selected text, the result is written to item 3; a single earlier version is enough to send
    // it to the updated content instead.
    if (!inputs.originalText.trimmed().isEmpty() || !m_updatedContent.trimmed().isEmpty() || !m_updatedTextHistory.isEmpty())
        return PromptResultDestination::updated();
    if (inputs.singleSelectedTextIndex)
        return PromptResultDestination::originalClipboardItem(*inputs.singleSelectedTextIndex);
    return PromptResultDestination::updated();
}

std::optional<ClipboardItems> RequestRunner::promptContextItems(const Inputs& inputs)
{
    // Grabbed text goes ahead of the preview items and is passed untrimmed; trimming only decides
    // whether there is any. With nothing to pass, the answer is none rather than an empty list.
    if (!inputs.grabbedText.trimmed().isEmpty()) {
        ClipboardItems items { ClipboardItem(inputs.grabbedText, inputs.grabbedRichText) };
        items.insert(items.end(), inputs.previewItems.begin(), inputs.previewItems.end());
        return items;
    }
    if (inputs.previewItems.empty())
        return std::nullopt;
    return inputs.previewItems;
}

QString RequestRunner::localModelId(const std::optional<ClipboardItems>& items)
{
    // The files are looked up anew on each call, so the answer can change from image model to text
    // model when a file disappears between two calls.
    return hasImageFile(items) ? AppSettings::currentLocalImageModelId() : AppSettings::currentLocalTextModelId();
}

qsizetype RequestRunner::textToSendCharacterCount(const Inputs& inputs) const
{
    // Matches promptContextItems: a blank grabbed text is left out there and counts as 0 here,
    // while any other counts untrimmed. Images add nothing.
    qsizetype count = inputs.grabbedText.trimmed().isEmpty() ? 0 : Graphemes::count(inputs.grabbedText);
    for (const ClipboardItem& item : inputs.previewItems) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

qsizetype RequestRunner::fullPromptCharacterCount(const QString& prompt, const QString& updatedText,
                                                 const std::optional<ClipboardItems>& contextItems)
{
    // Measures the request's own items, not the current inputs, which may have changed since it
    // was made. Without context items only the prompt and the updated text count.
    qsizetype count = Graphemes::count(prompt) + Graphemes::count(updatedText);
    for (const ClipboardItem& item : contextItems.value_or(ClipboardItems())) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

void RequestRunner::showTextTooLongAlert(std::optional<qsizetype> count, std::optional<qsizetype> limit)
{
    // Without arguments, the message gives the length of the current text and the limit for it.
    // checkProviderAndRun passes both numbers, because it measured the full prompt against the
    // other limit.
    setClipboardTextTooLongAlertMessage(
        Plurals::counted("This text is too long to send as a prompt (%Ln character(s)). Please shorten it to %L1 characters "
                         "or less. You can still copy or paste the full text.",
                         count.value_or(textToSendCharacterCount(m_host.requestInputs())))
            .arg(limit.value_or(maxTextToSendCharacters)));
    // Raised last, so that the alert opens with its new message.
    setShowClipboardTextTooLongAlert(true);
}

QString RequestRunner::providerDisplayName(AppSettings::AIProvider provider)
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

QString RequestRunner::disclosedProviderName()
{
    const QString name = providerDisplayName(AppSettings::AIProvider::customKey);
    if (currentCustomProvider() != AppSettings::CustomProvider::openAI)
        return name;
    // The base URL is a setting, so the provider's name alone would not tell where the text goes.
    // Only the host is added, without scheme, port or path.
    return name + QStringLiteral(" at ") + QUrl(AppSettings::currentOpenAICompatibleBaseURL()).host();
}

void RequestRunner::dismissQuestions()
{
    setShowPromptPrivacyDisclosure(false);
    setShowLocalImageModelWarning(false);
    hideDownloadQuestion();
    setShowClipboardTextTooLongAlert(false);
    setClipboardTextTooLongAlertMessage({});
    setErrorMessage(std::nullopt);
    // Drops only a request that waits for an answer; one that is already running goes on.
    m_pendingSubmission.reset();
}

void RequestRunner::abandonForRemovedEntry(int index)
{
    if (m_isProcessing) {
        // Must be set before stopProcessing, which reaches restoreSubmittedPrompt: the flag keeps
        // the removed entry's prompt from returning to the input and is cleared there.
        m_suppressNextPromptInputRestore = true;
        stopProcessing();
    }
    forgetPersistedSelection(index);
    m_pendingSubmission.reset();
    setShowPromptPrivacyDisclosure(false);
    setShowLocalImageModelWarning(false);
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
}

// Request execution.

QCoro::Task<> RequestRunner::runRequest(PendingSubmission request, AppSettings::CustomProvider vendor, quint64 generation,
                                           std::shared_ptr<CancelHandle> cancel)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    TransformResult result;
    std::exception_ptr failure;
    try {
        // The on-device call also gets handlers tied to this generation; the external one needs
        // only the provider and the cancel handle.
        if (request.provider == AppSettings::AIProvider::customKey)
            result = co_await services.transformText(vendor, request.updatedText, request.prompt, request.contextItems, cancel);
        else
            result = co_await services.transformTextLocally(request.updatedText, request.prompt, request.contextItems,
                                                            beginLocalRun(localModelId(request.contextItems), generation), cancel);
    } catch (...) {
        // Only stored here, so that the check below comes before any handling: the late error of a
        // stopped request is dropped instead of shown.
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

void RequestRunner::finishRequest(const QString& result, bool truncated, const PromptResultDestination& destination)
{
    // Only a result that is both cut off and empty is discarded. An empty but complete one is
    // stored, and so is a partial text.
    if (!truncated || !result.isEmpty()) {
        if (const auto index = destination.originalClipboardItemIndex()) {
            m_host.writeResult(result, *index);
        } else {
            QStringList versions = m_updatedTextHistory;
            versions << result;
            setUpdatedTextHistory(ResultVersionList::newest(versions, maxUpdatedTextHistoryPerSelection));
            // Uses the size of the stored list, which may have been shortened, so the index points
            // at its last version.
            setUpdatedTextHistoryIndex(int(m_updatedTextHistory.size()) - 1);
            setUpdatedContent(result);
            // Written at once, without waiting for the 400 ms pause that the change of content
            // starts.
            cacheUpdatedContentForSelection();
        }
    }
    // Comes in addition to the partial text stored above, not in place of it.
    if (truncated)
        setErrorMessage(QString::fromLatin1(cutOffMessage));
    endRequest();
}

void RequestRunner::handleRequestFailure(std::exception_ptr error, const PendingSubmission& request)
{
    // The model it had to fetch is not ready: its download failed.
    const OptionalText downloading = m_localModel.missingModel();
    // Must follow the reading of missingModel, because it ends the local run that this answer
    // comes from.
    endRequest();
    restoreSubmittedPrompt(request);
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        // A missing key or model choice is put right in the settings, so these two open them
        // instead of showing an alert.
        if (request.provider == AppSettings::AIProvider::customKey
            && (failure.kind() == ProviderError::Kind::apiKeyNotSet || failure.kind() == ProviderError::Kind::modelNotSelected)) {
            m_host.openSettings();
            return;
        }
        setErrorMessage(failure.errorDescription());
    } catch (...) {
        // The retry goes through startRequest, so the length and provider checks run again, and a
        // submission's prompt is once more reported as sent.
        showFailure(std::current_exception(), [this, request] { startRequest(request); });
    }
    // Comes after the branches above, since it passes on the message they have set.
    if (downloading)
        m_localModel.announceDownloadEnded(*downloading, m_errorMessage);
}

void RequestRunner::showFailure(std::exception_ptr error, std::function<void()> retry)
{
    try {
        // Rethrown to sort the error by type. Only a hub error that may pass gets the retry; other
        // exceptions show their text under the plain title.
        std::rethrow_exception(error);
    } catch (const HubError& failure) {
        showError(LocalModelDownloadText::downloadFailedTitle(), QString::fromUtf8(failure.what()),
                  failure.mayPassOnRetry() ? std::move(retry) : nullptr);
    } catch (const std::exception& failure) {
        setErrorMessage(QString::fromUtf8(failure.what()));
    }
}

void RequestRunner::showError(const QString& title, const QString& message, std::function<void()> retry)
{
    // Cleared first: the title and Retry reach the alert with the message.
    setErrorMessage(std::nullopt);
    m_errorTitle = title;
    m_retryAfterError = std::move(retry);
    // Assigned directly, because setErrorMessage would reset the title and the retry that were
    // just stored.
    assign(m_errorMessage, OptionalText(message), &RequestRunner::errorMessageChanged);
}

void RequestRunner::retryAfterError()
{
    // Taken out first, because setErrorMessage clears the stored retry. If another request has
    // started by now, the retry is dropped.
    const std::function<void()> retry = std::exchange(m_retryAfterError, nullptr);
    setErrorMessage(std::nullopt);
    if (retry && !isRequestUnderWay())
        retry();
}

void RequestRunner::stopProcessing()
{
    // Copied before endRequest resets it. A download of the model alone sets no m_runningRequest,
    // so stopping one leaves the prompt untouched.
    const std::optional<PendingSubmission> request = m_currentPromptTask.isRunning() ? m_runningRequest : std::nullopt;
    // Outdates the generation before endRequest cancels the work, so that a coroutine resumed by
    // that cancel already finds itself stopped and returns without reporting anything.
    m_currentPromptTask.cancel();
    endRequest();
    // A stopped request ends as a cancelled one: silently, with a submission's prompt back.
    if (request)
        restoreSubmittedPrompt(*request);
}

ProviderServices::LocalHandlers RequestRunner::beginLocalRun(const QString& modelId, quint64 generation)
{
    // The handlers can ask whether their run is still the current one, which lets late reports of
    // a stopped or replaced run be told apart.
    return m_localModel.begin(modelId, [this, generation] { return m_currentPromptTask.isCurrent(generation); });
}

// The common end of a run that finished, failed or was stopped. The exchange empties the handle,
// so a second call does not cancel the same work again.
void RequestRunner::endRequest()
{
    // Whatever the request still has under way (a transfer, a download, a generation) stops.
    if (const std::shared_ptr<CancelHandle> cancel = std::exchange(m_runningRequestCancel, nullptr))
        cancel->cancel();
    m_runningRequest.reset();
    m_localModel.end();
    m_currentPromptTask.cancel();
    setIsProcessing(false);
}

void RequestRunner::restoreSubmittedPrompt(const PendingSubmission& request)
{
    // A regeneration took no prompt from the input, so it has none to give back. The suppress flag
    // holds for one ending and is cleared below whatever the kind of request.
    if (request.kind == PendingSubmissionKind::submit && !m_suppressNextPromptInputRestore)
        m_host.restorePrompt(request.prompt);
    m_suppressNextPromptInputRestore = false;
}

bool RequestRunner::isRequestUnderWay() const { return m_isProcessing || m_isCheckingProvider; }

// The question names the download's size, which the model hub is asked for first; a hub that stays
// silent gets a moment, then the question goes without it.
void RequestRunner::promptLocalModelDownload(const std::optional<ClipboardItems>& items)
{
    const QString modelId = localModelId(items);
    setLocalModelDownloadPromptModelName(LocalModelDownloadText::modelName(modelId));
    // The timer and the hub's reply race under this one token. Whichever reaches
    // askLocalModelDownload first finishes it, and the other then returns without effect, so the
    // question is asked once.
    const quint64 question = m_downloadQuestionTask.start();
    Platform::mainScheduler().postAfter(downloadSizeWait, [self = QPointer(this), question, modelId] {
        if (self)
            self->askLocalModelDownload(question, modelId, std::nullopt);
    });
    askWithRemoteSize(question, modelId);
}

QCoro::Task<> RequestRunner::askWithRemoteSize(quint64 question, QString modelId)
{
    QPointer self(this);
    const std::optional<qint64> size = co_await ProviderServices::shared().remoteModelSize(modelId);
    if (self)
        askLocalModelDownload(question, modelId, size);
}

void RequestRunner::askLocalModelDownload(quint64 question, const QString& modelId, std::optional<qint64> modelBytes)
{
    if (!m_downloadQuestionTask.isCurrent(question))
        return;
    m_downloadQuestionTask.finish(question);
    const ProviderServices& services = ProviderServices::shared();
    const qint64 onDisk = services.downloadedBytes(modelId);
    const ModelStorage storage = services.modelStorage();
    const QString name = LocalModelDownloadText::modelName(modelId);
    // The branch reads *modelBytes, so it relies on exceedsFreeSpace being false for an unknown
    // size. Too little space ends the matter without a question: the waiting request is dropped
    // and the error offers no retry.
    if (LocalModelDownloadText::exceedsFreeSpace(modelBytes, onDisk, storage)) {
        setLocalModelDownloadPromptModelName({});
        cancelPendingSubmission();
        showError(LocalModelDownloadText::notEnoughSpaceTitle(),
                  LocalModelDownloadText::notEnoughSpaceMessage(name, *modelBytes, onDisk, storage), nullptr);
        return;
    }
    setLocalModelDownloadPromptMessage(LocalModelDownloadText::question(name, modelBytes, onDisk, storage));
    setShowLocalModelDownloadPrompt(true);
}

void RequestRunner::downloadLocalModel(const QString& modelId)
{
    if (isRequestUnderWay())
        return;
    // Shares the processing flag, the generation and the cancel handle with prompt requests, so
    // stopProcessing works for a download too, and submissions are refused while it runs.
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    const quint64 generation = m_currentPromptTask.start();
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runLocalModelDownload(modelId, generation, m_runningRequestCancel);
}

QCoro::Task<> RequestRunner::runLocalModelDownload(QString modelId, quint64 generation, std::shared_ptr<CancelHandle> cancel)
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
    // Ends the run before the failure is shown, because a retry is refused while m_isProcessing is
    // still set.
    endRequest();
    if (failure)
        showFailure(failure, [this, modelId] { downloadLocalModel(modelId); });
    // Comes last so that it carries this run's outcome: downloadLocalModel cleared the message at
    // the start, and showFailure fills it after a failure.
    m_localModel.announceDownloadEnded(modelId, m_errorMessage);
}
