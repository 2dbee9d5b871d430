/*
 * Turns raw stored settings into values that callers can use as they are. Typically a getter reads
 * the settings store, checks or normalises the value, and writes a repaired one back only when the
 * stored one was not acceptable, so a second read finds nothing to repair. Enumerated settings are
 * stored as text and matched through lists of their cases. Setters for model ids and the base URL
 * apply the same checks before storing. The launch pass reuses the getters for their repairs, and
 * the reset writes the defaults directly.
 */
#include "AppSettings.h"

#include "AppSettingsStore.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Trims the stored model id, writes the trimmed text back when it differs and gives nothing
// for an empty id.
template<typename Get, typename Set>
std::optional<QString> currentModelId(Get get, Set set)
{
    // The getter and setter arrive as member pointers, so one routine serves the three providers.
    // An id of only blanks is stored back as empty text and then reported as no id.
    AppSettingsStore& store = AppSettingsStore::shared();
    const QString stored = (store.*get)();
    const QString trimmed = stored.trimmed();
    if (trimmed != stored)
        (store.*set)(trimmed);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// QUrl lower-cases the host; the normalised URL keeps the host as it was written.
QString writtenHost(const QString& raw, const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return {};
    const qsizetype authorityStart = raw.indexOf(QStringLiteral("://"));
    const qsizetype at = authorityStart < 0 ? -1 : raw.indexOf(host, authorityStart + 3, Qt::CaseInsensitive);
    return at < 0 ? host : raw.mid(at, host.size());
}

} // namespace

const std::vector<AppSettings::AIProvider>& AppSettings::allAIProviders()
{
    static const std::vector<AIProvider> all { AIProvider::local, AIProvider::customKey };
    return all;
}

QString AppSettings::rawValue(AIProvider provider)
{
    // These texts are what is stored. Changing one makes existing settings unrecognised, and
    // currentAIProvider() then resets them to local.
    return provider == AIProvider::local ? QStringLiteral("local") : QStringLiteral("custom_key");
}

QString AppSettings::displayName(AIProvider provider)
{
    return provider == AIProvider::local ? QStringLiteral("Local") : QStringLiteral("Bring your own key");
}

std::optional<AppSettings::AIProvider> AppSettings::aiProvider(const QString& raw)
{
    for (AIProvider p : allAIProviders()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

const std::vector<AppSettings::CustomProvider>& AppSettings::allCustomProviders()
{
    static const std::vector<CustomProvider> all { CustomProvider::openAI, CustomProvider::claude, CustomProvider::gemini };
    return all;
}

QString AppSettings::rawValue(CustomProvider provider)
{
    switch (provider) {
    case CustomProvider::openAI: return QStringLiteral("openai");
    case CustomProvider::claude: return QStringLiteral("claude");
    case CustomProvider::gemini: return QStringLiteral("gemini");
    }
    Q_UNREACHABLE();
}

QString AppSettings::displayName(CustomProvider provider)
{
    switch (provider) {
    case CustomProvider::openAI: return QStringLiteral("OpenAI-compatible");
    case CustomProvider::claude: return QStringLiteral("Claude");
    case CustomProvider::gemini: return QStringLiteral("Gemini");
    }
    Q_UNREACHABLE();
}

std::optional<AppSettings::CustomProvider> AppSettings::customProvider(const QString& raw)
{
    for (CustomProvider p : allCustomProviders()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

const std::vector<AppSettings::LocalModelOption>& AppSettings::allLocalModelOptions()
{
    static const std::vector<LocalModelOption> all { LocalModelOption::qwen35_2B_6bit };
    return all;
}

const std::vector<AppSettings::LocalModelOption>& AppSettings::selectableLocalModelOptions()
{
    // Image model ids are checked against this list, text model ids against
    // allLocalModelOptions(). An option present only there stays valid for text but is replaced
    // for images.
    static const std::vector<LocalModelOption> selectable { LocalModelOption::qwen35_2B_6bit };
    return selectable;
}

QString AppSettings::rawValue(LocalModelOption)
{
    // The argument is ignored because the single option has a single id. A second option needs an
    // id of its own, or localModelOption() would return the first for both.
    return QString::fromLatin1(AppSettingsStore::defaultLocalModelId);
}

QString AppSettings::displayName(LocalModelOption)
{
    return QStringLiteral("Qwen3.5 2B 6bit (text + image)");
}

std::optional<AppSettings::LocalModelOption> AppSettings::localModelOption(const QString& raw)
{
    for (LocalModelOption o : allLocalModelOptions()) {
        if (rawValue(o) == raw)
            return o;
    }
    return std::nullopt;
}

const std::set<qint64>& AppSettings::allowedUnloadMinutes()
{
    static const std::set<qint64> allowed { 0, 5, 15, 30 };
    return allowed;
}

qint64 AppSettings::currentMaxClipboardHistory()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const qint64 stored = store.maxClipboardHistory();
    // 0 becomes 1 and 25000 becomes 10000; a value inside the range is returned without a write.
    const qint64 value = std::clamp<qint64>(stored, 1, 10000);
    if (value != stored)
        store.setMaxClipboardHistory(value);
    return value;
}

std::optional<qint64> AppSettings::trustedMaxClipboardHistory()
{
    const UserDefaults& defaults = Platform::userDefaults();
    // The getter below reads an absent key as 1000 and, that being in range, does not write it. So
    // running it earlier, as the launch pass does, leaves the key absent and this test intact.
    if (defaults.startedUnreadable() && !defaults.contains(QStringLiteral("maxClipboardHistory")))
        return std::nullopt;
    return currentMaxClipboardHistory();
}

AppSettings::AIProvider AppSettings::currentAIProvider()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    if (const auto provider = aiProvider(store.aiProviderRaw()))
        return *provider;
    store.setAiProviderRaw(rawValue(AIProvider::local));
    return AIProvider::local;
}

QString AppSettings::trimmingSlashes(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('/'))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> AppSettings::normalizedOpenAICompatibleBaseURL(const QString& text)
{
    // QString::trimmed() drops exactly the Unicode white space and line breaks (Z*, U+0009-U+000D, U+0085).
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = writtenHost(trimmed, url);
    if (host.isEmpty())
        return std::nullopt;

    QString result = scheme + QStringLiteral("://") + host;
    if (url.port() != -1)
        result += QLatin1Char(':') + QString::number(url.port());
    const QString path = trimmingSlashes(url.path(QUrl::FullyEncoded));
    if (!path.isEmpty())
        result += QLatin1Char('/') + path;
    return trimmingSlashes(result);
}

// A blank setting means the default endpoint. A text that is no usable URL is kept as it stands,
// never replaced by the default: a mistyped address of the user's own server must fail, not send
// their key to another host.
QString AppSettings::storedFormOfBaseURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString::fromLatin1(AppSettingsStore::defaultOpenAICompatibleBaseURL);
    return normalizedOpenAICompatibleBaseURL(trimmed).value_or(trimmed);
}

QString AppSettings::currentOpenAICompatibleBaseURL()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const QString stored = store.openAICompatibleBaseURL();
    const QString result = storedFormOfBaseURL(stored);
    if (result != stored)
        store.setOpenAICompatibleBaseURL(result);
    return result;
}

