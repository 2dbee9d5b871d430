/*
 * Holds the state of the settings form between the stored settings and the widgets, and decides
 * when the form may close. Showing the window runs loadSettings(), which fills the fields at once
 * and the API keys later, when the keyring has answered. A request to close runs
 * saveSettings(true), which goes through the history limit, the provider's key and URL, and the
 * shortcut, and stops at the first that needs the user. Questions are flags turned into a list by
 * dialogs(), and answerDialog() resumes from the button chosen. m_showing numbers each show and
 * hide, so late results can tell that they are stale.
 */
#include "SettingsFormModel.h"

#include "ClipboardLimitText.h"

#include "History/ClipboardManager.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/NotificationNames.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <QUrl>

using Kind = SettingsDialog::Kind;
using Role = SettingsDialog::Role;

namespace {

NotificationCenter& center() { return NotificationCenter::defaultCenter(); }

// The enum value is the slot in the key arrays. readKeys() has three slots, so the values must
// stay within 0 to 2.
size_t vendorIndex(AppSettings::CustomProvider vendor) { return size_t(vendor); }

} // namespace

// The initial values come from the stored settings, but the keys are not read until the window is
// shown.
SettingsFormModel::SettingsFormModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_maxItemsText(QString::number(AppSettings::currentMaxClipboardHistory()))
    , m_appliedMaxClipboardHistory(AppSettings::currentMaxClipboardHistory())
    , m_selectedAIProvider(AppSettings::currentAIProvider())
    , m_selectedCustomProvider(storedCustomProvider())
{
    center().observe(NotificationNames::quorvelPreferencesWindowDidShow, this, [this](const Notification&) { loadSettings(); });
    center().observe(NotificationNames::quorvelPreferencesWindowDidHide, this, [this](const Notification&) {
        // Outdates any key read or delayed check still running for the showing that ends here.
        ++m_showing;
        resetTransientState();
    });
    // Goes through the full closing path, so a question or a failed check can keep the window
    // open.
    center().observe(NotificationNames::quorvelRequestClosePreferencesWindow, this,
                     [this](const Notification&) { saveSettings(true); });
    connect(&ClipboardManager::shared(), &ClipboardManager::historyChanged, this, &SettingsFormModel::historyCountChanged);
}

// A stored value that names no known vendor is replaced by openAI in the store too, so later
// readers see the same choice as the form.
AppSettings::CustomProvider SettingsFormModel::storedCustomProvider()
{
    AppSettingsStore& store = AppSettingsStore::shared();
    if (const auto vendor = AppSettings::customProvider(store.customProviderRaw()))
        return *vendor;
    store.setCustomProviderRaw(AppSettings::rawValue(AppSettings::CustomProvider::openAI));
    return AppSettings::CustomProvider::openAI;
}

// Made signed so that it can be compared with a limit and subtracted from without wrapping around.
qsizetype SettingsFormModel::historyCount() { return qsizetype(ClipboardManager::shared().history().size()); }

void SettingsFormModel::loadSettings()
{
    const quint64 showing = ++m_showing;
    AppSettingsStore& store = AppSettingsStore::shared();
    m_baseURLInput = AppSettings::currentOpenAICompatibleBaseURL();
    m_appliedMaxClipboardHistory = AppSettings::currentMaxClipboardHistory();
    m_maxItemsText = QString::number(m_appliedMaxClipboardHistory);
    m_richTextSupportEnabled = store.richTextSupportEnabled();
    m_selectedAIProvider = AppSettings::currentAIProvider();
    m_selectedCustomProvider = storedCustomProvider();
    loadHotkey();
    // Set before loaded goes out, so listeners don't take keys from an earlier showing as current.
    m_keysLoaded = false;
    Q_EMIT loaded();
    // Comes last, so the other fields are already on screen while the keyring is waited for.
    readKeys(showing);
}

void SettingsFormModel::loadHotkey()
{
    m_hotkey = AppSettings::currentGlobalHotkey();
    Q_EMIT hotkeyChanged();
}

// The keyring may take its time (an unlock prompt): what depends on the keys waits for them.
QCoro::Task<> SettingsFormModel::readKeys(quint64 showing)
{
    // The model can be destroyed while the read is suspended; the guarded pointer then turns null.
    QPointer self(this);
    std::array<QString, 3> keys;
    // Keys are read one after another into a local array, so the form never shows a partly read
    // set. A vendor without a key gets an empty string.
    for (const AppSettings::CustomProvider vendor : AppSettings::allCustomProviders())
        keys[vendorIndex(vendor)] = (co_await readAPIKey(vendor)).value_or(QString());
    // Must precede any use of a member. If the read began as showing 5 and the window was hidden,
    // m_showing is 6 and the result is dropped.
    if (!self || showing != m_showing)
        co_return;
    m_keyInputs = keys;
    keysDidLoad(showing);
}

