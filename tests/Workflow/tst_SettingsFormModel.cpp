/*
 * Runs the settings form on in-memory settings, keyring, pasteboard and history, and checks what
 * an edit shows, what a close asks and what it stores. A typical test stores its starting values,
 * loads the form, edits it and calls saveSettings(true). The form then either calls the host's
 * close action or raises a dialog, which answerDialog resolves. FormFixture counts the host
 * actions and hot key announcements. The keyring answers asynchronously, while delayed checks run
 * only when a test advances the manual scheduler.
 */
#include "GatedKeychain.h"
#include "OfflineProviders.h"

#include "History/ClipboardManager.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/EditingChords.h"
#include "InMemoryKeychain.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Workflow/SettingsFormModel.h"

#include <QTest>

using Vendor = AppSettings::CustomProvider;
using Kind = SettingsDialog::Kind;

namespace {

// The form on in-memory settings, keyring and history, with the host's actions recorded.
class FormFixture {
public:
    // The platform services go in before the clipboard manager is made, so that it starts on the
    // in-memory ones.
    FormFixture()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setClock(std::make_unique<ManualClock>());
        Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
        auto keychain = std::make_unique<InMemoryKeychain>();
        // Platform takes ownership on the next line. The raw pointer keeps the keyring reachable
        // for the tests and is valid only as long as Platform holds this object.
        keychain_ = keychain.get();
        Platform::setKeychain(std::move(keychain));
        auto scheduler = std::make_unique<ManualScheduler>();
        scheduler_ = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        OfflineProviders::install();
    }
    // A test may never have called form(), hence the check. Outstanding provider work is settled
    // while the form still lives, and the form goes before the shared clipboard manager is
    // cleared.
    ~FormFixture()
    {
        if (form_)
            OfflineProviders::settle(form_->provider());
        form_.reset();
        ClipboardManager::setShared(nullptr);
    }

    // Built on first use, so a test can store settings before the form reads them. The host
    // actions capture this fixture, so it must stay in place and outlive the form, which the
    // destructor sees to.
    SettingsFormModel& form()
    {
        if (!form_) {
            SettingsFormModel::Environment environment;
            environment.close = [this] { ++closes; };
            // Records the attempt before answering, so refused registrations are counted as well.
            // The flag is read at the time of the call, and a test may change it until then.
            environment.changeHotkey = [this](const GlobalHotkey& hotkey) {
                hotkeyAttempts.push_back(hotkey);
                return hotkeyTaken;
            };
            environment.clearClipboardHistory = [this] { ++clears; };
            form_ = std::make_unique<SettingsFormModel>(std::move(environment));
            QObject::connect(form_.get(), &SettingsFormModel::hotkeyConfigurationChanged, &observer_, [this] { ++hotkeyPosts; });
        }
        return *form_;
    }
    // Loads as a showing of the window does and lets the keyring answer.
    SettingsFormModel& loaded()
    {
        form().loadSettings();
        // QVERIFY returns without a value on failure and cannot be used in a function that returns
        // a reference, so a keyring that stays silent ends the run instead.
        if (!QTest::qWaitFor([this] { return form().keysLoaded(); }))
            qFatal("the keyring did not answer");
        return form();
    }

