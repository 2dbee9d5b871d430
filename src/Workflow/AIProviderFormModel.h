#pragma once

#include "AI/LocalAIService.h"
#include "Model/AppSettings.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

// The "AI Provider" section's state: the provider, the own-key vendors (key, base URL, model
// lists and ids) and the on-device models. Every value is stored as it changes; a key goes to the
// keyring once typing pauses, one write per pause with the newest text, and only then is its
// model list asked for. Main thread only.
class AIProviderFormModel : public QObject {
    Q_OBJECT
public:
    using Vendor = AppSettings::CustomProvider;
    using DeleteModel = std::function<QCoro::Task<>(LocalAIService::DownloadedModel)>;
    using ResumeDownload = std::function<void(const QString& modelId)>;

    // What the app does with the on-device model, as its host tells: a request or download under
    // way (no download can start then), and the model being downloaded with its progress line.
    struct DownloadActivity {
        bool busy = false;
        QString modelId;
        QString progressLine;
        bool operator==(const DownloadActivity&) const = default;
    };

    // `deleteModel`: removes one downloaded model; empty: LocalAIService::deleteModel.
    // `resumeDownload`: downloads the rest of a partly downloaded model; empty: none offered.
    explicit AIProviderFormModel(DeleteModel deleteModel = {}, ResumeDownload resumeDownload = {}, QObject* parent = nullptr);

    // How long typing must pause before a key is written and its list requested.
    static constexpr std::chrono::milliseconds typingPause { 500 };

    // Fills everything but the keys from the stored settings.
    void load();
    // Reads the three keys from the keyring; ends when all reads have.
    QCoro::Task<> readKeys();
    // A list request for every vendor whose key field holds a key.
    void loadModelsForConfiguredProviders();

    AppSettings::AIProvider provider() const { return m_provider; }
    void setProvider(AppSettings::AIProvider provider);
    Vendor vendor() const { return m_vendor; }
    void setVendor(Vendor vendor);

    QString keyInput(Vendor vendor) const { return state(vendor).keyInput; }
    void setKeyInput(Vendor vendor, const QString& text);
    // Why the keyring failed the last read or write of this vendor's key; empty after a success.
    QString keyFailure(Vendor vendor) const { return state(vendor).keyFailure; }
    bool hasKey(Vendor vendor) const { return !keyInput(vendor).trimmed().isEmpty(); }
    static QString keyPlaceholder(Vendor vendor);
    // Writes a key still waiting for the typing pause at once: the window is closing.
    void writePendingKeys();

    QString baseURLInput() const { return m_baseURLInput; }
    // Stores a usable text at once; plain http to another computer waits for consent.
    void setBaseURLInput(const QString& text);
    // Return in the field: true when the text was stored (and the list requested); false when
    // plain http still needs consent.
    bool submitBaseURL();
    // The field lost the focus: an edited address that needs no consent gets its list.
    void finishBaseURLEditing();
    void restoreDefaultBaseURL();
    bool canRestoreDefaultBaseURL() const;
    // The warning under the field, empty when there is none.
    QString baseURLWarning() const;
    // The field holds plain http to another computer that is not stored yet.
    bool baseURLNeedsConsent() const;
    // The user agreed to plain http: stores the field's text and requests the list.
    void acceptPlainHttp();

    bool showAllModels() const { return m_showAllModels; }
    void setShowAllModels(bool on);
    static bool offersShowAllModels(Vendor vendor) { return vendor != Vendor::claude; }

    QStringList models(Vendor vendor) const { return state(vendor).models; }
    bool isLoading(Vendor vendor) const { return state(vendor).loading; }
    QString modelId(Vendor vendor) const { return state(vendor).modelId; }
    void setModelId(Vendor vendor, const QString& id);
    // A list request runs, or follows once typing paused and the key is written.
    bool listIsComing(Vendor vendor) const;
    // The menu's empty row, present while the chosen id is not in the list.
    std::optional<QString> modelMenuPlaceholder(Vendor vendor) const;
    // The line under the own-key block; empty when there is none.
    QString statusLine(Vendor vendor) const;

