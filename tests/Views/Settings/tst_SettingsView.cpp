#include "AwaitTask.h"
#include "DarkPalette.h"
#include "History/ClipboardManager.h"
#include "Model/APIKeyStore.h"
#include "OfflineProviders.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryHotkeyRegistrar.h"
#include "InMemoryKeychain.h"
#include "InMemoryLoginItem.h"
#include "Model/SoftwareUpdates.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWindowSystem.h"
#include "LinkColours.h"
#include "ScaledApplicationFont.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"
#include "Views/Settings/AIProviderSection.h"
#include "Views/Settings/GlobalHotkeySection.h"
#include "Views/Settings/LocalModelsSection.h"
#include "Views/Settings/OwnKeySection.h"
#include "Views/Settings/PermissionsSection.h"
#include "Views/Components/SegmentedControl.h"
#include "Views/Components/SymbolColor.h"
#include "Views/Settings/SettingsDialogHost.h"
#include "Views/Components/MessageDialog.h"
#include "Workflow/SettingsFormModel.h"
#include "Views/Settings/SettingsStyle.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/PrivacySection.h"
#include "Views/Settings/SoftwareUpdateSection.h"
#include "Views/Settings/StartupSection.h"
#include "Views/Settings/UninstallSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using Vendor = AppSettings::CustomProvider;

namespace {

// An update checker whose state the test sets.
class ScriptedUpdates : public SoftwareUpdates {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool hasPendingScheduledUpdate() const override { return pending; }
    void checkForUpdates() override { ++checks; }
    void set(bool can, bool isPending)
    {
        canCheck = can;
        pending = isPending;
        Q_EMIT changed();
    }

    bool canCheck = false;
    bool pending = false;
    int checks = 0;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<SettingsDialog::Button>)
Q_DECLARE_METATYPE(std::vector<DialogRequest::ButtonRole>)

// The settings form's widgets offscreen, on in-memory settings and keyring.
class tst_SettingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryXdg> m_xdg;
    std::unique_ptr<SettingsFormModel> m_form;
    std::unique_ptr<SettingsView> m_view;