    // Each text is different, so no entry bumps an earlier one and the history grows by exactly
    // count. New entries go to the back: "entry 0" is the oldest.
    void addEntries(int count)
    {
        for (int i = 0; i < count; ++i)
            ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("entry %1").arg(i)), std::nullopt, false, false);
    }
    // Call this before loaded(), which waits for the form to read the keyring.
    void setKey(Vendor vendor, const QByteArray& key) { keychain_->items.insert({ keychainServiceName(), apiKeyAccount(vendor) }, key); }
    // Ticks the form's modifier boxes and picks its key as the user would.
    SettingsFormModel& choose(quint32 keyCode, quint32 modifiers)
    {
        form().setHotkeyKeyCode(keyCode);
        // Sets each of the four boxes on or off. Ticking only the wanted ones would leave Ctrl and
        // Shift of the default shortcut on, and a choice without modifiers could not be made.
        for (const quint32 mask : { GlobalHotkey::commandMask, GlobalHotkey::shiftMask, GlobalHotkey::optionMask, GlobalHotkey::controlMask })
            form().setHotkeyUses(mask, (modifiers & mask) != 0);
        return form();
    }
    // Returns a copy of the first dialog of this kind, so the result stays readable after
    // answerDialog has removed the dialog. It reads form_ directly, so form() must have been
    // called before.
    std::optional<SettingsDialog> dialog(Kind kind) const
    {
        for (const SettingsDialog& d : form_->dialogs()) {
            if (d.kind == kind)
                return d;
        }
        return std::nullopt;
    }
    static QStringList buttonTexts(const SettingsDialog& dialog)
    {
        QStringList texts;
        for (const SettingsDialog::Button& b : dialog.buttons)
            texts << b.text;
        return texts;
    }
    // Empty when nothing is stored under the key. This tells an untouched setting from one stored
    // with its default value.
    static std::optional<QJsonValue> stored(const char* key) { return Platform::userDefaults().value(QLatin1String(key)); }

    ManualScheduler& scheduler() { return *scheduler_; }
    InMemoryKeychain& keychain() { return *keychain_; }

    int closes = 0;
    int clears = 0;
    int hotkeyPosts = 0;
    // What the host answers to a registration: true means the chord is now ours, false that
    // another program holds it.
    bool hotkeyTaken = true;
    std::vector<GlobalHotkey> hotkeyAttempts;

private:
    InMemoryKeychain* keychain_ = nullptr;
    ManualScheduler* scheduler_ = nullptr;
    QObject observer_;
    std::unique_ptr<SettingsFormModel> form_;
};

} // namespace

class tst_SettingsFormModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validationOnClose_data();
    void validationOnClose();
    void closeAnywayStoresOnlyTheHotkey();
    void delayedCheckAfterLoad_data();
    void delayedCheckAfterLoad();
    void delayedCheckWaitsForASlowKeyring();
    void unknownVendorIsRewritten();
    void maxItemsField_data();
    void maxItemsField();
    void lowerLimitBelowEntriesAsksFirst();
    void lowerLimitAboveEntriesStoresWithoutAsking();
    void clearHistoryConfirmation();
    void hideDropsTransientAlerts();
    void hotkeyOnClose_data();
    void hotkeyOnClose();
    void refusedHotkeyKeepsTheStoredOne();
    void editingChordAsksBeforeItIsSaved_data();
    void editingChordAsksBeforeItIsSaved();
};

void tst_SettingsFormModel::validationOnClose_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("title");     // empty: no alert
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("buttons");

    const QStringList closeOrCancel { "Close Anyway", "Cancel" };
    const QString required = QStringLiteral("Please enter an API key for %1 to use it as your AI provider.");
    const QString invalidURL = QStringLiteral("Please enter a valid HTTP or HTTPS base URL for the OpenAI API.");
    // The base URL is unusable here as well, yet nothing is reported: the local provider needs
    // neither key nor URL.
    QTest::newRow("local needs nothing") << "local" << "openai" << QByteArray() << "ftp://x" << "" << "" << QStringList();
    QTest::newRow("openai without key") << "custom_key" << "openai" << QByteArray() << "" << "API Key Required"
                                        << required.arg("OpenAI-compatible") << closeOrCancel;
    QTest::newRow("claude without key") << "custom_key" << "claude" << QByteArray() << "" << "API Key Required"
                                        << required.arg("Claude") << closeOrCancel;
    // A key of white space counts as missing. It does get into the keyring, because the test skips
    // only an empty byte array.
    QTest::newRow("gemini blank key") << "custom_key" << "gemini" << QByteArray(" \n") << "" << "API Key Required"
                                      << required.arg("Gemini") << closeOrCancel;
    QTest::newRow("openai key bad url") << "custom_key" << "openai" << QByteArray("sk-1") << "ftp://x" << "Invalid Base URL"
                                        << invalidURL << closeOrCancel;
    // The scheme is accepted, but nothing stands between the second and third slash, so the URL
    // has no host.
    QTest::newRow("openai key no host") << "custom_key" << "openai" << QByteArray("sk-1") << "https:///v1"
                                        << "Invalid Base URL" << invalidURL << closeOrCancel;
    QTest::newRow("openai key good url") << "custom_key" << "openai" << QByteArray("sk-1") << "http://localhost:8080/v1"
                                         << "" << "" << QStringList();
    // The same URL that fails for openai passes here, since only that vendor uses the base URL.
    QTest::newRow("claude ignores the url") << "custom_key" << "claude" << QByteArray("sk-ant") << "ftp://x" << "" << ""
                                            << QStringList();
}

