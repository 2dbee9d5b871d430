/*
 * Runs the settings form, hot key manager and X11 registrar together, while xdotool presses chords
 * and a second client competes for one. Saving the form asks the manager to change the chord; the
 * form's change signal then registers the stored chord again with the press counter as its action.
 * The two tests share this state and run in order: the first leaves the default chord in force,
 * and the second moves it.
 */
#include "App/HotkeyManager.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/x11/X11HotkeyRegistrar.h"
#include "Workflow/SettingsFormModel.h"
#include "X11TestClients.h"

using namespace X11TestClients;

// The settings form changing the global hot key on a real X server, wired as the application
// delegate wires it: a chord another program holds is refused and the old one keeps working.
class tst_PreferencesHotkeyX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    // Built on a reference to the registrar, so it must be destroyed first.
    std::unique_ptr<HotkeyManager> m_manager;
    std::unique_ptr<SettingsFormModel> m_form;
    std::unique_ptr<EventMarker> m_marker;
    QObject m_observer;
    int m_presses = 0;
    int m_closes = 0;

    // Reads the chord from the stored settings, not from the form, so it registers whatever was
    // last saved.
    void registerStored()
    {
        m_manager->registerHotkey(AppSettings::currentGlobalHotkey(), [this] { ++m_presses; });
    }
    // Ctrl + Alt + `key`, closed through the form.
    void chooseCtrlAlt(quint32 keyCode)
    {
        // Starts again from the stored settings, so edits left by a refused save do not carry
        // over.
        m_form->loadSettings();
        m_form->setHotkeyKeyCode(keyCode);
        m_form->setHotkeyUses(GlobalHotkey::shiftMask, false);
        m_form->setHotkeyUses(GlobalHotkey::optionMask, true);
        // Here the command mask stands for Ctrl and the option mask for Alt.
        m_form->setHotkeyUses(GlobalHotkey::commandMask, true);
        // Asks the form to close after saving; m_closes shows whether it did, and a refused chord
        // leaves it open.
        m_form->saveSettings(true);
    }
    void press(const QString& chord)
    {
        xdotool({ "key", chord });
        // Synchronises before returning, so callers can read m_presses straight away.
        m_marker->sync();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase() skips the tests of the whole class.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        // In-memory stores come before anything reads settings, so the run starts from defaults
        // and leaves the user's own settings alone.
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setKeychain(std::make_unique<InMemoryKeychain>());
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        m_marker = std::make_unique<EventMarker>();
        m_registrar = std::make_unique<X11HotkeyRegistrar>();
        m_manager = std::make_unique<HotkeyManager>(*m_registrar);
        SettingsFormModel::Environment environment;
        environment.close = [this] { ++m_closes; };
        environment.changeHotkey = [this](const GlobalHotkey& hotkey) { return m_manager->changeHotkey(hotkey); };
        m_form = std::make_unique<SettingsFormModel>(std::move(environment));
        connect(m_form.get(), &SettingsFormModel::hotkeyConfigurationChanged, &m_observer, [this] { registerStored(); });
        registerStored();
        QVERIFY(m_manager->isRegistered());
    }

    // Takes things down in reverse order of use: the form calls the manager, and the manager uses
    // the registrar.
    void cleanupTestCase()
    {
        m_form.reset();
        m_manager.reset();
        m_registrar.reset();
        ClipboardManager::setShared(nullptr);
    }

    void chordHeldElsewhereIsRefused()
    {
        // Lives until the end of the test, so the grab is still held while the form tries the same
        // chord. X lets only one client grab a given key and modifier combination.
        OtherClient holder;
        QVERIFY(holder.grabAllVariants(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K)));
        chooseCtrlAlt(40); // K
        QCOMPARE(m_closes, 0);
        const auto alert = m_form->dialogs();
        QCOMPARE(alert.size(), size_t(1));
        QCOMPARE(alert.front().title, QStringLiteral("Shortcut Unavailable"));
        // Equal to the default-constructed chord: the refused choice was not stored.
        QCOMPARE(AppSettings::currentGlobalHotkey(), GlobalHotkey {});
        // Dismisses the alert so the next test starts with no dialog open.
        m_form->answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("OK"));

        // The earlier chord must still fire after the failed change.
        press(QStringLiteral("ctrl+shift+v"));
        QCOMPARE(m_presses, 1);
    }

    void freeChordMovesTheHotkey()
    {
        m_presses = 0;
        chooseCtrlAlt(38); // J
        QCOMPARE(m_closes, 1);
        // Key code 38 for J; 0x900 is the option and command masks combined, with shift cleared.
        QCOMPARE(AppSettings::currentGlobalHotkey(), (GlobalHotkey { 38, 0x900 }));
        press(QStringLiteral("ctrl+alt+j"));
        QCOMPARE(m_presses, 1);
        // The old chord must have been released, so the count stays at the 1 from the new chord.
        press(QStringLiteral("ctrl+shift+v"));
        QCOMPARE(m_presses, 1);
    }
};

QTEST_MAIN(tst_PreferencesHotkeyX11)
#include "tst_PreferencesHotkeyX11.moc"