void AppSettings::setOpenAICompatibleBaseURL(const QString& text)
{
    AppSettingsStore::shared().setOpenAICompatibleBaseURL(storedFormOfBaseURL(text));
}

std::optional<QString> AppSettings::currentOpenAIModelId()
{
    return currentModelId(&AppSettingsStore::openAIModelId, &AppSettingsStore::setOpenAIModelId);
}

std::optional<QString> AppSettings::currentClaudeModelId()
{
    return currentModelId(&AppSettingsStore::claudeModelId, &AppSettingsStore::setClaudeModelId);
}

std::optional<QString> AppSettings::currentGeminiModelId()
{
    return currentModelId(&AppSettingsStore::geminiModelId, &AppSettingsStore::setGeminiModelId);
}

bool AppSettings::isAcceptedTextModelId(const QString& id)
{
    return localModelOption(id).has_value();
}

bool AppSettings::isAcceptedImageModelId(const QString& id)
{
    const auto& selectable = selectableLocalModelOptions();
    return std::any_of(selectable.begin(), selectable.end(), [&](LocalModelOption o) { return rawValue(o) == id; });
}

QString AppSettings::currentLocalTextModelId()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const QString stored = store.localTextModelId();
    if (isAcceptedTextModelId(stored))
        return stored;
    // Reached for an empty or unknown id, for instance one of a model no longer listed; the
    // default is stored so that later reads pass the check.
    const QString fallback = rawValue(defaultLocalModelOption);
    store.setLocalTextModelId(fallback);
    return fallback;
}

QString AppSettings::currentLocalImageModelId()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const QString stored = store.localImageModelId();
    if (isAcceptedImageModelId(stored))
        return stored;
    const QString fallback = rawValue(defaultLocalModelOption);
    store.setLocalImageModelId(fallback);
    return fallback;
}

void AppSettings::setLocalTextModelId(const QString& id)
{
    AppSettingsStore::shared().setLocalTextModelId(isAcceptedTextModelId(id) ? id : rawValue(defaultLocalModelOption));
}

void AppSettings::setLocalImageModelId(const QString& id)
{
    AppSettingsStore::shared().setLocalImageModelId(isAcceptedImageModelId(id) ? id : rawValue(defaultLocalModelOption));
}