// Provider, vendor, key and base URL decide the shared alert of a close; only a clean form closes.
void tst_SettingsFormModel::validationOnClose()
{
    QFETCH(QString, provider);
    QFETCH(QString, vendor);
    QFETCH(QByteArray, key);
    QFETCH(QString, baseURL);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QStringList, buttons);
    FormFixture fixture;
    AppSettingsStore::shared().setAiProviderRaw(provider);
    AppSettingsStore::shared().setCustomProviderRaw(vendor);
    // The vendor name is dereferenced without a check, so a row that has a key must name a known
    // vendor.
    if (!key.isEmpty())
        fixture.setKey(*AppSettings::customProvider(vendor), key);
    SettingsFormModel& form = fixture.loaded();
    // Typed into the form after the load and not stored, so the close has to judge the form's
    // current input.
    form.provider().setBaseURLInput(baseURL);

    form.saveSettings(true);
    const auto alert = fixture.dialog(Kind::settingsAlert);
    QCOMPARE(alert.has_value(), !title.isEmpty());
    // A close either raises the alert or calls the host, never both.
    QCOMPARE(fixture.closes, title.isEmpty() ? 1 : 0);
    if (!alert)
        return;
    QCOMPARE(alert->title, title);
    QCOMPARE(alert->message, message);
    QCOMPARE(FormFixture::buttonTexts(*alert), buttons);
    form.answerDialog(Kind::settingsAlert, QStringLiteral("Cancel"));
    QVERIFY(form.dialogs().empty());
    QCOMPARE(fixture.closes, 0);
}

// "Close Anyway" closes and applies the hot key, and stores nothing else.
void tst_SettingsFormModel::closeAnywayStoresOnlyTheHotkey()
{
    FormFixture fixture;
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    // No key is in the keyring, so the own-key provider makes the close below raise an alert.
    SettingsFormModel& form = fixture.loaded();
    form.setHotkeyKeyCode(40); // K
    form.saveSettings(true);
    QVERIFY(fixture.dialog(Kind::settingsAlert));
    // While the alert waits for its answer the new hot key is neither stored nor announced.
    QCOMPARE(fixture.hotkeyPosts, 0);
    // Taken after the first close attempt, so the difference computed below holds only what the
    // answer itself added.
    const QStringList before = Platform::userDefaults().keys();

    form.answerDialog(Kind::settingsAlert, QStringLiteral("Close Anyway"));
    QCOMPARE(fixture.closes, 1);
    QCOMPARE(fixture.hotkeyPosts, 1);
    QStringList added = Platform::userDefaults().keys();
    for (const QString& key : before)
        added.removeOne(key);
    // Sorted so that the comparison does not depend on the order in which the settings list their
    // keys.
    added.sort();
    QCOMPARE(added, (QStringList { "globalHotkeyKeyCode", "globalHotkeyModifiers", "hotkeyOnboardingCompleted" }));
    QCOMPARE(AppSettingsStore::shared().globalHotkeyKeyCode(), 40);
    QVERIFY(form.dialogs().empty());
}

void tst_SettingsFormModel::delayedCheckAfterLoad_data()
{
    QTest::addColumn<bool>("hiddenWithin");
    QTest::newRow("still shown") << false;
    QTest::newRow("hidden within 0.5 s") << true;
}