void SettingsFormModel::keysDidLoad(quint64 showing)
{
    m_keysLoaded = true;
    Q_EMIT keysChanged();
    // Explains at once what an unusable own-key provider lacks, if this showing is still up.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(validationDelayMs), [self = QPointer(this), showing] {
        // Passing false only checks the provider and may raise an alert; it neither applies the
        // limit nor closes the form.
        if (self && showing == self->m_showing)
            self->saveSettings(false);
    });
}

QString SettingsFormModel::keyInput(AppSettings::CustomProvider vendor) const { return m_keyInputs[vendorIndex(vendor)]; }

void SettingsFormModel::setKeyInput(AppSettings::CustomProvider vendor, const QString& text)
{
    // Changes the form's copy only; the keyring isn't written here.
    m_keyInputs[vendorIndex(vendor)] = text;
    Q_EMIT keysChanged();
}

void SettingsFormModel::setBaseURLInput(const QString& text) { m_baseURLInput = text; }

// With close false, this only validates the provider. With close true, it first settles the
// history limit and, if nothing objects, ends in closeSettings(). Each early return leaves the
// form open with a question or alert raised.
void SettingsFormModel::saveSettings(bool close)
{
    if (close) {
        // Text that yields no limit is passed over, and the limit in force stays.
        if (const auto limit = ClipboardLimitText::clamped(m_maxItemsText)) {
            // The field is made to show the limit that will really apply.
            if (limit->text != m_maxItemsText) {
                m_maxItemsText = limit->text;
                Q_EMIT maxItemsTextChanged();
            }
            if (limit->value != m_appliedMaxClipboardHistory) {
                // With 80 items in the history, lowering the limit from 100 to 50 would delete
                // items, so it asks first. With 30 items, 50 is applied straight away.
                if (limit->value < historyCount()) {
                    m_pendingClipboardMax = limit->value;
                    m_showClipboardTrimConfirmation = true;
                    Q_EMIT dialogsChanged();
                    // Nothing is applied yet. Agreeing leads through reduceHistory(), which calls
                    // this method again for the remaining checks.
                    return;
                }
                setAppliedMaxClipboardHistory(limit->value);
            }
        }
    }
    if (m_selectedAIProvider == AppSettings::AIProvider::customKey) {
        const QString vendorName = AppSettings::displayName(m_selectedCustomProvider);
        // A key of nothing but spaces counts as missing.
        if (keyInput(m_selectedCustomProvider).trimmed().isEmpty()) {
            showSettingsAlert(QStringLiteral("API Key Required"),
                              QStringLiteral("Please enter an API key for %1 to use it as your AI provider.").arg(vendorName), close);
            return;
        }
        // The base URL is checked for this vendor only, so a bad one doesn't hold up the others.
        if (m_selectedCustomProvider == AppSettings::CustomProvider::openAI && !isValidBaseURL(m_baseURLInput)) {
            showSettingsAlert(QStringLiteral("Invalid Base URL"),
                              QStringLiteral("Please enter a valid HTTP or HTTPS base URL for the OpenAI API."), close);
            return;
        }
    }
    if (close)
        closeSettings();
}

void SettingsFormModel::closeSettings()
{
    // Comes before the shortcut is applied, since a refused shortcut raises an alert that this
    // reset would wipe out.
    resetTransientState();
    // An invalid shortcut is neither registered nor stored, and doesn't stop the form from
    // closing.
    if (m_hotkey.isValid() && !applyGlobalHotkey())
        return;
    if (m_environment.close)
        m_environment.close();
}

// Drops the alert and the trim question with its pending limit. A clear-history question is left
// standing, so it outlasts a hide of the window.
void SettingsFormModel::resetTransientState()
{
    m_showSettingsAlert = false;
    m_showClipboardTrimConfirmation = false;
    m_pendingClipboardMax.reset();
    Q_EMIT dialogsChanged();
}

