/*
 * Backs the settings form: it holds draft values, checks them when the form closes and decides
 * which dialogs are up. Showing the window loads the stored settings, then reads the keys
 * asynchronously; m_showing numbers each showing so that late work for an earlier one is dropped.
 * A close runs through saveSettings and closeSettings, and either may stop to raise a question.
 * Questions are flags that dialogs() turns into descriptions; the answer comes back through
 * answerDialog, which can resume the close. Switches such as rich text are stored at once, while
 * the history limit and shortcut wait for the close.
 */
#include "SettingsFormModel.h"

#include "BaseURLSafety.h"
#include "ClipboardLimitText.h"

#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/EditingChords.h"
#include "Model/Plurals.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/LoginItem.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Workflow/AppStateCleanup.h"

#include <QCoreApplication>
#include <QPointer>

using Kind = SettingsDialog::Kind;
using Role = SettingsDialog::Role;

void SettingsFormModel::windowDidShow()
{
    loadSettings();
    Q_EMIT windowShown();
}

void SettingsFormModel::windowDidHide()
{
    // The new number makes a key read or a delayed check still under way for this showing stop.
    ++m_showing;
    resetTransientState();
}

// m_provider takes its callbacks from m_environment, not from the parameter, which has been moved
// from; so m_environment must be declared before it in the class.
SettingsFormModel::SettingsFormModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_maxItemsText(QString::number(AppSettings::currentMaxClipboardHistory()))
    , m_appliedMaxClipboardHistory(AppSettings::currentMaxClipboardHistory())
    , m_provider(new AIProviderFormModel(m_environment.deleteLocalModel, m_environment.resumeLocalModelDownload, this))
    , m_launchAtLogin(Platform::loginItem().isEnabled())
{
    // The section's confirmations are the form's alerts; its failures use the shared one.
    connect(m_provider, &AIProviderFormModel::changed, this, &SettingsFormModel::dialogsChanged);
    connect(m_provider, &AIProviderFormModel::alertRequested, this,
            [this](const QString& title, const QString& message) { showSettingsAlert(title, message, false); });
    connect(&ClipboardManager::shared(), &ClipboardManager::historyChanged, this, &SettingsFormModel::historyCountChanged);
    // The update button and toggle follow the checker while the window is open.
    connect(&SoftwareUpdates::shared(), &SoftwareUpdates::changed, this, &SettingsFormModel::systemSettingsChanged);
}

qsizetype SettingsFormModel::historyCount() { return qsizetype(ClipboardManager::shared().history().size()); }

void SettingsFormModel::loadSettings()
{
    // Each load takes a new number, so loading again without a hide also cuts off the earlier
    // showing's work.
    const quint64 showing = ++m_showing;
    m_provider->load();
    m_appliedMaxClipboardHistory = AppSettings::currentMaxClipboardHistory();
    m_maxItemsText = QString::number(m_appliedMaxClipboardHistory);
    m_richTextSupportEnabled = AppSettingsStore::shared().richTextSupportEnabled();
    m_hideFromScreenCapture = AppSettingsStore::shared().hideQuorvelFromScreenCapture();
    // Consent to an editing chord counts for one showing only.
    m_acceptedEditingChord.reset();
    loadHotkey();
    m_keysLoaded = false;
    Q_EMIT loaded();
    // Runs on after this method returns; keysDidLoad follows when the keys are in.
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
    QPointer self(this);
    co_await m_provider->readKeys();
    // The form may be gone after the wait, so self is tested before m_showing is read; a changed
    // number means the window was hidden or loaded again.
    if (!self || showing != m_showing)
        co_return;
    keysDidLoad(showing);
}

void SettingsFormModel::keysDidLoad(quint64 showing)
{
    m_keysLoaded = true;
    Q_EMIT keysChanged();
    m_provider->loadModelsForConfiguredProviders();
    // Explains at once what an unusable own-key provider lacks, if this showing is still up.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(validationDelayMs), [self = QPointer(this), showing] {
        // With false it only validates the provider: nothing is stored and the form does not
        // close.
        if (self && showing == self->m_showing)
            self->saveSettings(false);
    });
}