// Half a second after loading, an unusable own-key provider is explained with "OK" only; not once
// the window went away in between.
void tst_SettingsFormModel::delayedCheckAfterLoad()
{
    QFETCH(bool, hiddenWithin);
    FormFixture fixture;
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    AppSettingsStore::shared().setCustomProviderRaw(QStringLiteral("claude"));
    fixture.loaded();
    // Stops 1 ms short of the limit. Together with the single millisecond below this pins the
    // delay to exactly 500 ms.
    fixture.scheduler().advance(std::chrono::milliseconds(499));
    QVERIFY(fixture.form().dialogs().empty());
    // Hiding withdraws the pending check, so reaching 500 ms raises nothing.
    if (hiddenWithin)
        fixture.form().windowDidHide();
    fixture.scheduler().advance(std::chrono::milliseconds(1));
    const auto alert = fixture.dialog(Kind::settingsAlert);
    QCOMPARE(alert.has_value(), !hiddenWithin);
    if (alert) {
        QCOMPARE(alert->title, QStringLiteral("API Key Required"));
        QCOMPARE(FormFixture::buttonTexts(*alert), QStringList { "OK" });
        fixture.form().answerDialog(Kind::settingsAlert, QStringLiteral("OK"));
    }
    // "OK" only dismisses the explanation. Unlike "Close Anyway" it does not close the window.
    QCOMPARE(fixture.closes, 0);
}

// A keyring that takes its time never yields "API Key Required" for a key that is stored.
void tst_SettingsFormModel::delayedCheckWaitsForASlowKeyring()
{
    FormFixture fixture;
    auto gated = std::make_unique<GatedKeychain>();
    GatedKeychain* keychain = gated.get();
    keychain->items.items.insert({ keychainServiceName(), apiKeyAccount(Vendor::openAI) }, "sk-stored");
    // Replaces the fixture's keyring before the form is built, so the form reads through the gated
    // one. The fixture's own keyring pointer, and with it setKey, must not be used after this.
    Platform::setKeychain(std::move(gated));
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    SettingsFormModel& form = fixture.form();
    form.loadSettings();
    // Ten times the usual delay passes while the keyring is held. No alert may appear, because the
    // form cannot yet tell a missing key from one not read so far.
    fixture.scheduler().advance(std::chrono::seconds(5));
    QVERIFY(!form.keysLoaded());
    QVERIFY(form.dialogs().empty());

    keychain->open();
    // Opening the gate does not deliver the keys at once; the answer arrives through the event
    // loop, so this polls.
    QTRY_VERIFY(form.keysLoaded());
    QCOMPARE(form.provider().keyInput(Vendor::openAI), QStringLiteral("sk-stored"));
    // Gives a check that starts counting when the keys arrive its full half second. It finds the
    // stored key and stays silent.
    fixture.scheduler().advance(std::chrono::milliseconds(500));
    QVERIFY(form.dialogs().empty());
}

void tst_SettingsFormModel::unknownVendorIsRewritten()
{
    FormFixture fixture;
    AppSettingsStore::shared().setCustomProviderRaw(QStringLiteral("mistral"));
    // Building the form is enough to replace an unknown vendor, both in the form and in the stored
    // settings; no load has happened yet.
    QCOMPARE(fixture.form().provider().vendor(), Vendor::openAI);
    QCOMPARE(AppSettingsStore::shared().customProviderRaw(), QStringLiteral("openai"));
    // Vendor names are matched with their case: "Claude" is not "claude" and falls back to openai.
    // This time the value is rewritten by a load of the existing form.
    AppSettingsStore::shared().setCustomProviderRaw(QStringLiteral("Claude"));
    fixture.loaded();
    QCOMPARE(AppSettingsStore::shared().customProviderRaw(), QStringLiteral("openai"));
}