// shouldDismiss is true when the alert interrupted a close: dialogs() then offers "Close Anyway"
// and "Cancel" instead of a single "OK".
void SettingsFormModel::showSettingsAlert(const QString& title, const QString& message, bool shouldDismiss)
{
    m_settingsAlertTitle = title;
    m_settingsAlertMessage = message;
    m_settingsAlertShouldDismiss = shouldDismiss;
    m_showSettingsAlert = true;
    Q_EMIT dialogsChanged();
}

void SettingsFormModel::setMaxItemsText(const QString& text)
{
    // The field is told also when only the filtered text differs from what was typed: it must
    // take the filtered text back even when that equals the form's text.
    const QString typed = ClipboardLimitText::typed(text);
    const bool changed = typed != m_maxItemsText;
    m_maxItemsText = typed;
    if (changed || typed != text)
        Q_EMIT maxItemsTextChanged();
}

void SettingsFormModel::setAppliedMaxClipboardHistory(qint64 limit)
{
    m_appliedMaxClipboardHistory = limit;
    // The store receives a value within the allowed range even if a caller passes one outside it.
    AppSettingsStore::shared().setMaxClipboardHistory(
        std::clamp(limit, ClipboardLimitText::minimumLimit, ClipboardLimitText::maximumLimit));
}

void SettingsFormModel::setRichTextSupportEnabled(bool enabled)
{
    if (enabled == m_richTextSupportEnabled)
        return;
    m_richTextSupportEnabled = enabled;
    // Stored at once, unlike the history limit and the shortcut, which wait for the form to close.
    AppSettingsStore::shared().setRichTextSupportEnabled(enabled);
    Q_EMIT richTextSupportEnabledChanged();
}

bool SettingsFormModel::canClearHistory() const { return historyCount() > 0; }

void SettingsFormModel::requestClearHistory()
{
    // Checked here too, so a request with an empty history raises no question.
    if (!canClearHistory())
        return;
    m_showClearHistoryConfirmation = true;
    Q_EMIT dialogsChanged();
}

void SettingsFormModel::reduceHistory()
{
    if (!m_pendingClipboardMax)
        return;
    // Copied out first, because the reset on the next line empties the optional.
    const qint64 limit = *m_pendingClipboardMax;
    m_pendingClipboardMax.reset();
    m_showClipboardTrimConfirmation = false;
    Q_EMIT dialogsChanged();
    // The limit has to be stored before enforceHistoryLimit(), which is given no limit of its own.
    setAppliedMaxClipboardHistory(limit);
    ClipboardManager::shared().enforceHistoryLimit();
    // Takes up the interrupted close. The limit in the field now equals the applied one, so the
    // trim question isn't raised again.
    saveSettings(true);
}

void SettingsFormModel::setHotkeyKeyCode(quint32 keyCode)
{
    if (keyCode == m_hotkey.keyCode)
        return;
    // Only the form's chord changes; registering and storing wait until closeSettings().
    m_hotkey.keyCode = keyCode;
    Q_EMIT hotkeyChanged();
}

void SettingsFormModel::setHotkeyUses(quint32 modifierMask, bool on)
{
    // Sets or clears just the bits of the mask: modifiers 0101 with mask 0010 become 0111 when on,
    // and 0111 with the same mask go back to 0101 when off.
    const quint32 modifiers = on ? (m_hotkey.modifiers | modifierMask) : (m_hotkey.modifiers & ~modifierMask);
    if (modifiers == m_hotkey.modifiers)
        return;
    m_hotkey.modifiers = modifiers;
    Q_EMIT hotkeyChanged();
}

QString SettingsFormModel::currentShortcutText() const
{
    return QStringLiteral("Current: ") + m_hotkey.displayString();
}

// A different chord is registered first: one the desktop refuses is never stored, so the stored
// shortcut always is one that works. False when refused (the form then stays open).
bool SettingsFormModel::applyGlobalHotkey()
{
    if (!m_hotkey.isValid())
        return true;
    // Compared and stored in normalized form, so two spellings of one chord don't count as a
    // change.
    const GlobalHotkey chosen = m_hotkey.normalized();
    const GlobalHotkey stored = AppSettings::currentGlobalHotkey();
    // An unchanged chord isn't registered again, and without a changeHotkey callback the chord is
    // stored unasked.
    if (chosen != stored && m_environment.changeHotkey && !m_environment.changeHotkey(chosen)) {
        // Puts the stored chord back into the form, so the next attempt to close doesn't fail on
        // the same refused one.
        loadHotkey();
        showSettingsAlert(QStringLiteral("Shortcut Unavailable"),
                          QStringLiteral("%1 is already used by another program. Quorvel keeps %2.")
                              .arg(chosen.displayString(), stored.displayString()),
                          false);
        return false;
    }
    // Reached for an unchanged chord too, which still marks the onboarding as completed and posts
    // the notification.
    storeHotkey(chosen);
    return true;
}

