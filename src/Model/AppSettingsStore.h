#pragma once

#include <QJsonValue>
#include <QString>
#include <vector>

class UserDefaults;

// The settings bound to keys of the user defaults. A read gives the stored value when the key
// holds a value of the property's type, the default otherwise; a write stores at once. Defaults
// are not registered: an absent key reads as its default and stays absent.
class AppSettingsStore {
public:
    static AppSettingsStore& shared();

    struct Entry {
        const char* key;
        QJsonValue defaultValue;
    };
    // The 19 bound keys with their defaults, in declaration order.
    static const std::vector<Entry>& entries();

    static constexpr const char* defaultOpenAICompatibleBaseURL = "https://api.openai.com/v1";
    static constexpr const char* defaultLocalModelId = "mlx-community/Qwen3.5-2B-6bit";

    qint64 maxClipboardHistory() const;
    void setMaxClipboardHistory(qint64 value);
    QString aiProviderRaw() const;
    void setAiProviderRaw(const QString& value);
    QString customProviderRaw() const;
    void setCustomProviderRaw(const QString& value);
    QString openAIModelId() const;
    void setOpenAIModelId(const QString& value);
    QString openAICompatibleBaseURL() const;
    void setOpenAICompatibleBaseURL(const QString& value);
    QString claudeModelId() const;
    void setClaudeModelId(const QString& value);
    QString geminiModelId() const;
    void setGeminiModelId(const QString& value);
    qint64 globalHotkeyKeyCode() const;
    void setGlobalHotkeyKeyCode(qint64 value);
    qint64 globalHotkeyModifiers() const;
    void setGlobalHotkeyModifiers(qint64 value);
    bool hotkeyOnboardingCompleted() const;
    void setHotkeyOnboardingCompleted(bool value);
    bool externalProviderDisclosureDisabled() const;
    void setExternalProviderDisclosureDisabled(bool value);
    bool richTextSupportEnabled() const;
    void setRichTextSupportEnabled(bool value);
    bool hideQuorvelFromScreenCapture() const;
    void setHideQuorvelFromScreenCapture(bool value);
    QString localTextModelId() const;
    void setLocalTextModelId(const QString& value);
    QString localImageModelId() const;
    void setLocalImageModelId(const QString& value);
    qint64 localModelUnloadAfterMinutes() const;
    void setLocalModelUnloadAfterMinutes(qint64 value);
    bool localImageModelWarningDisabled() const;
    void setLocalImageModelWarningDisabled(bool value);
    double notedClipboardDeleteConfirmationSuppressedUntil() const;
    void setNotedClipboardDeleteConfirmationSuppressedUntil(double value);
    qint64 autoCheckForUpdates() const;
    void setAutoCheckForUpdates(qint64 value);

private:
    AppSettingsStore() = default;

    static UserDefaults& defaults();
    static qint64 integer(const char* key);
    static QString string(const char* key);
    static bool boolean(const char* key);
    static double real(const char* key);
    static const QJsonValue& defaultFor(const char* key);
    static void store(const char* key, const QJsonValue& value);
};