void tst_SettingsFormModel::maxItemsField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("stored"); // -1: nothing stored on close
    QTest::addColumn<QString>("shownAfterClose");
    QTest::newRow("letters dropped") << "12a3" << "123" << qint64(123) << "123";
    // Typed numbers are held to 1 to 10000 at once, not only on close: 0 turns into 1 here and
    // 50000 into 10000 in the next row.
    QTest::newRow("zero") << "0" << "1" << qint64(1) << "1";
    QTest::newRow("too large") << "50000" << "10000" << qint64(10000) << "10000";
    // Leading zeros stay while typing and go on close, when the field shows the stored number 7.
    QTest::newRow("leading zeros") << "007" << "007" << qint64(7) << "7";
    QTest::newRow("empty") << "" << "" << qint64(-1) << "";
    // Other numerals pass the filter but do not parse as a limit. The close then stores nothing
    // and leaves the text as it is.
    QTest::newRow("arabic-indic three") << "\u0663" << "\u0663" << qint64(-1) << "\u0663";
    // This digit takes two UTF-16 units in a QString. A filter that looked at single units would
    // not recognise it and would drop it.
    QTest::newRow("bold five outside the BMP") << "\U0001D7D3" << "\U0001D7D3" << qint64(-1) << "\U0001D7D3";
    // The letter is dropped, but the fraction stays: the filter accepts numeric characters, not
    // only decimal digits.
    QTest::newRow("fraction") << "x\u00BD" << "\u00BD" << qint64(-1) << "\u00BD";
    QTest::newRow("digits beside a numeral") << "5\u0663" << "5\u0663" << qint64(-1) << "5\u0663";
    // Twenty digits exceed the 64-bit range, so there is no number to limit. The text is kept and
    // nothing is stored, unlike 50000, which is lowered to 10000.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "99999999999999999999" << qint64(-1) << "99999999999999999999";
}

// What typing leaves in "Max items:" and what a close then stores.
void tst_SettingsFormModel::maxItemsField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(qint64, stored);
    QFETCH(QString, shownAfterClose);
    FormFixture fixture;
    SettingsFormModel& form = fixture.loaded();
    form.setMaxItemsText(typed);
    QCOMPARE(form.maxItemsText(), shown);
    // Typing alone stores nothing; the limit is written on close.
    QCOMPARE(FormFixture::stored("maxClipboardHistory"), std::nullopt);
    form.saveSettings(true);
    // Text that gives no number does not hold up the close.
    QCOMPARE(fixture.closes, 1);
    QCOMPARE(form.maxItemsText(), shownAfterClose);
    QCOMPARE(FormFixture::stored("maxClipboardHistory"), stored < 0 ? std::nullopt : std::optional(QJsonValue(stored)));
}

// 120 entries, limit 100: the close asks first; Cancel keeps the text and stores nothing; Reduce
// History stores, trims the history and finishes the close.
void tst_SettingsFormModel::lowerLimitBelowEntriesAsksFirst()
{
    FormFixture fixture;
    fixture.addEntries(120);
    SettingsFormModel& form = fixture.loaded();
    form.setMaxItemsText(QStringLiteral("100"));
    form.saveSettings(true);
    auto trim = fixture.dialog(Kind::clipboardTrim);
    QVERIFY(trim);
    QCOMPARE(trim->title, QStringLiteral("Reduce clipboard history?"));
    QCOMPARE(trim->message, QStringLiteral("Lowering the maximum clipboard history to 100 will delete 20 oldest items from "
                                           "your history. This action cannot be undone."));
    QCOMPARE(FormFixture::buttonTexts(*trim), (QStringList { "Cancel", "Reduce History" }));
    QCOMPARE(fixture.closes, 0);

    form.answerDialog(Kind::clipboardTrim, QStringLiteral("Cancel"));
    QVERIFY(form.dialogs().empty());
    // Cancel leaves the typed limit in the field, so the next close asks the same question again.
    QCOMPARE(form.maxItemsText(), QStringLiteral("100"));
    QCOMPARE(FormFixture::stored("maxClipboardHistory"), std::nullopt);
    QCOMPARE(ClipboardManager::shared().history().size(), size_t(120));
    QCOMPARE(fixture.closes, 0);

    form.saveSettings(true);
    form.answerDialog(Kind::clipboardTrim, QStringLiteral("Reduce History"));
    QCOMPARE(FormFixture::stored("maxClipboardHistory"), QJsonValue(100));
    QCOMPARE(ClipboardManager::shared().history().size(), size_t(100));
    // The newest entry is at the back. Trimming took "entry 0" to "entry 19" from the front and
    // left 20 to 119.
    QCOMPARE(ClipboardManager::shared().history().back().text(), QStringLiteral("entry 119"));
    QCOMPARE(fixture.closes, 1);
}

