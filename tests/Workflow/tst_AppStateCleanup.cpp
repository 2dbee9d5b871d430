/*
 * Runs the settings form's clean-up against in-memory platform services and real files below a
 * temporary root, then looks at what is left. init() installs the services, seeds state in the
 * data, cache, config and temporary folders plus foreign files next to them, and builds the form
 * last, so the form meets a finished setup. A test may then break one thing, calls clean(), and
 * reads the outcome from the disk, the borrowed service pointers and the form's dialogs. cleanup()
 * takes everything down in the opposite direction, folders last.
 */
#include "AI/LocalModelHolder.h"
#include "FakeModelRuntime.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Directories.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryKeychain.h"
#include "InMemoryLoginItem.h"
#include "InMemoryPasteboard.h"
#include "Platform/JsonFileUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"
#include "Workflow/SettingsFormModel.h"

#include <QDir>
#include <QFile>
#include <QTest>

using Kind = SettingsDialog::Kind;

// The clean-up before uninstalling, in temporary XDG folders with our state in each of them.
class tst_AppStateCleanup : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryXdg> m_xdg;
    // Borrowed: init() hands ownership of both services to Platform and keeps these pointers to
    // seed and inspect them.
    InMemoryKeychain* m_keychain = nullptr;
    InMemoryLoginItem* m_loginItem = nullptr;
    std::unique_ptr<SettingsFormModel> m_form;
    // Counts calls of the quit action that init() gives to the form, so a test can ask for exactly
    // one or none.
    int m_quits = 0;

    // Lies beside our folders, not inside them; links planted in our data folder point here.
    QString foreign() const { return m_xdg->root() + QStringLiteral("/foreign"); }
    QString temporaryFolder() const { return m_xdg->root() + QStringLiteral("/tmp"); }
    // Confirms the clean-up and waits for its end.
    void clean()
    {
        // The same answer is given twice without an event loop turn in between, so what the second
        // one meets must be there as soon as the first returns.
        m_form->requestCleanAppState();
        m_form->answerDialog(Kind::cleanAppState, QStringLiteral("Clean App State"));
        m_form->answerDialog(Kind::cleanAppState, QStringLiteral("Clean App State"));
        // The clean-up ends asynchronously, so this spins the event loop. On a timeout the macro
        // returns from this helper alone, and the calling test goes on to its own checks.
        QTRY_VERIFY(!m_form->isCleaningAppState());
    }
    // Returns a copy of the first dialog of that kind, or nullopt, so callers verify the result
    // before reading its title or message.
    std::optional<SettingsDialog> dialog(Kind kind) const
    {
        for (const SettingsDialog& d : m_form->dialogs()) {
            if (d.kind == kind)
                return d;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        // Comes before anything asks for a path, because the defaults file and the seeded folders
        // below must resolve inside the temporary root.
        m_xdg = std::make_unique<TemporaryXdg>();
        qputenv("TMPDIR", temporaryFolder().toUtf8());
        QVERIFY(QDir().mkpath(temporaryFolder()));
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        // The defaults are kept in a real file, since the tests check whether that file and its
        // folder exist after the clean-up.
        Platform::setUserDefaults(std::make_unique<JsonFileUserDefaults>(JsonFileUserDefaults::defaultFilePath()));
        Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
        Platform::setMainScheduler(std::make_unique<ManualScheduler>());
        auto keychain = std::make_unique<InMemoryKeychain>();
        // Taken before the move, which leaves the local pointer null.
        m_keychain = keychain.get();
        Platform::setKeychain(std::move(keychain));
        auto loginItem = std::make_unique<InMemoryLoginItem>();
        m_loginItem = loginItem.get();
        m_loginItem->enabled = true;
        Platform::setLoginItem(std::move(loginItem));
        LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(std::make_shared<FakeModelRuntime>()));
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));

        for (const AppSettings::CustomProvider vendor : AppSettings::allCustomProviders())
            m_keychain->items.insert({ keychainServiceName(), apiKeyAccount(vendor) }, "key");
        // This one entry is what keyFailureTouchesNothingElse() counts to see that the history was
        // left alone.
        ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("copied")), std::nullopt, false, false);
        ClipboardManager::shared().startMonitoring();
        AppSettingsStore::shared().setMaxClipboardHistory(50);
        writeFile(Directories::appDataFolder() + QStringLiteral("/default.store"), QByteArray("db"));
        writeFile(Directories::appDataFolder() + QStringLiteral("/RecoveredStores/2026-01-02T03-04-05Z/default.store"), QByteArray("old"));
        writeFile(Directories::appCacheFolder() + QStringLiteral("/models/org/name/config.json"), QByteArray("{}"));
        writeFile(Directories::appCacheFolder() + QStringLiteral("/models/org/name/model.safetensors"), QByteArray("w"));
        writeFile(temporaryFolder() + QStringLiteral("/Quorvel/ImageCache/a.png"), QByteArray("png"));
        // Not ours: they stay whatever happens.
        writeFile(m_xdg->cacheHome() + QStringLiteral("/models/org/name/config.json"), QByteArray("{}"));
        // The name merely begins like our own folder's, so a removal that matched by prefix would
        // be caught here.
        writeFile(m_xdg->dataHome() + QStringLiteral("/Quorvel-old/notes.txt"), QByteArray("n"));
        writeFile(foreign() + QStringLiteral("/keep.txt"), QByteArray("keep"));
        // A link inside the data folder must be removed as a link: following it would delete
        // keep.txt in the foreign folder.
        QVERIFY(QFile::link(foreign(), Directories::appDataFolder() + QStringLiteral("/linked")));

        SettingsFormModel::Environment environment;
        environment.quit = [this] { ++m_quits; };
        m_form = std::make_unique<SettingsFormModel>(std::move(environment));
        // Qt Test runs all slots on one object, so the count of the previous test would otherwise
        // carry over.
        m_quits = 0;
    }

    void cleanup()
    {
        // The form goes first, while the shared managers still exist; the temporary folders go
        // last, when none of these objects is left.
        m_form.reset();
        ClipboardManager::setShared(nullptr);
        PromptHistoryManager::setShared(nullptr);
        LocalModelHolder::setShared(nullptr);
        qunsetenv("TMPDIR");
        m_xdg.reset();
    }

    // Everything of ours goes, nothing else; the settings are never written again; every way out
    // of the completion quits.
    void removesOurStateOnly()
    {
        clean();
        QVERIFY(m_keychain->items.isEmpty());
        QVERIFY(ClipboardManager::shared().history().empty());
        QVERIFY(!ClipboardManager::shared().isMonitoring());
        QVERIFY(!m_loginItem->enabled);
        QCOMPARE(m_loginItem->disableCalls, 1);
        // The folders themselves must be gone, not just their contents.
        for (const QString& folder : { Directories::appDataFolder(), Directories::appCacheFolder(), Directories::appConfigFolder(),
                                       temporaryFolder() + QStringLiteral("/Quorvel") })
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QVERIFY(QFileInfo::exists(m_xdg->cacheHome() + QStringLiteral("/models/org/name/config.json")));
        QVERIFY(QFileInfo::exists(m_xdg->dataHome() + QStringLiteral("/Quorvel-old/notes.txt")));
        QVERIFY(QFileInfo::exists(foreign() + QStringLiteral("/keep.txt")));
        const auto complete = dialog(Kind::cleanupComplete);
        QVERIFY(complete);
        QCOMPARE(complete->message, QStringLiteral("The process was successful. You can now uninstall Quorvel."));

        // A setter called after the clean-up must not bring the defaults file back. The value
        // differs from the 50 set in init(), so this is a real change.
        AppSettingsStore::shared().setMaxClipboardHistory(70);
        QVERIFY(!QFileInfo::exists(JsonFileUserDefaults::defaultFilePath()));
        // Hiding the window while the completion dialog is open counts as leaving it: one quit,
        // and again no config folder written on the way.
        m_form->windowDidHide();
        QCOMPARE(m_quits, 1);
        QVERIFY(!QFileInfo::exists(Directories::appConfigFolder()));
    }

    // A key that cannot be removed stops the clean-up before anything else is touched.
    void keyFailureTouchesNothingElse()
    {
        // Set after init() has put the keys in, so the failure hits the removal and not the
        // seeding.
        m_keychain->failure = Keychain::Status::denied;
        clean();
        const auto alert = dialog(Kind::settingsAlert);
        QVERIFY(alert);
        QCOMPARE(alert->title, QStringLiteral("Could Not Clean App State"));
        QCOMPARE(alert->message, QStringLiteral("Could not remove one or more API keys from the keyring."));
        QCOMPARE(ClipboardManager::shared().history().size(), size_t(1));
        QVERIFY(m_loginItem->enabled);
        QVERIFY(QFileInfo::exists(Directories::appDataFolder() + QStringLiteral("/default.store")));
        QCOMPARE(AppSettingsStore::shared().maxClipboardHistory(), 50);
        QCOMPARE(m_quits, 0);
    }

    // Our data folder replaced by a link: that step fails naming it, and what it points to stays.
    void linkedRootFailsItsStep()
    {
        // QFile::link() does not replace an existing name, so the real folder has to go first. The
        // link inside it is removed without touching its target.
        QVERIFY(QDir(Directories::appDataFolder()).removeRecursively());
        QVERIFY(QFile::link(foreign(), Directories::appDataFolder()));
        clean();
        const auto alert = dialog(Kind::settingsAlert);
        QVERIFY(alert);
        QVERIFY2(alert->message.contains(Directories::appDataFolder()), qPrintable(alert->message));
        QVERIFY(QFileInfo::exists(foreign() + QStringLiteral("/keep.txt")));
        // After a failed step the settings folder is still there.
        QVERIFY(QFileInfo::exists(Directories::appConfigFolder()));
    }
};

QTEST_GUILESS_MAIN(tst_AppStateCleanup)
#include "tst_AppStateCleanup.moc"
