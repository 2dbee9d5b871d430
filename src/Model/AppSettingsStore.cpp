/*
 * Maps typed settings accessors onto string keys of the platform's user defaults. One table pairs
 * each key with its default; reads go through a helper for the value's type, which falls back to
 * the table, and writes go straight to the user defaults. The object holds no values itself, so
 * code that writes the same keys directly, as the settings reset does, is seen by the next read.
 * Adding a setting takes a table row and an accessor pair that use the same key text.
 */
#include "AppSettingsStore.h"

#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <cstring>

AppSettingsStore& AppSettingsStore::shared()
{
    static AppSettingsStore store;
    return store;
}

const std::vector<AppSettingsStore::Entry>& AppSettingsStore::entries()
{
    // Each default must have the JSON type its accessor reads: toInteger() on a text default would
    // quietly give 0. The key texts are the stored names, so renaming one leaves values saved
    // under the old name unread. The reset also walks this table, so a key missing here is not
    // reset by it.
    static const std::vector<Entry> table {
        { "maxClipboardHistory", 1000 },
        { "aiProvider", QStringLiteral("local") },
        { "customProvider", QStringLiteral("openai") },
        { "openAIModel", QString() },
        { "openAICompatibleBaseURL", QString::fromLatin1(defaultOpenAICompatibleBaseURL) },
        { "claudeModel", QString() },
        { "geminiModel", QString() },
        { "globalHotkeyKeyCode", 9 },
        { "globalHotkeyModifiers", 768 },
        { "hotkeyOnboardingCompleted", false },
        { "cloudSubmissionDisclosureDisabled", false },
        { "richTextSupportEnabled", false },
        { "hideQuorvelFromScreenCapture", false },
        { "localTextModelId", QString::fromLatin1(defaultLocalModelId) },
        { "localImageModelId", QString::fromLatin1(defaultLocalModelId) },
        { "localModelUnloadAfterMinutes", 15 },
        { "localImageModelWarningDisabled", false },
        { "notedClipboardDeleteConfirmationSuppressedUntil", 0.0 },
        { "autoCheckForUpdates", -1 },
    };
    return table;
}

UserDefaults& AppSettingsStore::defaults() { return Platform::userDefaults(); }

const QJsonValue& AppSettingsStore::defaultFor(const char* key)
{
    for (const Entry& entry : entries()) {
        // Compares the text, because equal literals in the table and in an accessor need not share
        // an address.
        if (std::strcmp(entry.key, key) == 0)
            return entry.defaultValue;
    }
    // Every key passed in must be in the table. A misspelt one runs into undefined behaviour in a
    // release build rather than giving an empty default.
    Q_UNREACHABLE();
}

qint64 AppSettingsStore::integer(const char* key)
{
    // The argument of value_or() is evaluated first, so the default is looked up on every read,
    // even when a value is stored. An absent maxClipboardHistory reads as 1000 and nothing is
    // written.
    return defaults().integer(QLatin1String(key)).value_or(defaultFor(key).toInteger());
}

QString AppSettingsStore::string(const char* key)
{
    return defaults().string(QLatin1String(key)).value_or(defaultFor(key).toString());
}

bool AppSettingsStore::boolean(const char* key)
{
    return defaults().boolean(QLatin1String(key)).value_or(defaultFor(key).toBool());
}

double AppSettingsStore::real(const char* key)
{
    return defaults().real(QLatin1String(key)).value_or(defaultFor(key).toDouble());
}

void AppSettingsStore::store(const char* key, const QJsonValue& value)
{
    // No table lookup happens on a write, so a misspelt key would be stored without notice and
    // only its read would fail.
    defaults().setValue(QLatin1String(key), value);
}