void tst_SettingsFormModel::lowerLimitAboveEntriesStoresWithoutAsking()
{
    FormFixture fixture;
    fixture.addEntries(150);
    SettingsFormModel& form = fixture.loaded();
    form.setMaxItemsText(QStringLiteral("200"));
    form.saveSettings(true);
    // With 150 entries and a limit of 200 nothing would be deleted, so there is nothing to
    // confirm.
    QVERIFY(form.dialogs().empty());
    QCOMPARE(FormFixture::stored("maxClipboardHistory"), QJsonValue(200));
    QCOMPARE(fixture.closes, 1);
}

// The clear command asks first, only with entries, and clears through the host.
void tst_SettingsFormModel::clearHistoryConfirmation()
{
    FormFixture fixture;
    SettingsFormModel& form = fixture.loaded();
    // With an empty history the command is off, and calling it directly raises no question either.
    QVERIFY(!form.canClearHistory());
    form.requestClearHistory();
    QVERIFY(form.dialogs().empty());

    // The flag follows the history without a reload of the form.
    fixture.addEntries(2);
    QVERIFY(form.canClearHistory());
    form.requestClearHistory();
    const auto clear = fixture.dialog(Kind::clearHistory);
    QVERIFY(clear);
    QCOMPARE(clear->message, QStringLiteral("This will remove all unstarred saved clipboard entries. Starred entries will stay in history."));
    QCOMPARE(FormFixture::buttonTexts(*clear), (QStringList { "Clear History", "Cancel" }));
    form.answerDialog(Kind::clearHistory, QStringLiteral("Cancel"));
    QCOMPARE(fixture.clears, 0);
    form.requestClearHistory();
    form.answerDialog(Kind::clearHistory, QStringLiteral("Clear History"));
    // The host's action is only a counter here, so this checks that the form delegates once, not
    // that entries are removed.
    QCOMPARE(fixture.clears, 1);
    QVERIFY(form.dialogs().empty());
}

// A hide (the hot key closing the window) drops the alerts and the pending limit, keeps
// "Clear Clipboard History?", and the next showing reloads the stored limit.
void tst_SettingsFormModel::hideDropsTransientAlerts()
{
    FormFixture fixture;
    fixture.addEntries(5);
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    SettingsFormModel& form = fixture.loaded();
    form.requestClearHistory();
    form.setMaxItemsText(QStringLiteral("3"));
    form.saveSettings(true);
    // One dialog comes from the clear request and one from the close, since dialogs of different
    // kinds can be open together.
    QCOMPARE(form.dialogs().size(), size_t(2));

    form.windowDidHide();
    QCOMPARE(form.dialogs().size(), size_t(1));
    QVERIFY(fixture.dialog(Kind::clearHistory));
    // Answers a question that is no longer open. The pending limit of 3 went with the hide, so
    // nothing is trimmed and all five entries stay.
    form.answerDialog(Kind::clipboardTrim, QStringLiteral("Reduce History"));
    QCOMPARE(ClipboardManager::shared().history().size(), size_t(5));

    form.windowDidShow();
    // No limit was ever stored, so the reload shows the default of 1000 in place of the typed 3.
    QCOMPARE(form.maxItemsText(), QStringLiteral("1000"));
    QCOMPARE(fixture.closes, 0);
}

