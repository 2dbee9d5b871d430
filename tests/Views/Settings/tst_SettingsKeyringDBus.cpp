#include "History/ClipboardManager.h"
#include "Model/APIKeyStore.h"
#include "OfflineProviders.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryLoginItem.h"
#include "InMemoryPasteboard.h"
#include "InMemoryProviderServices.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Model/AppSettingsStore.h"
#include "Platform/freedesktop/SecretServiceKeychain.h"
#include "Views/Settings/OwnKeySection.h"
#include "Views/Settings/AIProviderSection.h"
#include "Workflow/SettingsFormModel.h"
#include "Views/Settings/SettingsView.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>

namespace {

QStringList& capturedLog()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { capturedLog() << message; }

// What the keyring holds for our OpenAI-compatible key, as another program reads it.
QString lookup()
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), { QStringLiteral("lookup"), QStringLiteral("user"), apiKeyAccount(AppSettings::CustomProvider::openAI),
                                               QStringLiteral("server"), keychainServiceName() });
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

// A key typed in the form reaches the desktop's real keyring, comes back masked at the next
// showing and goes again when cleared; no log line ever holds it. Runs in scripts/with-keyring.
class tst_SettingsKeyringDBus : public QObject {
    Q_OBJECT
    ManualScheduler* m_scheduler = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        Platform::setKeychain(std::make_unique<SecretServiceKeychain>(std::chrono::seconds(10)));
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        OfflineProviders::install();
        // Model lists answer at once: a list request would read the key from the keyring too, and
        // one still waiting for it when the test ends would be left unfinished.
        ProviderServices::setShared(std::make_unique<InMemoryProviderServices>());
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    }

    void cleanupTestCase()
    {
        ProviderServices::setShared(nullptr);
        ClipboardManager::setShared(nullptr);
    }

    void keyRoundTrip()
    {
        const QString key = QStringLiteral("sk-keyring-4711");
        qInstallMessageHandler(capture);
        {
            SettingsFormModel form({});
            SettingsView view(form);
            form.loadSettings();
            QTRY_VERIFY_WITH_TIMEOUT(form.keysLoaded(), 15000);
            QTest::keyClicks(view.aiProviderSection()->ownKey()->keyField(), key);
            m_scheduler->advance(AIProviderFormModel::typingPause);
            QTRY_COMPARE_WITH_TIMEOUT(lookup(), key, 15000);
            OfflineProviders::settle(form.provider());
        }
        {
            SettingsFormModel form({});
            SettingsView view(form);
            form.loadSettings();
            QTRY_VERIFY_WITH_TIMEOUT(form.keysLoaded(), 15000);
            QLineEdit* field = view.aiProviderSection()->ownKey()->keyField();
            QCOMPARE(field->text(), key);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            m_scheduler->advance(AIProviderFormModel::typingPause);
            QTRY_COMPARE_WITH_TIMEOUT(lookup(), QString(), 15000);
            OfflineProviders::settle(form.provider());
        }
        qInstallMessageHandler(nullptr);
        for (const QString& line : capturedLog())
            QVERIFY2(!line.contains(key), "a log line holds the key");
        for (const QString& name : Platform::userDefaults().keys())
            QVERIFY(!Platform::userDefaults().value(name)->toVariant().toString().contains(key));
    }
};

QTEST_MAIN(tst_SettingsKeyringDBus)
#include "tst_SettingsKeyringDBus.moc"