qint64 AppSettingsStore::maxClipboardHistory() const { return integer("maxClipboardHistory"); }
void AppSettingsStore::setMaxClipboardHistory(qint64 v) { store("maxClipboardHistory", v); }
QString AppSettingsStore::aiProviderRaw() const { return string("aiProvider"); }
void AppSettingsStore::setAiProviderRaw(const QString& v) { store("aiProvider", v); }
QString AppSettingsStore::customProviderRaw() const { return string("customProvider"); }
void AppSettingsStore::setCustomProviderRaw(const QString& v) { store("customProvider", v); }
// The key is "openAIModel", without the "Id" of the accessor; the Claude and Gemini ids follow the
// same pattern.
QString AppSettingsStore::openAIModelId() const { return string("openAIModel"); }
void AppSettingsStore::setOpenAIModelId(const QString& v) { store("openAIModel", v); }
QString AppSettingsStore::openAICompatibleBaseURL() const { return string("openAICompatibleBaseURL"); }
void AppSettingsStore::setOpenAICompatibleBaseURL(const QString& v) { store("openAICompatibleBaseURL", v); }
QString AppSettingsStore::claudeModelId() const { return string("claudeModel"); }
void AppSettingsStore::setClaudeModelId(const QString& v) { store("claudeModel", v); }
QString AppSettingsStore::geminiModelId() const { return string("geminiModel"); }
void AppSettingsStore::setGeminiModelId(const QString& v) { store("geminiModel", v); }
qint64 AppSettingsStore::globalHotkeyKeyCode() const { return integer("globalHotkeyKeyCode"); }
void AppSettingsStore::setGlobalHotkeyKeyCode(qint64 v) { store("globalHotkeyKeyCode", v); }
qint64 AppSettingsStore::globalHotkeyModifiers() const { return integer("globalHotkeyModifiers"); }
void AppSettingsStore::setGlobalHotkeyModifiers(qint64 v) { store("globalHotkeyModifiers", v); }
bool AppSettingsStore::hotkeyOnboardingCompleted() const { return boolean("hotkeyOnboardingCompleted"); }
void AppSettingsStore::setHotkeyOnboardingCompleted(bool v) { store("hotkeyOnboardingCompleted", v); }
// The accessor and its key have different names: the value lives under
// "cloudSubmissionDisclosureDisabled", and that text must stay for saved choices to be found.
bool AppSettingsStore::externalProviderDisclosureDisabled() const { return boolean("cloudSubmissionDisclosureDisabled"); }
void AppSettingsStore::setExternalProviderDisclosureDisabled(bool v) { store("cloudSubmissionDisclosureDisabled", v); }
bool AppSettingsStore::richTextSupportEnabled() const { return boolean("richTextSupportEnabled"); }
void AppSettingsStore::setRichTextSupportEnabled(bool v) { store("richTextSupportEnabled", v); }
bool AppSettingsStore::hideQuorvelFromScreenCapture() const { return boolean("hideQuorvelFromScreenCapture"); }
void AppSettingsStore::setHideQuorvelFromScreenCapture(bool v) { store("hideQuorvelFromScreenCapture", v); }
QString AppSettingsStore::localTextModelId() const { return string("localTextModelId"); }
void AppSettingsStore::setLocalTextModelId(const QString& v) { store("localTextModelId", v); }
QString AppSettingsStore::localImageModelId() const { return string("localImageModelId"); }
void AppSettingsStore::setLocalImageModelId(const QString& v) { store("localImageModelId", v); }
qint64 AppSettingsStore::localModelUnloadAfterMinutes() const { return integer("localModelUnloadAfterMinutes"); }
void AppSettingsStore::setLocalModelUnloadAfterMinutes(qint64 v) { store("localModelUnloadAfterMinutes", v); }
bool AppSettingsStore::localImageModelWarningDisabled() const { return boolean("localImageModelWarningDisabled"); }
void AppSettingsStore::setLocalImageModelWarningDisabled(bool v) { store("localImageModelWarningDisabled", v); }
double AppSettingsStore::notedClipboardDeleteConfirmationSuppressedUntil() const
{
    // A time in seconds on the scale of Clock::secondsSinceReferenceDate(), 0 for none; range and
    // expiry are checked in AppSettings, not here.
    return real("notedClipboardDeleteConfirmationSuppressedUntil");
}
void AppSettingsStore::setNotedClipboardDeleteConfirmationSuppressedUntil(double v)
{
    store("notedClipboardDeleteConfirmationSuppressedUntil", v);
}
qint64 AppSettingsStore::autoCheckForUpdates() const { return integer("autoCheckForUpdates"); }
void AppSettingsStore::setAutoCheckForUpdates(qint64 v) { store("autoCheckForUpdates", v); }