bool AppSettings::isNotedDeleteConfirmationSuppressed()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const double until = store.notedClipboardDeleteConfirmationSuppressedUntil();
    if (until == 0)
        return false;
    // Suppression set at second 1000 ends at 1900: 1899 still counts, 1900 does not. A negative,
    // infinite or NaN value never counts, since infinity would otherwise silence the question for
    // good. All of these are reset to 0 below.
    if (until > 0 && std::isfinite(until)
        && until > Clock::secondsSinceReferenceDate(Platform::clock().now())) {
        return true;
    }
    store.setNotedClipboardDeleteConfirmationSuppressedUntil(0);
    return false;
}

void AppSettings::suppressNotedDeleteConfirmation()
{
    const TimePoint until = Platform::clock().now() + notedDeleteSuppression;
    AppSettingsStore::shared().setNotedClipboardDeleteConfirmationSuppressedUntil(Clock::secondsSinceReferenceDate(until));
}

qint64 AppSettings::currentAutoCheckForUpdates()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const qint64 stored = store.autoCheckForUpdates();
    // -1, 0 and 1 are the accepted values; 2 or -5 is stored back as -1.
    if (stored >= -1 && stored <= 1)
        return stored;
    store.setAutoCheckForUpdates(-1);
    return -1;
}

GlobalHotkey AppSettings::currentGlobalHotkey()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    const qint64 storedKeyCode = store.globalHotkeyKeyCode();
    const qint64 storedModifiers = store.globalHotkeyModifiers();
    constexpr qint64 uint32Max = std::numeric_limits<quint32>::max();
    // The check comes before the narrowing cast: 4294967305 would otherwise wrap to 9 and pass for
    // a real key code.
    const auto inRange = [](qint64 v) { return v >= 0 && v <= uint32Max; };

    GlobalHotkey hotkey;
    hotkey.keyCode = static_cast<quint32>(inRange(storedKeyCode) ? storedKeyCode : GlobalHotkey::defaultKeyCode);
    hotkey.modifiers = static_cast<quint32>(inRange(storedModifiers) ? storedModifiers : GlobalHotkey::defaultModifiers);
    const GlobalHotkey normalized = hotkey.normalized();
    // Compared with the 64-bit stored numbers, so both a range repair and a change by normalized()
    // are noticed. Both keys are written together to keep the pair matched.
    if (normalized.keyCode != storedKeyCode || normalized.modifiers != storedModifiers) {
        store.setGlobalHotkeyKeyCode(normalized.keyCode);
        store.setGlobalHotkeyModifiers(normalized.modifiers);
    }
    return normalized;
}

bool AppSettings::isMainWindowPinned()
{
    UserDefaults& defaults = Platform::userDefaults();
    const QString key = QLatin1String(mainWindowPinnedKey);
    if (const auto pinned = defaults.boolean(key))
        return *pinned;
    // Reached when the key is absent or holds something other than a boolean; removing it clears
    // such a leftover, and the window counts as unpinned.
    defaults.remove(key);
    return false;
}

void AppSettings::setMainWindowPinned(bool pinned)
{
    Platform::userDefaults().setValue(QLatin1String(mainWindowPinnedKey), pinned);
}

void AppSettings::sanitizeStoredSettings()
{
    // The getters are called for their write-back and their results are dropped. The custom
    // provider and the unload time have no repairing getter in this class, so they are checked
    // here: an unload time of 10 minutes is not in the allowed set and becomes 15.
    AppSettingsStore& store = AppSettingsStore::shared();
    currentMaxClipboardHistory();
    currentAIProvider();
    if (!customProvider(store.customProviderRaw()))
        store.setCustomProviderRaw(rawValue(CustomProvider::openAI));
    currentOpenAICompatibleBaseURL();
    currentOpenAIModelId();
    currentClaudeModelId();
    currentGeminiModelId();
    currentLocalTextModelId();
    currentLocalImageModelId();
    if (!allowedUnloadMinutes().contains(store.localModelUnloadAfterMinutes()))
        store.setLocalModelUnloadAfterMinutes(15);
    isNotedDeleteConfirmationSuppressed();
    currentAutoCheckForUpdates();
    currentGlobalHotkey();
    isMainWindowPinned();
}

void AppSettings::resetToDefaults()
{
    UserDefaults& defaults = Platform::userDefaults();
    // Afterwards the bound keys are present in the defaults, so trustedMaxClipboardHistory() gives
    // a limit again even after an unreadable start.
    for (const AppSettingsStore::Entry& entry : AppSettingsStore::entries())
        defaults.setValue(QLatin1String(entry.key), entry.defaultValue);
    // The pin key is not in the bound table, so the loop does not reach it.
    setMainWindowPinned(false);
}
