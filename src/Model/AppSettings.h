#pragma once

#include "GlobalHotkey.h"

#include <QString>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

// Validating access to the settings: each accessor repairs an out-of-range stored value, writes
// the repair back (only when it differs from what is stored) and returns it.
class AppSettings {
public:
    enum class AIProvider { local, customKey };
    enum class CustomProvider { openAI, claude, gemini };
    enum class LocalModelOption { qwen35_2B_6bit };

    static const std::vector<AIProvider>& allAIProviders();
    static QString rawValue(AIProvider provider);
    static QString displayName(AIProvider provider);
    static std::optional<AIProvider> aiProvider(const QString& rawValue);

    static const std::vector<CustomProvider>& allCustomProviders();
    static QString rawValue(CustomProvider provider);
    static QString displayName(CustomProvider provider);
    static std::optional<CustomProvider> customProvider(const QString& rawValue);

    static const std::vector<LocalModelOption>& allLocalModelOptions();
    static const std::vector<LocalModelOption>& selectableLocalModelOptions();
    static QString rawValue(LocalModelOption option);
    static QString displayName(LocalModelOption option);
    static std::optional<LocalModelOption> localModelOption(const QString& rawValue);
    static constexpr LocalModelOption defaultLocalModelOption = LocalModelOption::qwen35_2B_6bit;

    static const std::set<qint64>& allowedUnloadMinutes();

    static qint64 currentMaxClipboardHistory();
    // The limit the history may be trimmed to: none while the settings file could not be read and
    // no limit was set since, so a default never trims a longer history the user kept.
    static std::optional<qint64> trustedMaxClipboardHistory();
    static AIProvider currentAIProvider();
    static std::optional<QString> normalizedOpenAICompatibleBaseURL(const QString& text);
    // The text without any "/" at its start or end.
    static QString trimmingSlashes(const QString& text);
    // The base URL setting normalised; the default endpoint when blank; a text that is no http(s)
    // URL with a host stays as written, so requests to it fail rather than reach the default.
    static QString currentOpenAICompatibleBaseURL();
    static std::optional<QString> currentOpenAIModelId();
    static std::optional<QString> currentClaudeModelId();
    static std::optional<QString> currentGeminiModelId();
    static QString currentLocalTextModelId();
    static QString currentLocalImageModelId();
    static bool isNotedDeleteConfirmationSuppressed();
    static qint64 currentAutoCheckForUpdates();
    static GlobalHotkey currentGlobalHotkey();
    static bool isMainWindowPinned();

    static void setLocalTextModelId(const QString& id);
    static void setLocalImageModelId(const QString& id);
    static void setOpenAICompatibleBaseURL(const QString& text);
    static void setMainWindowPinned(bool pinned);
    // The answer "remember" to the noted-delete question: not asked again for 15 minutes.
    static void suppressNotedDeleteConfirmation();
    static constexpr std::chrono::seconds notedDeleteSuppression { 900 };

    // Brings every stored setting into range; run once per launch.
    static void sanitizeStoredSettings();
    // Writes every bound key its default and unpins the main window.
    static void resetToDefaults();

    static constexpr const char* mainWindowPinnedKey = "mainWindowPinned";

private:
    static QString storedFormOfBaseURL(const QString& text);
    static bool isAcceptedTextModelId(const QString& id);
    static bool isAcceptedImageModelId(const QString& id);
};