    // On-device models.
    QString localTextModelId() const { return m_localTextModelId; }
    void setLocalTextModelId(const QString& id);
    QString localImageModelId() const { return m_localImageModelId; }
    void setLocalImageModelId(const QString& id);
    bool showsLicenseLine() const;
    qint64 unloadAfterMinutes() const { return m_unloadAfterMinutes; }
    void setUnloadAfterMinutes(qint64 minutes);
    const QList<LocalAIService::DownloadedModel>& downloadedModels() const { return m_downloadedModels; }
    void refreshDownloadedModels();
    const std::optional<LocalAIService::DownloadedModel>& pendingDeletion() const { return m_pendingDeletion; }
    void requestModelDeletion(const LocalAIService::DownloadedModel& model);
    void cancelModelDeletion();
    void confirmModelDeletion();
    bool isDeletingModel() const { return m_isDeleting; }
    // A partly downloaded model: whether its download can go on now, and going on with it.
    bool canResumeDownload(const LocalAIService::DownloadedModel& model) const;
    void resumeDownload(const LocalAIService::DownloadedModel& model);
    // The model's download runs now.
    bool isDownloading(const LocalAIService::DownloadedModel& model) const;
    const DownloadActivity& downloadActivity() const { return m_downloadActivity; }
    // A download that ends leaves the list as the disk has it then.
    void setDownloadActivity(const DownloadActivity& activity);
    // The line under a model's name: its size on disk, or how far its download came.
    QString statusText(const LocalAIService::DownloadedModel& model) const;
    static QString sizeText(qint64 bytes);
    QString deleteModelMessage() const;

Q_SIGNALS:
    void changed();
    // A failure the form shows in its shared alert.
    void alertRequested(const QString& title, const QString& message);
    // A list request ended, whether its answer was taken or dropped as outdated.
    void listRequestEnded(AppSettings::CustomProvider vendor);

private:
    struct VendorState {
        QString keyInput;
        QString keyFailure;
        QStringList models;
        bool loading = false;
        QString modelId;
        // Why the last list request failed, in the client's words; empty otherwise.
        QString listFailure;
        quint64 listGeneration = 0;
        bool writingKey = false;
        std::optional<QString> keyToWrite;
        // Typing goes on: the key waits for the pause.
        bool typing = false;
        quint64 keyEdits = 0;
    };
    VendorState& state(Vendor vendor) { return m_vendors[size_t(vendor)]; }
    const VendorState& state(Vendor vendor) const { return m_vendors[size_t(vendor)]; }

    void typingPaused(Vendor vendor, quint64 edit);
    QCoro::Task<> writeKeys(Vendor vendor);
    QCoro::Task<> loadModels(Vendor vendor);
    void applyBaseURL(const QString& text);
    void clearList(Vendor vendor);
    void requestOpenAIListIfKeyed();
    QCoro::Task<> deleteModel(LocalAIService::DownloadedModel model);
    static void storeModelId(Vendor vendor, const QString& id);
    static QString storedModelId(Vendor vendor);

    DeleteModel m_deleteModel;
    ResumeDownload m_resumeDownload;
    DownloadActivity m_downloadActivity;
    AppSettings::AIProvider m_provider = AppSettings::AIProvider::local;
    Vendor m_vendor = Vendor::openAI;
    std::array<VendorState, 3> m_vendors;
    QString m_baseURLInput;
    // The field was edited since the OpenAI-compatible list was last asked for.
    bool m_baseURLEdited = false;
    bool m_showAllModels = false;
    QString m_localTextModelId;
    QString m_localImageModelId;
    qint64 m_unloadAfterMinutes = 15;
    QList<LocalAIService::DownloadedModel> m_downloadedModels;
    std::optional<LocalAIService::DownloadedModel> m_pendingDeletion;
    bool m_isDeleting = false;
};
