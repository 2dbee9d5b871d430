/*
 * Answers settings queries from a local hash instead of the store. A single table pairs each key
 * with a function that reads its current value; the constructor runs them all, and reload runs one
 * when a change of its key is announced. The getters only convert what the hash holds. A new
 * setting therefore needs a key, a table entry and a getter, since a key without an entry is
 * neither filled nor reloaded.
 */
#include "ContentViewSettings.h"

#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/UserDefaultsChanges.h"

#include <functional>
#include <map>

namespace {

const QString aiProviderKey = QStringLiteral("aiProvider");
const QString customProviderKey = QStringLiteral("customProvider");
const QString openAIModelKey = QStringLiteral("openAIModel");
const QString claudeModelKey = QStringLiteral("claudeModel");
const QString geminiModelKey = QStringLiteral("geminiModel");
const QString localTextModelKey = QStringLiteral("localTextModelId");
const QString localImageModelKey = QStringLiteral("localImageModelId");
const QString richTextKey = QStringLiteral("richTextSupportEnabled");
const QString pinnedKey = QString::fromLatin1(AppSettings::mainWindowPinnedKey);

// The table is built on the first call and shared by all instances. Its functions query the
// settings when they are called, not when the table is built.
const std::map<QString, std::function<QVariant()>>& readers()
{
    static const std::map<QString, std::function<QVariant()>> table {
        { aiProviderKey, [] { return QVariant(AppSettingsStore::shared().aiProviderRaw()); } },
        { customProviderKey, [] { return QVariant(AppSettingsStore::shared().customProviderRaw()); } },
        { openAIModelKey, [] { return QVariant(AppSettingsStore::shared().openAIModelId()); } },
        { claudeModelKey, [] { return QVariant(AppSettingsStore::shared().claudeModelId()); } },
        { geminiModelKey, [] { return QVariant(AppSettingsStore::shared().geminiModelId()); } },
        { localTextModelKey, [] { return QVariant(AppSettingsStore::shared().localTextModelId()); } },
        { localImageModelKey, [] { return QVariant(AppSettingsStore::shared().localImageModelId()); } },
        { richTextKey, [] { return QVariant(AppSettingsStore::shared().richTextSupportEnabled()); } },
        { pinnedKey, [] { return QVariant(AppSettings::isMainWindowPinned()); } },
    };
    return table;
}

} // namespace

ContentViewSettings::ContentViewSettings(QObject* parent)
    : QObject(parent)
{
    for (const auto& [key, read] : readers())
        m_values.insert(key, read());
    // Connected with this object as receiver, so Qt drops the connection when the object is
    // destroyed.
    connect(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed, this, &ContentViewSettings::reload);
}

void ContentViewSettings::reload(const QString& key)
{
    const auto reader = readers().find(key);
    // Changes are announced for other settings as well; keys missing from the table are ignored.
    if (reader == readers().end())
        return;
    const QVariant value = reader->second();
    // An announcement that leaves the value as it was, such as true written over true, emits
    // nothing.
    if (value == m_values.value(key))
        return;
    // Stored before the signal, so a slot that calls a getter already sees the new value.
    m_values.insert(key, value);
    Q_EMIT changed(key);
}

QString ContentViewSettings::aiProviderRaw() const { return m_values.value(aiProviderKey).toString(); }
QString ContentViewSettings::customProviderRaw() const { return m_values.value(customProviderKey).toString(); }
QString ContentViewSettings::openAIModelId() const { return m_values.value(openAIModelKey).toString(); }
QString ContentViewSettings::claudeModelId() const { return m_values.value(claudeModelKey).toString(); }
QString ContentViewSettings::geminiModelId() const { return m_values.value(geminiModelKey).toString(); }
QString ContentViewSettings::localTextModelIdRaw() const { return m_values.value(localTextModelKey).toString(); }
QString ContentViewSettings::localImageModelIdRaw() const { return m_values.value(localImageModelKey).toString(); }
bool ContentViewSettings::richTextSupportEnabled() const { return m_values.value(richTextKey).toBool(); }
bool ContentViewSettings::isMainWindowPinned() const { return m_values.value(pinnedKey).toBool(); }