// Checks in a fixed order and stops at the first that fails or needs an answer. The trim and
// plain-http answers call it again to go on with the close, so what they settled must no longer
// trigger. Both questions are raised only when closing.
void SettingsFormModel::saveSettings(bool close)
{
    if (close) {
        if (const auto limit = ClipboardLimitText::clamped(m_maxItemsText)) {
            if (limit->text != m_maxItemsText) {
                m_maxItemsText = limit->text;
                Q_EMIT maxItemsTextChanged();
            }
            if (limit->value != m_appliedMaxClipboardHistory) {
                // Only a limit below the present count would cost entries: 50 asks when 80 are
                // held, but is applied at once when 30 are.
                if (limit->value < historyCount()) {
                    m_pendingClipboardMax = limit->value;
                    m_showClipboardTrimConfirmation = true;
                    Q_EMIT dialogsChanged();
                    return;
                }
                setAppliedMaxClipboardHistory(limit->value);
            }
        }
    }
    // The checks below concern a provider used with the user's own key; others go straight to the
    // close.
    if (m_provider->provider() == AppSettings::AIProvider::customKey) {
        const AppSettings::CustomProvider vendor = m_provider->vendor();
        // Passing close on makes the alert offer "Close Anyway" only when a close was under way.
        if (!m_provider->hasKey(vendor)) {
            showSettingsAlert(QStringLiteral("API Key Required"),
                              QStringLiteral("Please enter an API key for %1 to use it as your AI provider.")
                                  .arg(AppSettings::displayName(vendor)),
                              close);
            return;
        }
        const bool ownServer = vendor == AppSettings::CustomProvider::openAI;
        if (ownServer && !BaseURLSafety::isValid(m_provider->baseURLInput())) {
            showSettingsAlert(QStringLiteral("Invalid Base URL"),
                              QStringLiteral("Please enter a valid HTTP or HTTPS base URL for the OpenAI API."), close);
            return;
        }
        if (close && ownServer && m_provider->baseURLNeedsConsent()) {
            askPlainHttp(true);
            return;
        }
    }
    if (close)
        closeSettings();
}

// Last stage of a close, also reached directly from "Close Anyway" and "Use Anyway", which do not
// run the checks of saveSettings again.
void SettingsFormModel::closeSettings()
{
    m_provider->writePendingKeys();
    // Must come before applyGlobalHotkey: it clears the alert and the chord question which that
    // call may raise.
    resetTransientState();
    // A refused or questioned shortcut keeps the form open. An invalid one is not applied and does
    // not hold up the close.
    if (m_hotkey.isValid() && !applyGlobalHotkey())
        return;
    if (m_environment.close)
        m_environment.close();
}

// Takes down the dialogs that belong to the visible form. The clear-history and delete-model
// questions are left up, in line with SettingsDialog::closesWithWindow.
void SettingsFormModel::resetTransientState()
{
    // The clean-up left nothing to go on with: every way out of its completion quits.
    if (m_showCleanupComplete)
        quit();
    m_showCleanAppStateConfirmation = false;
    m_showSettingsAlert = false;
    m_showPlainHttpQuestion = false;
    m_showClipboardTrimConfirmation = false;
    m_pendingClipboardMax.reset();
    m_editingChordQuestion.reset();
    Q_EMIT dialogsChanged();
}

// There is one shared alert: a new one replaces the texts of one still up. shouldDismiss picks the
// buttons in dialogs() and decides whether an answer may close the form.
void SettingsFormModel::showSettingsAlert(const QString& title, const QString& message, bool shouldDismiss)
{
    m_settingsAlertTitle = title;
    m_settingsAlertMessage = message;
    m_settingsAlertShouldDismiss = shouldDismiss;
    m_showSettingsAlert = true;
    Q_EMIT dialogsChanged();
}

void SettingsFormModel::submitBaseURL()
{
    // False means the address needs consent; answering that question then does not close the form.
    if (!m_provider->submitBaseURL())
        askPlainHttp(false);
}

void SettingsFormModel::askPlainHttp(bool closing)
{
    m_plainHttpQuestionCloses = closing;
    m_showPlainHttpQuestion = true;
    Q_EMIT dialogsChanged();
}

