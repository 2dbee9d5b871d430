#pragma once

#include "CancellableTask.h"
#include "ClipboardSelectionKey.h"
#include "LocalModelIndicator.h"
#include "PersistedSelectionCache.h"
#include "AI/ProviderServices.h"
#include "Model/AppSettings.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardRichText.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using ClipboardItems = std::vector<ClipboardItem>;
// The history's mirror keeps the history's own containers (oldest first).
using HistoryItems = std::deque<ClipboardItem>;
using OptionalIndex = std::optional<int>;
using OptionalText = std::optional<QString>;
using OptionalRichText = std::optional<ClipboardRichText>;

// The prompt's way to an answer: a submission with its questions and limits, the running request
// (or a download of the on-device model alone) and how it ends, the result versions of the loaded
// selection, and the caches of prompts and results, in memory and kept across restarts. The
// selection and the prompt field belong to its host. Main thread only.
class RequestRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString updatedContent READ updatedContent WRITE setUpdatedContent NOTIFY updatedContentChanged)
    Q_PROPERTY(QStringList updatedTextHistory READ updatedTextHistory WRITE setUpdatedTextHistory NOTIFY updatedTextHistoryChanged)
    Q_PROPERTY(int updatedTextHistoryIndex READ updatedTextHistoryIndex WRITE setUpdatedTextHistoryIndex NOTIFY updatedTextHistoryIndexChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(OptionalText errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showPromptPrivacyDisclosure READ showPromptPrivacyDisclosure WRITE setShowPromptPrivacyDisclosure NOTIFY showPromptPrivacyDisclosureChanged)
    Q_PROPERTY(QString promptPrivacyDisclosureProviderName READ promptPrivacyDisclosureProviderName NOTIFY promptPrivacyDisclosureProviderNameChanged)
    Q_PROPERTY(bool showLocalImageModelWarning READ showLocalImageModelWarning WRITE setShowLocalImageModelWarning NOTIFY showLocalImageModelWarningChanged)
    Q_PROPERTY(bool showLocalModelDownloadPrompt READ showLocalModelDownloadPrompt WRITE setShowLocalModelDownloadPrompt NOTIFY showLocalModelDownloadPromptChanged)
    Q_PROPERTY(QString localModelDownloadPromptModelName READ localModelDownloadPromptModelName NOTIFY localModelDownloadPromptModelNameChanged)
    Q_PROPERTY(QString localModelDownloadPromptMessage READ localModelDownloadPromptMessage NOTIFY localModelDownloadPromptMessageChanged)
    Q_PROPERTY(bool showClipboardTextTooLongAlert READ showClipboardTextTooLongAlert WRITE setShowClipboardTextTooLongAlert NOTIFY showClipboardTextTooLongAlertChanged)
    Q_PROPERTY(QString clipboardTextTooLongAlertMessage READ clipboardTextTooLongAlertMessage NOTIFY clipboardTextTooLongAlertMessageChanged)

public:
    // One selection's result versions in memory.
    struct CachedUpdatedContent {
        QStringList history;
        int currentIndex = 0;
    };

    enum class PendingSubmissionKind { submit, regenerate };

    // Where an answer goes: into a history entry's text, or a new result version.
    class PromptResultDestination {
    public:
        static PromptResultDestination updated() { return PromptResultDestination(std::nullopt); }
        static PromptResultDestination originalClipboardItem(int index) { return PromptResultDestination(index); }
        // The history index whose text the answer replaces; none for a new result version.
        std::optional<int> originalClipboardItemIndex() const { return m_index; }

    private:
        explicit PromptResultDestination(std::optional<int> index) : m_index(index) { }
        std::optional<int> m_index;
    };

    // A request held back while a question is on screen.
    struct PendingSubmission {
        PendingSubmissionKind kind;
        AppSettings::AIProvider provider;
        QString prompt;
        QString updatedText;
        std::optional<ClipboardItems> contextItems;
        PromptResultDestination resultDestination;
    };

    // What a request sends along, as the host has it loaded.
    struct Inputs {
        QString prompt;
        QString grabbedText;
        OptionalRichText grabbedRichText;
        ClipboardItems previewItems;
        QString originalText;
        // The one text entry selected without a grab: an answer with nothing loaded replaces it.
        OptionalIndex singleSelectedTextIndex;
    };

    // What the runner reads of the selection and the prompt field, and does to them.
    class Host {
    public:
        virtual ~Host() = default;
        virtual Inputs requestInputs() const = 0;
        // The prompt went: it joins the prompt history, and the field and its suggestions empty.
        virtual void promptSent(const QString& prompt) = 0;
        // A submission that failed or stopped gives its prompt back to the field.
        virtual void restorePrompt(const QString& prompt) = 0;
        // Puts an answer into the history entry it was asked for.
        virtual void writeResult(const QString& result, int index) = 0;
        virtual void openSettings() = 0;
        // The selection whose prompt and results are loaded; none for a grab or nothing selected.
        virtual std::optional<ClipboardSelectionKey> loadedSelection() const = 0;
        // The clipboard history as stored, oldest first.
        virtual const HistoryItems& history() const = 0;
    };

    static constexpr int maxUpdatedTextHistoryPerSelection = 20;
    // How long the download question waits for the model hub to tell the model's size.
    static constexpr std::chrono::seconds downloadSizeWait { 3 };
    static constexpr int maxPersistedSelectionCacheEntries = 500;
    static constexpr const char* persistedSelectionCacheKey = "contentViewModel.persistedSelectionCache.v1";
    // Characters (graphemes) of the text to send, and of the whole request.
    static constexpr qsizetype maxTextToSendCharacters = 100000;
    static constexpr qsizetype maxFullPromptCharacters = 220000;
    static constexpr const char* plainErrorTitle = "Error";
    static constexpr const char* variationRequest
        = "\n\nProvide a different variation or alternative from your previous response.";
    static constexpr const char* cutOffMessage
        = "The response was cut off because the model reached its output limit, so the result may be incomplete. "
          "This often happens when a reasoning model spends its budget thinking. Try again, simplify the request, "
          "or split it into smaller parts.";

    // State (RequestRunner.cpp).
    explicit RequestRunner(Host& host, QObject* parent = nullptr);

    // The result shown; the result editor and the selection's loading write it too.
    const QString& updatedContent() const { return m_updatedContent; }
    void setUpdatedContent(const QString& value);
    const QStringList& updatedTextHistory() const { return m_updatedTextHistory; }
    void setUpdatedTextHistory(const QStringList& value);
    int updatedTextHistoryIndex() const { return m_updatedTextHistoryIndex; }
    void setUpdatedTextHistoryIndex(int value);
    bool isProcessing() const { return m_isProcessing; }
    // Only a request or a download sets it; tests put the views in the busy state with it.
    void setIsProcessing(bool value);
    const OptionalText& errorMessage() const { return m_errorMessage; }
    // A message set here has the plain title and no Retry.
    void setErrorMessage(const OptionalText& value);
    // The error alert's title: "Error", or what failed.
    const QString& errorTitle() const { return m_errorTitle; }
    // Whether the failure shown may pass when the same request runs again.
    bool canRetryAfterError() const { return bool(m_retryAfterError); }
    // Clears the error and runs the failed request (or download) again, without its questions.
    void retryAfterError();
    bool showPromptPrivacyDisclosure() const { return m_showPromptPrivacyDisclosure; }
    void setShowPromptPrivacyDisclosure(bool value);
    const QString& promptPrivacyDisclosureProviderName() const { return m_promptPrivacyDisclosureProviderName; }
    bool showLocalImageModelWarning() const { return m_showLocalImageModelWarning; }
    void setShowLocalImageModelWarning(bool value);
    bool showLocalModelDownloadPrompt() const { return m_showLocalModelDownloadPrompt; }
    void setShowLocalModelDownloadPrompt(bool value);
    const QString& localModelDownloadPromptModelName() const { return m_localModelDownloadPromptModelName; }
    // The question's text: the model, its size and the folder it goes to.
    const QString& localModelDownloadPromptMessage() const { return m_localModelDownloadPromptMessage; }
    bool showClipboardTextTooLongAlert() const { return m_showClipboardTextTooLongAlert; }
    void setShowClipboardTextTooLongAlert(bool value);
    const QString& clipboardTextTooLongAlertMessage() const { return m_clipboardTextTooLongAlertMessage; }

    const std::optional<PendingSubmission>& pendingSubmission() const { return m_pendingSubmission; }
    // The prompt of the last request, which Regenerate sends again.
    const OptionalText& lastPrompt() const { return m_lastPrompt; }
    LocalModelIndicator& localModel() { return m_localModel; }
    const QHash<ClipboardSelectionKey, CachedUpdatedContent>& updatedTextCache() const { return m_updatedTextCache; }
    const QHash<ClipboardSelectionKey, QString>& promptTextCache() const { return m_promptTextCache; }
    const PersistedSelectionCache& persistedSelectionCache() const { return m_persistedSelectionCache; }

    // Prompt submission and request execution (RequestRunner.cpp).
    // A submission sends the prompt field; Regenerate the last one again, asking for a
    // variation. A request that needs a confirmation waits in `pendingSubmission` until it comes.
    void submitPrompt();
    void regenerate();
    void confirmPromptPrivacyDisclosure(bool dontAskAgain);
    void confirmLocalImageModelWarning(bool dontShowAgain);
    void confirmLocalModelDownload();
    // The download question was declined: the request waiting for it is dropped.
    void declineLocalModelDownload();
    // Downloads the on-device model's missing files (a partial download resumes) without a request;
    // it runs, reports and stops like one. Nothing happens while a request is under way.
    void downloadLocalModel(const QString& modelId);
    // The image-model warning's way to Preferences: the waiting request is dropped.
    void openSettingsInsteadOfLocalImageModel();
    // A confirmation was cancelled.
    void cancelPendingSubmission();
    // Ends the running request as a cancelled one: no message, a submission's prompt back.
    void stopProcessing();
    // Every question and alert of a submission goes, with the error and the request waiting for them.
    void dismissQuestions();
    // The history entry at `index` is about to be removed: a running request stops without giving
    // its prompt back, the entry's cached results go, and so do a waiting request and its questions.
    void abandonForRemovedEntry(int index);

    // Result versions of the loaded selection (RequestRunnerVersions.cpp).
    // True when results exist and none of them is shown yet.
    bool isDeferredUpdatedHistoryDisplay() const;
    // The version index to cache: inside the versions, 0 without any.
    int clampedUpdatedTextHistoryIndex() const;
    void goToPreviousVersion();
    void goToNextVersion();
    bool canGoToPreviousVersion() const;
    bool canGoToNextVersion() const;
    // "2 of 5"; empty while no version is shown.
    QString updatedTextVersionLabel() const;
    bool canClearUpdated() const;
    // No versions and no result.
    void clearVersions();
    // The result editor's draft became version `index` of `versions`, for `owner` (none: the loaded state).
    void storeEditedVersion(const std::optional<ClipboardSelectionKey>& owner, const QStringList& versions, int index,
                            const QString& draft);

    // Result caches, in memory and kept across restarts (RequestRunnerResultCaches.cpp).
    static QString persistedSelectionKey(const ClipboardItems& items);
    // Reads the persisted cache and fills the in-memory caches for the entries in the history.
    void loadPersistedSelectionCache();
    // The loaded selection's versions go into the in-memory and persisted caches.
    void cacheUpdatedContentForSelection();
    // The loaded selection's prompt and versions go into the caches, the persisted one included.
    void storeLoadedState(const QString& prompt);
    // The selection's prompt and versions go into the in-memory caches only.
    void cacheInMemory(const ClipboardSelectionKey& owner, const QString& prompt);
    QString cachedPrompt(const ClipboardSelectionKey& owner) const { return m_promptTextCache.value(owner); }
    // Shows the versions cached for the selection, none shown yet; without any, none at all.
    void restoreCachedVersions(const ClipboardItems& items);
    void storePersistedSelection(const ClipboardSelectionKey& key);
    // Whether one of the selection's entries has left the history.
    bool holdsGoneEntry(const ClipboardSelectionKey& key) const;
    // Drops what the caches keep for the one-entry selection of the history entry at `index`.
    void forgetPersistedSelection(int index);
    // Drops cached selections holding entries that left the history.
    void reconcilePersistedSelectionsWithHistory();
    // Deleted entries take their prompts and results with them, in memory and on disk, at once.
    void purgeCachesOfGoneEntries();
    // The history emptied: every cache goes, on disk too.
    void forgetAllCaches();

Q_SIGNALS:
    void updatedContentChanged();
    void updatedTextHistoryChanged();
    void updatedTextHistoryIndexChanged();
    void isProcessingChanged();
    void errorMessageChanged();
    void showPromptPrivacyDisclosureChanged();
    void promptPrivacyDisclosureProviderNameChanged();
    void showLocalImageModelWarningChanged();
    void showLocalModelDownloadPromptChanged();
    void localModelDownloadPromptModelNameChanged();
    void localModelDownloadPromptMessageChanged();
    void showClipboardTextTooLongAlertChanged();
    void clipboardTextTooLongAlertMessageChanged();

private:
    void setPromptPrivacyDisclosureProviderName(const QString& value);
    void setLocalModelDownloadPromptModelName(const QString& value);
    void setLocalModelDownloadPromptMessage(const QString& value);
    void setClipboardTextTooLongAlertMessage(const QString& value);
    // Stores `value` and announces a real change.
    template<typename T>
    void assign(T& field, const T& value, void (RequestRunner::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    // Submission and execution.
    bool isRequestUnderWay() const;
    void confirmOrStart(const PendingSubmission& request);
    void promptLocalModelDownload(const std::optional<ClipboardItems>& items);
    QCoro::Task<> askWithRemoteSize(quint64 question, QString modelId);
    // Shows the download question, or refuses the download when the disk cannot hold it.
    void askLocalModelDownload(quint64 question, const QString& modelId, std::optional<qint64> modelBytes);
    void hideDownloadQuestion();
    void startRequest(const PendingSubmission& request);
    QCoro::Task<> checkProviderAndRun(PendingSubmission request, AppSettings::CustomProvider vendor);
    QCoro::Task<bool> canUseProvider(AppSettings::AIProvider provider, AppSettings::CustomProvider vendor);
    // The vendor setting, an unknown value repaired to OpenAI-compatible.
    static AppSettings::CustomProvider currentCustomProvider();
    QCoro::Task<> runRequest(PendingSubmission request, AppSettings::CustomProvider vendor, quint64 generation,
                             std::shared_ptr<CancelHandle> cancel);
    void finishRequest(const QString& result, bool truncated, const PromptResultDestination& destination);
    void handleRequestFailure(std::exception_ptr error, const PendingSubmission& request);
    // A failure that is no provider's: a download's with its title and, where it may pass, Retry.
    void showFailure(std::exception_ptr error, std::function<void()> retry);
    void showError(const QString& title, const QString& message, std::function<void()> retry);
    QCoro::Task<> runLocalModelDownload(QString modelId, quint64 generation, std::shared_ptr<CancelHandle> cancel);
    // The indicator follows the on-device model for as long as the request of `generation` runs.
    ProviderServices::LocalHandlers beginLocalRun(const QString& modelId, quint64 generation);
    void endRequest();
    void restoreSubmittedPrompt(const PendingSubmission& request);
    qsizetype textToSendCharacterCount(const Inputs& inputs) const;
    static qsizetype fullPromptCharacterCount(const QString& prompt, const QString& updatedText,
                                              const std::optional<ClipboardItems>& contextItems);
    // Refuses a text too long; the count and limit default to the text to send and its limit.
    void showTextTooLongAlert(std::optional<qsizetype> count, std::optional<qsizetype> limit);
    static QString providerDisplayName(AppSettings::AIProvider provider);
    // The own-key vendor as the privacy disclosure names it: for an OpenAI-compatible server also
    // the host the text goes to, since that server may be anyone's.
    static QString disclosedProviderName();
    // The on-device model a request with these items needs: the image model when an image file is among them.
    static QString localModelId(const std::optional<ClipboardItems>& items);
    static std::optional<ClipboardItems> promptContextItems(const Inputs& inputs);
    PromptResultDestination resultDestination(const Inputs& inputs) const;

    // Result versions.
    void syncUpdatedContentIntoHistory();
    void normalizeUpdatedTextHistoryIndex();
    void restoreUpdatedHistory(const QStringList& versions);

    // Result caches.
    void restoreCachesFromPersistedSelections();
    // Writes the sanitised cache on the next turn; saves within one turn write once.
    void savePersistedSelectionCache();
    void writePendingPersistedSelectionCache();

    Host& m_host;
    LocalModelIndicator m_localModel;

    QString m_updatedContent;
    // An edited result reaches the caches once editing pauses.
    CancellableTask m_updatedContentDebounce;
    QStringList m_updatedTextHistory;
    int m_updatedTextHistoryIndex = 0;
    bool m_isProcessing = false;
    OptionalText m_errorMessage;
    QString m_errorTitle = QString::fromLatin1(plainErrorTitle);
    std::function<void()> m_retryAfterError;
    bool m_showPromptPrivacyDisclosure = false;
    QString m_promptPrivacyDisclosureProviderName;
    bool m_showLocalImageModelWarning = false;
    bool m_showLocalModelDownloadPrompt = false;
    QString m_localModelDownloadPromptModelName;
    QString m_localModelDownloadPromptMessage;
    // The download question waits for the model's size.
    CancellableTask m_downloadQuestionTask;
    bool m_showClipboardTextTooLongAlert = false;
    QString m_clipboardTextTooLongAlertMessage;

    // Its token is the request's generation: an answer of an older one is dropped.
    CancellableTask m_currentPromptTask;
    std::optional<PendingSubmission> m_runningRequest;
    // Aborts the running request's transfer, download or generation.
    std::shared_ptr<CancelHandle> m_runningRequestCancel;
    bool m_isCheckingProvider = false;
    bool m_suppressNextPromptInputRestore = false;
    OptionalText m_lastPrompt;
    OptionalText m_lastUpdatedText;
    std::optional<PendingSubmission> m_pendingSubmission;

    QHash<ClipboardSelectionKey, CachedUpdatedContent> m_updatedTextCache;
    QHash<ClipboardSelectionKey, QString> m_promptTextCache;
    PersistedSelectionCache m_persistedSelectionCache;
    std::optional<QByteArray> m_pendingPersistedSelectionCacheData;
};