void tst_SettingsFormModel::hotkeyOnClose_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<qint64>("storedKeyCode");
    QTest::addColumn<qint64>("storedModifiers");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("tried"); // registrations tried before storing
    // 0x1000 is the Super bit, which is 4096 in the stored decimal form. The chord differs from
    // the default, so it is registered once.
    QTest::newRow("5 with Super") << quint32(23) << quint32(0x1000) << qint64(23) << qint64(4096) << 1 << "Current: Super + 5" << 1;
    // Without a modifier the shortcut is still shown as "5", but it is neither tried, stored nor
    // announced. The close goes through all the same.
    QTest::newRow("no modifier") << quint32(23) << quint32(0) << qint64(-1) << qint64(-1) << 0 << "Current: 5" << 0;
    // This is the default Ctrl + Shift + V. Closing stores and announces it, but as it has not
    // changed it is not registered again.
    QTest::newRow("unchanged") << quint32(9) << quint32(0x300) << qint64(9) << qint64(768) << 1 << "Current: Ctrl + Shift + V" << 0;
    // 0x1B00 is the sum of Super 0x1000, Alt 0x800, Shift 0x200 and Ctrl 0x100.
    QTest::newRow("all four") << quint32(9) << quint32(0x1B00) << qint64(9) << qint64(0x1B00) << 1
                              << "Current: Alt + Ctrl + Super + Shift + V" << 1;
}

// The chosen shortcut is applied on close: stored with the onboarding flag and announced once,
// and never without a modifier.
void tst_SettingsFormModel::hotkeyOnClose()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(qint64, storedKeyCode);
    QFETCH(qint64, storedModifiers);
    QFETCH(int, posts);
    QFETCH(QString, current);
    QFETCH(int, tried);
    FormFixture fixture;
    fixture.loaded();
    SettingsFormModel& form = fixture.choose(keyCode, modifiers);
    // The label follows the boxes right away, before anything is stored.
    QCOMPARE(form.currentShortcutText(), current);
    QCOMPARE(form.showsHotkeyWarning(), modifiers == 0);

    form.saveSettings(true);
    QCOMPARE(fixture.closes, 1);
    QCOMPARE(fixture.hotkeyPosts, posts);
    const auto code = FormFixture::stored("globalHotkeyKeyCode");
    // Nothing stored reads as -1, which matches the marker in the rows.
    QCOMPARE(code ? code->toInteger() : -1, storedKeyCode);
    const auto mask = FormFixture::stored("globalHotkeyModifiers");
    QCOMPARE(mask ? mask->toInteger() : -1, storedModifiers);
    // The onboarding flag is stored only together with an announced hot key, so a choice without a
    // modifier does not complete the onboarding.
    QCOMPARE(FormFixture::stored("hotkeyOnboardingCompleted").has_value(), posts == 1);
    QCOMPARE(int(fixture.hotkeyAttempts.size()), tried);
}

// A chord another program holds is not stored: the form shows the stored one again, explains,
// and stays open.
void tst_SettingsFormModel::refusedHotkeyKeepsTheStoredOne()
{
    FormFixture fixture;
    fixture.hotkeyTaken = false;
    SettingsFormModel& form = fixture.loaded();
    form.setHotkeyKeyCode(40);
    // The form starts from the default 0x300, Ctrl and Shift. Adding Alt 0x800 and removing Shift
    // 0x200 gives the 0x900 expected below.
    form.setHotkeyUses(GlobalHotkey::optionMask, true);
    form.setHotkeyUses(GlobalHotkey::shiftMask, false);
    form.saveSettings(true);

    QCOMPARE(fixture.hotkeyAttempts.size(), size_t(1));
    QCOMPARE(fixture.hotkeyAttempts.front(), (GlobalHotkey { 40, 0x900 }));
    QCOMPARE(fixture.closes, 0);
    QCOMPARE(fixture.hotkeyPosts, 0);
    QCOMPARE(FormFixture::stored("globalHotkeyKeyCode"), std::nullopt);
    // Nothing is stored, so the shortcut the form returns to equals a default-constructed
    // GlobalHotkey, the Ctrl + Shift + V that the message names.
    QCOMPARE(form.selectedHotkey(), GlobalHotkey {});
    const auto alert = fixture.dialog(Kind::settingsAlert);
    QVERIFY(alert);
    QCOMPARE(alert->title, QStringLiteral("Shortcut Unavailable"));
    QCOMPARE(alert->message, QStringLiteral("Alt + Ctrl + K is already used by another program. Quorvel keeps Ctrl + Shift + V."));
    QCOMPARE(FormFixture::buttonTexts(*alert), QStringList { "OK" });
}