    void makeView(SettingsFormModel::Environment environment = {})
    {
        m_form = std::make_unique<SettingsFormModel>(std::move(environment));
        m_view = std::make_unique<SettingsView>(*m_form);
        m_form->loadSettings();
        QTRY_VERIFY(m_form->keysLoaded());
    }
    // The form's alert on screen, if any.
    MessageDialog* shownAlert() const
    {
        for (MessageDialog* dialog : m_view->findChildren<MessageDialog*>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    void installModel(const QString& id, qint64 bytes)
    {
        const QString folder = m_xdg->cacheHome() + QStringLiteral("/Quorvel/models/") + id;
        writeFile(folder + QStringLiteral("/config.json"), QByteArray("{}"));
        writeFile(folder + QStringLiteral("/model.safetensors"), QByteArray(bytes, 'x'));
    }

private Q_SLOTS:
    void init()
    {
        m_xdg = std::make_unique<TemporaryXdg>();
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setKeychain(std::make_unique<InMemoryKeychain>());
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
        Platform::setMainScheduler(std::make_unique<ManualScheduler>());
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
        OfflineProviders::install();
    }

    void cleanup()
    {
        if (m_form)
            OfflineProviders::settle(m_form->provider());
        m_view.reset();
        m_form.reset();
        ClipboardManager::setShared(nullptr);
        m_xdg.reset();
    }

    void localModelsList()
    {
        makeView();
        LocalModelsSection* local = m_view->aiProviderSection()->localModels();
        QVERIFY(local->isVisibleTo(m_view.get()));
        QVERIFY(local->emptyCaption()->isVisibleTo(local));
        QVERIFY(local->deleteButtons().isEmpty());
        QVERIFY(local->licenseLine()->isVisibleTo(local));
        QVERIFY(local->licenseLine()->text().contains(QStringLiteral("https://www.apache.org/licenses/LICENSE-2.0")));

        installModel(QStringLiteral("org/one"), 1500000);
        installModel(QStringLiteral("org/two"), 10);
        QTest::mouseClick(local->refreshButton(), Qt::LeftButton);
        QVERIFY(!local->emptyCaption()->isVisibleTo(local));
        QCOMPARE(local->deleteButtons().size(), 2);
        QCOMPARE(AIProviderFormModel::sizeText(1500002), QStringLiteral("1.5 MB on disk"));
        m_form->provider().requestModelDeletion(m_form->provider().downloadedModels().first());
        QCOMPARE(m_form->dialogs().size(), size_t(1));

        local->unloadMenu()->setCurrentIndex(0);
        Q_EMIT local->unloadMenu()->activated(0);
        QCOMPARE(AppSettingsStore::shared().localModelUnloadAfterMinutes(), 0);
    }

    // A model whose download stopped part-way is listed with its bytes so far, "Resume" and the
    // trash; while it downloads its row shows the progress and neither button can be used.
    void partlyDownloadedModelRow()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString id = QStringLiteral("org/partial");
        writeFile(m_xdg->cacheHome() + QStringLiteral("/Quorvel/models/") + id + QStringLiteral("/config.json"), QByteArray(800'000, ' '));
        installModel(QStringLiteral("org/whole"), 1'500'000);
        QStringList resumed;
        SettingsFormModel::Environment environment;
        environment.resumeLocalModelDownload = [&resumed](const QString& modelId) { resumed << modelId; };
        makeView(std::move(environment));
        LocalModelsSection* local = m_view->aiProviderSection()->localModels();
        QVERIFY(!local->emptyCaption()->isVisibleTo(local));
        QCOMPARE(local->statusTexts(), QStringList({ "Partly downloaded: 800.0 kB so far", "1.5 MB on disk" }));
        QCOMPARE(local->deleteButtons().size(), 2);
        QCOMPARE(local->resumeButtons().size(), 1);
        QTest::mouseClick(local->resumeButtons().first(), Qt::LeftButton);
        QCOMPARE(resumed, QStringList { id });

        m_form->provider().setDownloadActivity({ true, id, QStringLiteral("Downloading model: 40% (800.0 kB of 2.0 MB)") });
        QCOMPARE(local->statusTexts().first(), QStringLiteral("Downloading model: 40% (800.0 kB of 2.0 MB)"));
        QVERIFY(local->resumeButtons().isEmpty());
        QVERIFY(!local->deleteButtons().first()->isEnabled());
        QVERIFY(local->deleteButtons().last()->isEnabled());
        m_form->provider().setDownloadActivity({ true, id, QStringLiteral("Downloading model: 41% (820.0 kB of 2.0 MB)") });
        QCOMPARE(local->statusTexts().first(), QStringLiteral("Downloading model: 41% (820.0 kB of 2.0 MB)"));

        // Another request under way: no download may start.
        m_form->provider().setDownloadActivity({ true, QStringLiteral("org/whole"), QString() });
        QCOMPARE(local->resumeButtons().size(), 1);
        QVERIFY(!local->resumeButtons().first()->isEnabled());
    }

    // The refresh symbol is tinted again when the theme changes, so it stays visible on a dark window.
    void refreshSymbolFollowsAThemeChange()
    {
        makeView();
        m_view->show();
        QToolButton* refresh = m_view->aiProviderSection()->localModels()->refreshButton();
        const QPalette before = QApplication::palette();
        const QImage light = refresh->icon().pixmap(12).toImage();
        QApplication::setPalette(darkPalette());
        QCoreApplication::processEvents();
        const QImage dark = refresh->icon().pixmap(12).toImage();
        QApplication::setPalette(before);
        QCoreApplication::processEvents();
        QVERIFY(light != dark);
        QCOMPARE(refresh->icon().pixmap(12).toImage(), light);
    }

    // The key is a password field, shown in clear only on request and hidden again at every
    // showing; it reaches no tooltip, accessible name or settings value.
    void keyStaysSecret()
    {
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        makeView();
        OwnKeySection* ownKey = m_view->aiProviderSection()->ownKey();
        QVERIFY(ownKey->isVisibleTo(m_view.get()));
        QLineEdit* key = ownKey->keyField();
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QVERIFY(key->inputMethodHints() & Qt::ImhSensitiveData);
        const QString secret = QStringLiteral("sk-secret-4711");
        QTest::keyClicks(key, secret);
        QTRY_COMPARE(m_form->provider().keyInput(Vendor::openAI), secret);
        ownKey->showKeyBox()->setChecked(true);
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        m_form->loadSettings();
        QVERIFY(!ownKey->showKeyBox()->isChecked());
        QCOMPARE(key->echoMode(), QLineEdit::Password);

        for (QWidget* widget : m_view->findChildren<QWidget*>()) {
            QVERIFY(!widget->toolTip().contains(secret));
            QVERIFY(!widget->accessibleName().contains(secret));
            QVERIFY(!widget->accessibleDescription().contains(secret));
        }
        for (const QString& name : Platform::userDefaults().keys())
            QVERIFY(!QJsonDocument::fromVariant(Platform::userDefaults().value(name)->toVariant()).toJson().contains(secret.toUtf8()));
    }

    void vendorRows_data()
    {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("baseURL");
        QTest::addColumn<bool>("showAll");
        QTest::newRow("openai") << Vendor::openAI << "API key" << true << true;
        QTest::newRow("claude") << Vendor::claude << "sk-ant-\u2026" << false << false;
        QTest::newRow("gemini") << Vendor::gemini << "AIza\u2026" << false << true;
    }

    void vendorRows()
    {
        QFETCH(Vendor, vendor);
        QFETCH(QString, placeholder);
        QFETCH(bool, baseURL);
        QFETCH(bool, showAll);
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        makeView();
        OwnKeySection* ownKey = m_view->aiProviderSection()->ownKey();
        Q_EMIT ownKey->vendorPicker()->activated(int(vendor));
        QCOMPARE(AppSettingsStore::shared().customProviderRaw(), AppSettings::rawValue(vendor));
        QCOMPARE(ownKey->keyField()->placeholderText(), placeholder);
        QCOMPARE(ownKey->baseURLField()->isVisibleTo(ownKey), baseURL);
        QCOMPARE(ownKey->showAllModelsBox()->isVisibleTo(ownKey), showAll);
        QVERIFY(!ownKey->showAllModelsBox()->isEnabled());
        QCOMPARE(ownKey->statusLabel()->text(), QStringLiteral("Add a key to load models."));
    }

    // A refused login-item change snaps the box back once, without the reverse call.
    void launchAtLoginSnapsBack()
    {
        auto item = std::make_unique<InMemoryLoginItem>();
        InMemoryLoginItem* loginItem = item.get();
        loginItem->failing = true;
        Platform::setLoginItem(std::move(item));
        makeView();
        QCheckBox* box = m_view->startupSection()->launchAtLoginBox();
        box->click();
        QVERIFY(!box->isChecked());
        QCOMPARE(loginItem->enableCalls, 1);
        QCOMPARE(loginItem->disableCalls, 0);
        loginItem->failing = false;
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(loginItem->enabled);
    }

    // The screen-capture choice shows only where the window system can honour it; start at login
    // has a section of its own, apart from the update checks.
    void sectionsAUserLooksFor_data()
    {
        QTest::addColumn<bool>("canHide");
        QTest::newRow("X11") << false;
        QTest::newRow("a window system that can hide") << true;
    }

    void sectionsAUserLooksFor()
    {
        QFETCH(bool, canHide);
        auto windows = std::make_unique<InMemoryWindowSystem>();
        windows->hidesFromScreenCapture = canHide;
        Platform::setWindowSystem(std::move(windows));
        makeView();
        QCOMPARE(m_view->privacySection()->isHidden(), !canHide);
        QVERIFY(!m_view->startupSection()->isHidden());
        QVERIFY(!m_view->softwareUpdateSection()->isAncestorOf(m_view->startupSection()->launchAtLoginBox()));
        Platform::setWindowSystem(nullptr);
    }

    // Where the session lets no program take a key, the section says how to bind the desktop's
    // own shortcut instead of offering a combination that cannot be grabbed.
    void hotkeySectionFollowsTheSession_data()
    {
        QTest::addColumn<bool>("offers");
        QTest::newRow("X11") << true;
        QTest::newRow("Wayland without a shortcut service") << false;
    }
    void hotkeySectionFollowsTheSession()
    {
        QFETCH(bool, offers);
        auto registrar = std::make_unique<InMemoryHotkeyRegistrar>();
        registrar->setOffersGlobalHotkeys(offers);
        Platform::setHotkeyRegistrar(std::move(registrar));
        makeView();
        GlobalHotkeySection* section = m_view->globalHotkeySection();
        auto* instructions = section->findChild<QLabel*>(QStringLiteral("desktopShortcut"));
        QCOMPARE(instructions != nullptr, !offers);
        if (instructions)
            QVERIFY(instructions->text().endsWith(QStringLiteral("runs: quorvel --hotkey")));
        QCOMPARE(section->keyMenu()->isVisibleTo(section), offers);
        QCOMPARE(section->modifierBox(0)->isVisibleTo(section), offers);
        Platform::setHotkeyRegistrar(nullptr);
    }

    // Every labelled field of the form starts at one x, whatever section it is in, and no label is
    // cut short, also at a larger desktop font or one changed while the form is open.
    void labelledFieldsShareOneColumn_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::newRow("usual font") << 1.0 << false;
        QTest::newRow("larger font") << 1.6 << false;
        QTest::newRow("larger font while open") << 1.6 << true;
    }

    // Every widget of the form follows a change of the desktop's font while it is open, keeping
    // its size in proportion.
    void fontsFollowAChangeWhileOpen()
    {
        makeView();
        m_view->resize(680, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        const ScaledApplicationFont::Shares before = ScaledApplicationFont::fontShares(m_view.get());
        const ScaledApplicationFont font(1.5);
        QTRY_VERIFY2(ScaledApplicationFont::leftBehind(m_view.get(), before).isEmpty(),
                     qPrintable(ScaledApplicationFont::leftBehind(m_view.get(), before).join(QLatin1Char('\n'))));
    }

    void labelledFieldsShareOneColumn()
    {
        QFETCH(double, fontScale);
        QFETCH(bool, changedWhileOpen);
        std::optional<ScaledApplicationFont> font;
        if (!changedWhileOpen)
            font.emplace(fontScale);
        makeView();
        m_view->resize(680, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        if (changedWhileOpen)
            font.emplace(fontScale);
        const auto formLabels = [this] {
            QList<const QLabel*> labels;
            for (const QLabel* label : m_view->widget()->findChildren<QLabel*>()) {
                if (label->buddy() && label->buddy()->property(SettingsStyle::formFieldProperty).toBool())
                    labels << label;
            }
            return labels;
        };
        const auto whole = [](const QLabel* label) { return label->width() >= label->sizeHint().width(); };
        QTRY_VERIFY(std::ranges::all_of(formLabels(), whole));
        QList<int> lefts;
        for (const QWidget* field : m_view->widget()->findChildren<QWidget*>()) {
            if (field->property(SettingsStyle::formFieldProperty).toBool() && field->isVisible())
                lefts << field->mapTo(m_view->widget(), QPoint(0, 0)).x();
        }
        QVERIFY2(lefts.size() >= 3, qPrintable(QString::number(lefts.size())));
        for (const int left : lefts)
            QCOMPARE(left, lefts.first());
    }

    // The licence link and the legal and support links read well in every palette, also one the
    // desktop switches to while the form is open, and in a dark theme that keeps Qt's dark blue.
    void linksReadableInEveryPalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette darkWithQtsBlue = darkPalette();
        darkWithQtsBlue.setColor(QPalette::Link, QColor(0, 0, 0xff));
        QTest::newRow("light") << QApplication::palette();
        QTest::newRow("dark") << darkPalette();
        QTest::newRow("qt6ct darker") << darkerDesktopPalette();
        QTest::newRow("dark with Qt's link blue") << darkWithQtsBlue;
    }

    void linksReadableInEveryPalette()
    {
        QFETCH(QPalette, palette);
        const QPalette usual = QApplication::palette();
        const auto restorePalette = qScopeGuard([usual] { QApplication::setPalette(usual); });
        makeView();
        QApplication::setPalette(palette);
        const QColor window = palette.color(QPalette::Window);
        QTRY_COMPARE(m_view->aiProviderSection()->localModels()->palette().color(QPalette::Window), window);
        QList<QColor> links = linkColours(m_view->aiProviderSection()->localModels()->licenseLine()->text());
        QCOMPARE(links.size(), 1);
        const QList<QPushButton*> buttons = m_view->findChild<PermissionsSection*>()->links();
        QCOMPARE(buttons.size(), 3);
        for (const QPushButton* button : buttons)
            links << button->palette().color(QPalette::ButtonText);
        for (const QColor& link : std::as_const(links)) {
            const double contrast = SymbolColor::contrastRatio(link, window);
            QVERIFY2(contrast >= SymbolColor::minimumContrast, qPrintable(link.name() + QStringLiteral(" %1").arg(contrast)));
        }
    }

    // Warnings and the success note carry the desktop's dialog icon; a plain question carries none.
    void alertIconsFollowTheirStyle_data()
    {
        using Kind = SettingsDialog::Kind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        using Style = DialogRequest::Style;
        QTest::newRow("settings alert") << int(Kind::settingsAlert) << int(Style::warning);
        QTest::newRow("unencrypted key") << int(Kind::plainHttp) << int(Style::warning);
        QTest::newRow("clean-up complete") << int(Kind::cleanupComplete) << int(Style::informational);
        QTest::newRow("clear history") << int(Kind::clearHistory) << int(Style::plain);
        QTest::newRow("delete model") << int(Kind::deleteModel) << int(Style::plain);
        QTest::newRow("clean app state") << int(Kind::cleanAppState) << int(Style::plain);
        QTest::newRow("trim") << int(Kind::clipboardTrim) << int(Style::plain);
        QTest::newRow("editing chord") << int(Kind::editingChord) << int(Style::warning);
    }

    // Closing with Ctrl + V asks first; the question's Return keeps the stored shortcut, and the
    // form shows it again.
    void editingChordQuestionReturnKeepsTheStoredShortcut()
    {
        makeView();
        m_view->show();
        GlobalHotkeySection* section = m_view->globalHotkeySection();
        section->modifierBox(3)->click(); // Shift off: Ctrl + V
        m_form->saveSettings(true);
        MessageDialog* box = shownAlert();
        QVERIFY(box);
        QCOMPARE(box->messageLabel()->text(), QStringLiteral("Ctrl + V pastes in other programs. Use it for Quorvel anyway?"));
        QStringList defaults;
        for (QAbstractButton* button : box->buttons()) {
            if (static_cast<QPushButton*>(button)->isDefault())
                defaults << button->text();
        }
        QCOMPARE(defaults, QStringList { QStringLiteral("Cancel") });
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!shownAlert());
        QVERIFY(section->modifierBox(3)->isChecked());
        QCOMPARE(AppSettings::currentGlobalHotkey(), GlobalHotkey {});
    }

    void alertIconsFollowTheirStyle()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        const SettingsDialog dialog { SettingsDialog::Kind(kind), QStringLiteral("Title"), QStringLiteral("Message"),
                                      { { QStringLiteral("OK"), SettingsDialog::Role::cancel } } };
        QCOMPARE(int(SettingsDialogHost::request(dialog).style), icon);
    }

    // Return picks the first button that destroys nothing, Escape the cancel button.
    void alertButtonsKeepTheirKeys_data()
    {
        using Role = SettingsDialog::Role;
        using Asked = DialogRequest::ButtonRole;
        QTest::addColumn<std::vector<SettingsDialog::Button>>("buttons");
        QTest::addColumn<std::vector<Asked>>("roles");
        QTest::newRow("destructive first") << std::vector<SettingsDialog::Button> { { "Clear History", Role::destructive }, { "Cancel", Role::cancel } }
                                           << std::vector { Asked::destructive, Asked::defaultCancel };
        QTest::newRow("cancel first") << std::vector<SettingsDialog::Button> { { "Cancel", Role::cancel }, { "Delete", Role::destructive } }
                                      << std::vector { Asked::defaultCancel, Asked::destructive };
        QTest::newRow("one button") << std::vector<SettingsDialog::Button> { { "OK", Role::cancel } } << std::vector { Asked::defaultCancel };
        QTest::newRow("an action before cancel") << std::vector<SettingsDialog::Button> { { "Save", Role::normal }, { "Cancel", Role::cancel } }
                                                 << std::vector { Asked::defaultAction, Asked::cancel };
    }

    void alertButtonsKeepTheirKeys()
    {
        QFETCH(std::vector<SettingsDialog::Button>, buttons);
        QFETCH(std::vector<DialogRequest::ButtonRole>, roles);
        const SettingsDialog dialog { SettingsDialog::Kind::settingsAlert, QStringLiteral("Title"), QStringLiteral("Message"), buttons };
        const DialogRequest request = SettingsDialogHost::request(dialog);
        QCOMPARE(request.message, QStringLiteral("Title"));
        QCOMPARE(request.informativeText, QStringLiteral("Message"));
        std::vector<DialogRequest::ButtonRole> asked;
        for (std::size_t i = 0; i < request.buttons.size(); ++i) {
            QCOMPARE(request.buttons[i].title, buttons[i].text);
            asked.push_back(request.buttons[i].role);
        }
        QCOMPARE(asked, roles);
    }

    // Each toggle takes effect at once: the screen-capture setting is announced once per change;
    // update checks store 1 or 0, never -1.
    void togglesTakeEffectAtOnce()
    {
        Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
        makeView();
        int announced = 0;
        QObject observer;
        QObject::connect(m_form.get(), &SettingsFormModel::screenCaptureVisibilityChanged, &observer, [&announced] { ++announced; });
        m_view->privacySection()->screenCaptureBox()->click();
        QVERIFY(AppSettingsStore::shared().hideQuorvelFromScreenCapture());
        m_view->privacySection()->screenCaptureBox()->click();
        QCOMPARE(announced, 2);
        QCheckBox* checks = m_view->softwareUpdateSection()->automaticChecksBox();
        QCOMPARE(AppSettingsStore::shared().autoCheckForUpdates(), -1);
        checks->click();
        QCOMPARE(AppSettingsStore::shared().autoCheckForUpdates(), 1);
        checks->click();
        QCOMPARE(AppSettingsStore::shared().autoCheckForUpdates(), 0);
        QCOMPARE(m_view->uninstallSection()->cleanButton()->text(), QStringLiteral("Clean App State"));
    }

    // The update button follows the checker while the window is open: a waiting update can be
    // opened even while no check can start.
    void updateButtonFollowsTheChecker()
    {
        ScriptedUpdates updates;
        SoftwareUpdates::setShared(&updates);
        makeView();
        QPushButton* button = m_view->softwareUpdateSection()->updateButton();
        QCOMPARE(button->text(), QStringLiteral("Check for Updates..."));
        QVERIFY(!button->isEnabled());
        updates.set(true, false);
        QVERIFY(button->isEnabled());
        updates.set(false, true);
        QCOMPARE(button->text(), QStringLiteral("Update Available..."));
        QVERIFY(button->isEnabled());
        button->click();
        QCOMPARE(updates.checks, 1);
        m_view.reset();
        m_form.reset();
        SoftwareUpdates::setShared(nullptr);
    }
};

QTEST_MAIN(tst_SettingsView)
#include "tst_SettingsView.moc"