void SettingsFormModel::storeHotkey(const GlobalHotkey& hotkey)
{
    AppSettingsStore& store = AppSettingsStore::shared();
    store.setGlobalHotkeyKeyCode(hotkey.keyCode);
    store.setGlobalHotkeyModifiers(hotkey.modifiers);
    store.setHotkeyOnboardingCompleted(true);
    // Posted after both halves are stored, so an observer never reads the new key with the old
    // modifiers.
    center().post(NotificationNames::hotkeyConfigurationChanged);
}

QString SettingsFormModel::trimMessage() const
{
    if (!m_pendingClipboardMax)
        return QStringLiteral("Lowering the maximum clipboard history may delete older items from your history.");
    const qint64 limit = *m_pendingClipboardMax;
    // 80 items and a limit of 50 give 30 to delete. The count is read afresh, so if the history
    // has shrunk to 50 or fewer meanwhile, the result is below 1 and the milder text is used.
    const qint64 removed = qint64(historyCount()) - limit;
    if (removed < 1)
        return QStringLiteral("Lowering the maximum clipboard history to %1 will keep only your most recent items.").arg(limit);
    return QStringLiteral("Lowering the maximum clipboard history to %1 will delete %2 oldest item(s) from your history. "
                          "This action cannot be undone.")
        .arg(limit)
        .arg(removed);
}

// Builds the list anew from the flags at each call. Several questions can be listed together, at
// most one of each kind.
std::vector<SettingsDialog> SettingsFormModel::dialogs() const
{
    std::vector<SettingsDialog> shown;
    if (m_showSettingsAlert) {
        shown.push_back({ Kind::settingsAlert, m_settingsAlertTitle, m_settingsAlertMessage,
                          m_settingsAlertShouldDismiss
                              ? std::vector<SettingsDialog::Button> { { QStringLiteral("Close Anyway"), Role::destructive },
                                                                      { QStringLiteral("Cancel"), Role::cancel } }
                              : std::vector<SettingsDialog::Button> { { QStringLiteral("OK"), Role::cancel } } });
    }
    if (m_showClearHistoryConfirmation) {
        shown.push_back({ Kind::clearHistory, QStringLiteral("Clear Clipboard History?"),
                          QStringLiteral("This will remove all unstarred saved clipboard entries. Starred entries will stay in history."),
                          { { QStringLiteral("Clear History"), Role::destructive }, { QStringLiteral("Cancel"), Role::cancel } } });
    }
    if (m_showClipboardTrimConfirmation) {
        shown.push_back({ Kind::clipboardTrim, QStringLiteral("Reduce clipboard history?"), trimMessage(),
                          { { QStringLiteral("Cancel"), Role::cancel }, { QStringLiteral("Reduce History"), Role::destructive } } });
    }
    return shown;
}

// Buttons are recognised by their text, so the strings here must match those in dialogs() exactly.
// An answer to a question whose flag is already down is ignored.
void SettingsFormModel::answerDialog(Kind kind, const QString& button)
{
    switch (kind) {
    case Kind::settingsAlert:
        if (!m_showSettingsAlert)
            return;
        m_showSettingsAlert = false;
        Q_EMIT dialogsChanged();
        // Goes straight to closeSettings(), past the key and URL checks that raised the alert; a
        // refused shortcut can still keep the form open.
        if (button == QLatin1String("Close Anyway") && m_settingsAlertShouldDismiss)
            closeSettings();
        return;
    case Kind::clearHistory:
        if (!m_showClearHistoryConfirmation)
            return;
        m_showClearHistoryConfirmation = false;
        Q_EMIT dialogsChanged();
        if (button == QLatin1String("Clear History") && m_environment.clearClipboardHistory)
            m_environment.clearClipboardHistory();
        return;
    case Kind::clipboardTrim:
        if (!m_showClipboardTrimConfirmation)
            return;
        // The flag and the pending limit are left for reduceHistory(), which does nothing without
        // that limit.
        if (button == QLatin1String("Reduce History")) {
            reduceHistory();
            return;
        }
        m_showClipboardTrimConfirmation = false;
        m_pendingClipboardMax.reset();
        Q_EMIT dialogsChanged();
        return;
    }
}

bool SettingsFormModel::isValidBaseURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