void tst_SettingsFormModel::editingChordAsksBeforeItIsSaved_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("answer"); // empty: nothing is asked
    QTest::addColumn<qint64>("storedModifiers"); // -1: nothing stored
    // commandMask is the Ctrl modifier here.
    const quint32 ctrl = GlobalHotkey::commandMask;
    QTest::newRow("Ctrl + V, Use Anyway") << 9u << ctrl << "Use Anyway" << qint64(ctrl);
    QTest::newRow("Ctrl + V, Cancel") << 9u << ctrl << "Cancel" << qint64(-1);
    QTest::newRow("Ctrl + Shift + Z, Use Anyway") << 6u << (ctrl | GlobalHotkey::shiftMask) << "Use Anyway"
                                                  << qint64(ctrl | GlobalHotkey::shiftMask);
    // An empty answer means that no question may appear, and the close stores the chord directly.
    QTest::newRow("Alt + V is no program's") << 9u << GlobalHotkey::optionMask << "" << qint64(GlobalHotkey::optionMask);
}

// A chord that other programs edit with asks once before it is registered and saved: "Use Anyway"
// saves it and closes, "Cancel" shows the stored shortcut again and leaves the form open.
void tst_SettingsFormModel::editingChordAsksBeforeItIsSaved()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, answer);
    QFETCH(qint64, storedModifiers);
    FormFixture fixture;
    fixture.loaded();
    SettingsFormModel& form = fixture.choose(keyCode, modifiers);
    const GlobalHotkey chosen { keyCode, modifiers };

    form.saveSettings(true);
    const auto question = fixture.dialog(Kind::editingChord);
    QCOMPARE(question.has_value(), !answer.isEmpty());
    if (question) {
        QCOMPARE(question->title, EditingChords::question(chosen));
        QCOMPARE(question->style(), SettingsDialog::Style::warning);
        QCOMPARE(FormFixture::buttonTexts(*question), (QStringList { "Use Anyway", "Cancel" }));
        QCOMPARE(question->buttons.front().role, SettingsDialog::Role::destructive);
        QCOMPARE(fixture.closes, 0);
        // The question comes before the registration, so a cancelled chord was never claimed from
        // the system.
        QVERIFY(fixture.hotkeyAttempts.empty());
        form.answerDialog(Kind::editingChord, answer);
        QVERIFY(!fixture.dialog(Kind::editingChord));
    }

    const bool saved = storedModifiers >= 0;
    QCOMPARE(fixture.closes, saved ? 1 : 0);
    QCOMPARE(fixture.hotkeyPosts, saved ? 1 : 0);
    // One attempt even after "Use Anyway": the answer carries on with the same close and does not
    // try the chord twice.
    QCOMPARE(int(fixture.hotkeyAttempts.size()), saved ? 1 : 0);
    const auto mask = FormFixture::stored("globalHotkeyModifiers");
    QCOMPARE(mask ? mask->toInteger() : -1, storedModifiers);
    // After "Cancel" the form is back at the default, because nothing was stored before.
    QCOMPARE(form.selectedHotkey(), saved ? chosen : GlobalHotkey {});
    // Asked once: the saved chord closes the next showing without a question.
    form.loadSettings();
    form.saveSettings(true);
    // In the "Cancel" row the reloaded form holds the default Ctrl + Shift + V, which is not asked
    // about either.
    QVERIFY(!fixture.dialog(Kind::editingChord));
}

// Runs on a QCoreApplication: no display is needed, but there is an event loop for the
// asynchronous keyring.
QTEST_GUILESS_MAIN(tst_SettingsFormModel)
#include "tst_SettingsFormModel.moc"