// "Use http" stores the address, and a close that asked goes on; "Cancel" keeps what is stored.
void SettingsFormModel::answerPlainHttp(const QString& button)
{
    m_showPlainHttpQuestion = false;
    Q_EMIT dialogsChanged();
    if (button != QLatin1String("Use http"))
        return;
    m_provider->acceptPlainHttp();
    if (m_plainHttpQuestionCloses)
        saveSettings(true);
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

// Does not itself call for a trim; reduceHistory does that as a separate step.
void SettingsFormModel::setAppliedMaxClipboardHistory(qint64 limit)
{
    m_appliedMaxClipboardHistory = limit;
    AppSettingsStore::shared().setMaxClipboardHistory(
        std::clamp(limit, ClipboardLimitText::minimumLimit, ClipboardLimitText::maximumLimit));
}

void SettingsFormModel::setRichTextSupportEnabled(bool enabled)
{
    if (enabled == m_richTextSupportEnabled)
        return;
    m_richTextSupportEnabled = enabled;
    AppSettingsStore::shared().setRichTextSupportEnabled(enabled);
    Q_EMIT richTextSupportEnabledChanged();
}

void SettingsFormModel::setHidesFromScreenCapture(bool hide)
{
    if (hide == m_hideFromScreenCapture)
        return;
    m_hideFromScreenCapture = hide;
    AppSettingsStore::shared().setHideQuorvelFromScreenCapture(hide);
    Q_EMIT screenCaptureVisibilityChanged();
    Q_EMIT systemSettingsChanged();
}

void SettingsFormModel::setLaunchesAtLogin(bool on)
{
    if (on == m_launchAtLogin)
        return;
    try {
        LoginItem& item = Platform::loginItem();
        on ? item.enable() : item.disable();
        // Reached only when the call did not throw, so the toggle shows what is in force.
        m_launchAtLogin = on;
    } catch (const LoginItem::Error&) {
        // The toggle goes back to what is in force; nothing is tried the other way round.
    }
    // Sent after a failure too, so that the view reads the unchanged value back.
    Q_EMIT systemSettingsChanged();
}

bool SettingsFormModel::checksForUpdatesAutomatically() const { return SoftwareUpdates::shared().automaticChecks(); }

void SettingsFormModel::setChecksForUpdatesAutomatically(bool on)
{
    SoftwareUpdates::shared().setAutomaticChecks(on);
    Q_EMIT systemSettingsChanged();
}

QString SettingsFormModel::updateButtonTitle() const
{
    return SoftwareUpdates::actionTitle(SoftwareUpdates::shared().hasPendingScheduledUpdate());
}

// A scheduled update that is waiting keeps the button usable even when no new check can start.
bool SettingsFormModel::canPressUpdateButton() const
{
    const SoftwareUpdates& updates = SoftwareUpdates::shared();
    return updates.canCheckForUpdates() || updates.hasPendingScheduledUpdate();
}

void SettingsFormModel::checkForUpdates() { SoftwareUpdates::shared().checkForUpdates(); }

void SettingsFormModel::requestCleanAppState()
{
    if (m_isUninstalling)
        return;
    m_showCleanAppStateConfirmation = true;
    Q_EMIT dialogsChanged();
}

// One clean-up at a time; on success the form offers only to quit.
QCoro::Task<> SettingsFormModel::cleanAppState()
{
    if (m_isUninstalling)
        co_return;
    QPointer self(this);
    // Set before the wait, so a second call during the clean-up returns at once.
    m_isUninstalling = true;
    Q_EMIT systemSettingsChanged();
    QString failure;
    try {
        co_await AppStateCleanup::run();
    } catch (const AppStateCleanup::Failure& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The form can be destroyed during the wait; no member may be touched before this test.
    if (!self)
        co_return;
    m_isUninstalling = false;
    // Done after a failure as well, since the clean-up may have got part of the way.
    m_provider->refreshDownloadedModels();
    Q_EMIT systemSettingsChanged();
    if (!failure.isEmpty()) {
        showSettingsAlert(QStringLiteral("Could Not Clean App State"), failure, false);
        co_return;
    }
    // From here hiding or closing the form quits, through resetTransientState.
    m_showCleanupComplete = true;
    Q_EMIT dialogsChanged();
}

void SettingsFormModel::quit()
{
    if (m_environment.quit)
        m_environment.quit();
    else
        QCoreApplication::exit(0);
}

bool SettingsFormModel::canClearHistory() const { return historyCount() > 0; }

void SettingsFormModel::requestClearHistory()
{
    if (!canClearHistory())
        return;
    m_showClearHistoryConfirmation = true;
    Q_EMIT dialogsChanged();
}

void SettingsFormModel::reduceHistory()
{
    if (!m_pendingClipboardMax)
        return;
    const qint64 limit = *m_pendingClipboardMax;
    m_pendingClipboardMax.reset();
    m_showClipboardTrimConfirmation = false;
    Q_EMIT dialogsChanged();
    // Stored first because enforceHistoryLimit is given no limit. It also lets the renewed save
    // pass: with 50 applied and 50 in the field, the limit is not asked about again.
    setAppliedMaxClipboardHistory(limit);
    ClipboardManager::shared().enforceHistoryLimit();
    saveSettings(true);
}

// Changes the draft only; applyGlobalHotkey registers and stores it at the close.
void SettingsFormModel::setHotkeyKeyCode(quint32 keyCode)
{
    if (keyCode == m_hotkey.keyCode)
        return;
    m_hotkey.keyCode = keyCode;
    Q_EMIT hotkeyChanged();
}

void SettingsFormModel::setHotkeyUses(quint32 modifierMask, bool on)
{
    // Sets or clears just the masked bits: from binary 101, mask 010 on gives 111 and mask 100 off
    // gives 001.
    const quint32 modifiers = on ? (m_hotkey.modifiers | modifierMask) : (m_hotkey.modifiers & ~modifierMask);
    if (modifiers == m_hotkey.modifiers)
        return;
    m_hotkey.modifiers = modifiers;
    Q_EMIT hotkeyChanged();
}

QString SettingsFormModel::currentShortcutText() const
{
    // Where the desktop bound the key, that key opens Quorvel, whatever chord was asked for.
    const QString bound = m_environment.desktopBinding ? m_environment.desktopBinding() : QString();
    return QStringLiteral("Current: ") + (bound.isEmpty() ? m_hotkey.displayString() : bound);
}

// A different chord is registered first: one the desktop refuses is never stored, so the stored
// shortcut always is one that works. False when refused (the form then stays open).
bool SettingsFormModel::applyGlobalHotkey()
{
    if (!m_hotkey.isValid())
        return true;
    const GlobalHotkey chosen = m_hotkey.normalized();
    const GlobalHotkey stored = AppSettings::currentGlobalHotkey();
    if (chosen != stored && asksAboutEditingChord(chosen))
        return false;
    if (chosen != stored && m_environment.changeHotkey && !m_environment.changeHotkey(chosen)) {
        // Puts the stored chord back in the form, so that the next close does not ask for the
        // refused one again.
        loadHotkey();
        showSettingsAlert(QStringLiteral("Shortcut Unavailable"),
                          QStringLiteral("%1 is already used by another program. Quorvel keeps %2.")
                              .arg(chosen.displayString(), stored.displayString()),
                          false);
        return false;
    }
    // Also runs for an unchanged chord, because it marks the shortcut onboarding as completed.
    storeHotkey(chosen);
    return true;
}

// Ctrl + V and its kind would stop working in every other program: that is asked once, before
// the chord is registered. True while the question is up.
bool SettingsFormModel::asksAboutEditingChord(const GlobalHotkey& chosen)
{
    // An accepted chord passes here on the second try, when answerEditingChord closes the form
    // again.
    if (EditingChords::actionInOtherPrograms(chosen).isEmpty() || m_acceptedEditingChord == chosen)
        return false;
    m_editingChordQuestion = chosen;
    Q_EMIT dialogsChanged();
    return true;
}

// "Use Anyway" goes on with the close; "Cancel" shows the stored shortcut again, the form open.
void SettingsFormModel::answerEditingChord(const QString& button)
{
    // The question must be up, which answerDialog has checked; the chord is copied because the
    // reset below destroys it.
    const GlobalHotkey chord = *m_editingChordQuestion;
    m_editingChordQuestion.reset();
    Q_EMIT dialogsChanged();
    if (button != QLatin1String("Use Anyway")) {
        loadHotkey();
        return;
    }
    // Noted before closing, or applyGlobalHotkey would ask the same question again.
    m_acceptedEditingChord = chord;
    closeSettings();
}

// The signal comes last, so listeners find key, modifiers and onboarding state already set.
void SettingsFormModel::storeHotkey(const GlobalHotkey& hotkey)
{
    AppSettingsStore& store = AppSettingsStore::shared();
    store.setGlobalHotkeyKeyCode(hotkey.keyCode);
    store.setGlobalHotkeyModifiers(hotkey.modifiers);
    store.setHotkeyOnboardingCompleted(true);
    Q_EMIT hotkeyConfigurationChanged();
}

QString SettingsFormModel::trimMessage() const
{
    if (!m_pendingClipboardMax)
        return QStringLiteral("Lowering the maximum clipboard history may delete older items from your history.");
    const qint64 limit = *m_pendingClipboardMax;
    // 80 entries and a limit of 50 make 30 to delete. The history can shrink while the question is
    // up; below 1 the text names no number to delete.
    const qint64 removed = qint64(historyCount()) - limit;
    if (removed < 1)
        return QStringLiteral("Lowering the maximum clipboard history to %L1 will keep only your most recent items.").arg(limit);
    return Plurals::counted("Lowering the maximum clipboard history to %L1 will delete %Ln oldest item(s) from your history. "
                            "This action cannot be undone.",
                            removed)
        .arg(limit);
}

// Rebuilt from the flags on each call, so the host has to ask again after dialogsChanged. The
// button texts are also the answers that answerDialog compares, so both places must change
// together.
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
    if (m_showPlainHttpQuestion) {
        shown.push_back({ Kind::plainHttp, QStringLiteral("Send your API key unencrypted?"),
                          QStringLiteral("%1 uses plain http. Your API key, prompts and texts would cross the network "
                                         "unencrypted.")
                              .arg(m_provider->baseURLInput().trimmed()),
                          { { QStringLiteral("Use http"), Role::destructive }, { QStringLiteral("Cancel"), Role::cancel } } });
    }
    // This question's state lives in m_provider, whose changed signal is passed on as
    // dialogsChanged.
    if (m_provider->pendingDeletion()) {
        shown.push_back({ Kind::deleteModel, QStringLiteral("Delete local model?"), m_provider->deleteModelMessage(),
                          { { QStringLiteral("Cancel"), Role::cancel }, { QStringLiteral("Delete"), Role::destructive } } });
    }
    if (m_showCleanAppStateConfirmation) {
        shown.push_back({ Kind::cleanAppState, QStringLiteral("Prepare Quorvel for uninstall?"),
                          QStringLiteral("This removes Quorvel settings, clipboard history, prompt history, API keys, saved images, "
                                         "and downloaded local AI models from this computer."),
                          { { QStringLiteral("Cancel"), Role::cancel }, { QStringLiteral("Clean App State"), Role::destructive } } });
    }
    if (m_showCleanupComplete) {
        shown.push_back({ Kind::cleanupComplete, QStringLiteral("Uninstall Cleanup Complete"),
                          QStringLiteral("The process was successful. You can now uninstall Quorvel."),
                          { { QStringLiteral("Quit Quorvel"), Role::cancel } } });
    }
    if (m_editingChordQuestion) {
        shown.push_back({ Kind::editingChord, EditingChords::question(*m_editingChordQuestion), QString(),
                          { { QStringLiteral("Use Anyway"), Role::destructive }, { QStringLiteral("Cancel"), Role::cancel } } });
    }
    if (m_showClipboardTrimConfirmation) {
        shown.push_back({ Kind::clipboardTrim, QStringLiteral("Reduce clipboard history?"), trimMessage(),
                          { { QStringLiteral("Cancel"), Role::cancel }, { QStringLiteral("Reduce History"), Role::destructive } } });
    }
    return shown;
}

// Takes the text of the chosen button. An answer to one of the form's own dialogs that is no
// longer up is ignored, and in the questions a text other than the confirming one counts as
// cancel.
void SettingsFormModel::answerDialog(Kind kind, const QString& button)
{
    switch (kind) {
    case Kind::settingsAlert:
        if (!m_showSettingsAlert)
            return;
        // Lowered before closeSettings, which may raise the same alert again for a refused
        // shortcut.
        m_showSettingsAlert = false;
        Q_EMIT dialogsChanged();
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
    case Kind::plainHttp:
        if (m_showPlainHttpQuestion)
            answerPlainHttp(button);
        return;
    case Kind::deleteModel:
        if (button == QLatin1String("Delete"))
            m_provider->confirmModelDeletion();
        else
            m_provider->cancelModelDeletion();
        return;
    case Kind::cleanAppState:
        if (!m_showCleanAppStateConfirmation)
            return;
        m_showCleanAppStateConfirmation = false;
        Q_EMIT dialogsChanged();
        // Starts the coroutine without waiting for it; the outcome is reported later by another
        // dialog.
        if (button == QLatin1String("Clean App State"))
            cleanAppState();
        return;
    case Kind::cleanupComplete:
        // Whatever the button, the only way on is to quit.
        if (m_showCleanupComplete)
            quit();
        return;
    case Kind::editingChord:
        if (m_editingChordQuestion)
            answerEditingChord(button);
        return;
    case Kind::clipboardTrim:
        if (!m_showClipboardTrimConfirmation)
            return;
        if (button == QLatin1String("Reduce History")) {
            reduceHistory();
            return;
        }
        m_showClipboardTrimConfirmation = false;
        // The field keeps the lower number, so the next close asks again while the history holds
        // more.
        m_pendingClipboardMax.reset();
        Q_EMIT dialogsChanged();
        return;
    }
}

