/*
 * Checks which panel of the main window asks each question, with what text and buttons, and what
 * each answer stores, sends or opens. Test bodies build an AlertFixture, put panels over one view
 * model, raise an alert through that model or the clock, read the question from a scripted
 * presenter, answer it and look at the settings and the recorded provider calls. Settings,
 * provider services and the update manager are shared by the whole process, so the fixture writes
 * the values it relies on before it makes the view model. Settings a view reads at start, and
 * flags such as the hot-key sheet, are set between building the fixture and showing the panels.
 * Time moves only when a test advances the workflow's scheduler, which is how the update question
 * comes due.
 */
#include "WorkflowFixture.h"

#include "InMemoryProviderServices.h"
#include "TemporaryXdg.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Runtime/HubError.h"
#include "Views/Components/MessageDialog.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewAlerts.h"
#include "Workflow/ContentViewModel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QLocale>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;
using Alert = MainWindowAlerts::Alert;

// The data tables carry these enums through QVariant in addColumn and QFETCH, so they are declared
// to the meta-type system. The macro specialises a Qt template and has to stand outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(Alert)
Q_DECLARE_METATYPE(HubError::Kind)

namespace {

// The names are the suffixes used in the expected button lists. The switch has no default, so a
// compiler can warn when a role is added; normal breaks out to the shared "none" at the end.
QString roleName(DialogRequest::ButtonRole role)
{
    switch (role) {
    case DialogRequest::ButtonRole::defaultAction:
        return QStringLiteral("default");
    case DialogRequest::ButtonRole::cancel:
        return QStringLiteral("cancel");
    case DialogRequest::ButtonRole::defaultCancel:
        return QStringLiteral("default cancel");
    case DialogRequest::ButtonRole::destructive:
        return QStringLiteral("destructive");
    case DialogRequest::ButtonRole::normal:
        break;
    }
    return QStringLiteral("none");
}

// "title/role" for each button, in the request's order.
QStringList buttonsOf(const DialogRequest& request)
{
    // Title, role and order end up in one list, so a single QCOMPARE covers the three: a Cancel
    // button with the cancel role becomes "Cancel/cancel".
    QStringList buttons;
    for (const auto& button : request.buttons)
        buttons << button.title + QLatin1Char('/') + roleName(button.role);
    return buttons;
}

// The two panels of the app, each on screen with a presenter that holds its
// questions until the test answers them, over a view model whose requests go to in-memory
// providers (an OpenAI-compatible one and the on-device models, none downloaded).
struct AlertFixture {
    AlertFixture()
    {
        workflow.setTrusted(true);
        workflow.setOnboardingCompleted(true);
        auto owned = std::make_unique<InMemoryProviderServices>();
        // The raw pointer is taken before the move, because ownership passes to ProviderServices
        // and the tests still need to reach the recorded calls.
        services = owned.get();
        ProviderServices::setShared(std::move(owned));
        services->configured[AppSettings::CustomProvider::openAI] = true;
        // The download question prints both figures in decimal units: 1'900'000'000 bytes reads as
        // "1.9 GB" and 50'000'000'000 as "50.0 GB free". Changing either number changes the
        // message expected in alerts_data().
        services->remoteSizes.insert(AppSettings::currentLocalTextModelId(), 1'900'000'000);
        services->storage.freeBytes = 50'000'000'000;
        AppSettingsStore& settings = AppSettingsStore::shared();
        settings.setCustomProviderRaw("openai");
        settings.setOpenAIModelId("gpt-test");
        // With 1 stored the update question stays away, so it cannot mix with the alert under
        // test. Tests that want the question overwrite this with -1 after the fixture is built.
        settings.setAutoCheckForUpdates(1);
        model = &workflow.makeViewModel();
    }
    ~AlertFixture()
    {
        // The views refer to the model and own the presenters, so they go first, while the
        // workflow behind the model still exists. The pointers in presenters dangle from here on
        // and are not used again.
        views.clear();
        ProviderServices::setShared(nullptr);
        // Handling one event can post another, hence several rounds. They run in the destructor's
        // body, so late events still find the workflow member alive.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    void showPanels()
    {
        // The order matters: presenter() and view() take the history panel from index 0 and the
        // detail panel from index 1.
        for (auto mode : { ContentViewMode::historyOnly, ContentViewMode::detailOnly }) {
            auto view = std::make_unique<ContentView>(mode, *model);
            auto presenter = std::make_unique<ScriptedDialogPresenter>();
            presenter->setHoldsPresented(true);
            presenters.push_back(presenter.get());
            // The presenter is installed before show(), so a question that comes up as the panel
            // appears already goes to the script and not to a real dialog.
            view->setDialogPresenter(std::move(presenter));
            view->show();
            views.push_back(std::move(view));
        }
        // As after a grab: the prompt of the detail panel has the keyboard.
        views.back()->activateWindow();
        // Which panel asks a question that both carry depends on the active window, so the tests
        // must not go on until the window system has really activated the detail panel.
        QVERIFY(QTest::qWaitForWindowActive(views.back().get()));
        workflow.settle();
    }
    // Valid only after showPanels() has filled the vectors. A mode other than historyOnly falls to
    // index 1, the detail panel.
    ScriptedDialogPresenter& presenter(ContentViewMode mode) { return *presenters[mode == ContentViewMode::historyOnly ? 0 : 1]; }
    ContentView& view(ContentViewMode mode) { return *views[mode == ContentViewMode::historyOnly ? 0 : 1]; }

    // Sends a prompt about the grab, with an image among the selected items when asked.
    void submit(const QString& provider, const QString& grab, bool withImage = false)
    {
        // The provider is chosen before the prompt is sent because it decides which question
        // follows: "custom_key" leads to the privacy disclosure, "local" to the on-device model's
        // questions.
        AppSettingsStore::shared().setAiProviderRaw(provider);
        model->applyGrabbedText(grab, std::nullopt);
        if (withImage) {
            // A real file is written into the image cache, so the selected item points at a
            // picture that exists. The name is fixed, and a later call overwrites the same file.
            const QString path = ClipboardImage::imageCacheDirectory().toLocalFile() + QStringLiteral("/picture.png");
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            picture.save(path);
            model->setMultiSelectionPreviewItems(
                { ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile(path), "hash", {}, {}, std::nullopt)) });
        }
        model->setInputText(QStringLiteral("fix"));
        model->requests().submitPrompt();
    }

    void raise(Alert alert)
    {
        switch (alert) {
        case Alert::promptPrivacyDisclosure:
            // Written before the submission, which is what raises the question. It also means the
            // key holds false, not null, when the user cancels, and the Cancel row expects exactly
            // that.
            AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);
            submit(QStringLiteral("custom_key"), QStringLiteral("text"));
            break;
        case Alert::localImageModelWarning:
            // With the image model counted as downloaded, accepting the warning sends the request
            // at once; otherwise the download question would come next and no request would be
            // recorded.
            services->downloadedModels << AppSettings::currentLocalImageModelId();
            submit(QStringLiteral("local"), QStringLiteral("text"), true);
            break;
        case Alert::localModelDownload:
            submit(QStringLiteral("local"), QStringLiteral("text"));
            break;
        case Alert::clipboardTextTooLong:
            // One character over the 100,000 the message names, so the row tests the edge of the
            // limit.
            submit(QStringLiteral("local"), QString(100001, QLatin1Char('g')));
            break;
        case Alert::error:
            // The views must exist by now: an error already set when a view is made is not shown.
            model->requests().setErrorMessage(QStringLiteral("The server is busy."));
            break;
        // Nothing to do here, since time raises this one. The caller stores -1 before showing the
        // panels and then advances the scheduler.
        case Alert::automaticUpdates:
            break;
        }
    }

    // Declared first and so destroyed last, after the views and the model pointer that depend on
    // it.
    WorkflowFixture workflow;
    InMemoryProviderServices* services = nullptr;
    ContentViewModel* model = nullptr;
    // Not owned: each presenter belongs to the view at the same index in views.
    std::vector<ScriptedDialogPresenter*> presenters;
    std::vector<std::unique_ptr<ContentView>> views;
};

// Null when the panel has no open question, which the callers use as the test for "not shown".
// alerts() asks again after an answer and does not keep the earlier pointer.
const DialogRequest* presentedIn(AlertFixture& f, ContentViewMode mode) { return f.presenter(mode).presentedRequest(); }

} // namespace

// Qt Test runs the private slots as tests, once per row where a matching _data slot exists, and
// initTestCase() once before them. Every test makes its own AlertFixture, so views, model and
// recorded calls do not carry over from one row to the next.
class tst_ContentViewAlerts : public QObject {
    Q_OBJECT
    // The image cache is placed once for the program: in folders that outlive every fixture.
    TemporaryXdg m_imageCacheXdg;

private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase()
    {
        // The length alert prints 100001 as "100,001" in this locale; a German one would give
        // "100.001" and fail the comparison.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Called for its effect, with the result dropped: asking before the first fixture exists
        // settles the folder while m_imageCacheXdg is in place.
        ClipboardImage::imageCacheDirectory();
    }

    // Each alert raised the way the app raises it: its question in one panel (the detail panel,
    // which has the keyboard, for those both panels carry), and each button's answer with what it
    // stores and starts; afterwards no panel shows it.
    void alerts_data()
    {
        QTest::addColumn<Alert>("alert");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<ContentViewMode>("shownIn");
        // Index into the buttons column, handed to the presenter as the answer.
        QTest::addColumn<int>("button");
        // An empty key skips the check of the stored value for that row.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QJsonValue>("stored"); // null: never written
        // Counts calls that reached the provider services. A model download is one of them, which
        // is why the Download row expects 1.
        QTest::addColumn<int>("requestsSent");
        QTest::addColumn<bool>("settingsOpened");

        const QString privacy = "Your prompt and any included clipboard context will be sent to the selected provider "
                                "(OpenAI-compatible at api.openai.com). Quorvel and its author never receive this content.";
        const QStringList privacyButtons { "I Understand - Send Now and Don't Ask Again/none", "Cancel/cancel" };
        const QString disclosureKey = "cloudSubmissionDisclosureDisabled";
        QTest::newRow("Before You Submit: send") << Alert::promptPrivacyDisclosure << "Before You Submit" << privacy << privacyButtons
            << ContentViewMode::detailOnly << 0 << disclosureKey << QJsonValue(true) << 1 << false;
        QTest::newRow("Before You Submit: Cancel") << Alert::promptPrivacyDisclosure << "Before You Submit" << privacy << privacyButtons
            << ContentViewMode::detailOnly << 1 << disclosureKey << QJsonValue(false) << 0 << false;

        const QString image = "Local Image Model \u2014 Slower Performance";
        const QString imageMessage = "The local image model will be used. Loading it uses a lot of RAM, and performance is "
                                     "expected to be slow; responses can take several minutes.";
        const QStringList imageButtons { "OK/default", "Don't show again/none", "Open Settings/cancel" };
        const QString warningKey = "localImageModelWarningDisabled";
        QTest::newRow("image model: OK") << Alert::localImageModelWarning << image << imageMessage << imageButtons
            << ContentViewMode::detailOnly << 0 << warningKey << QJsonValue() << 1 << false;
        // OK and this button both send the request; they differ in the key, which stays unwritten
        // (null) after OK and becomes true here.
        QTest::newRow("image model: Don't show again") << Alert::localImageModelWarning << image << imageMessage << imageButtons
            << ContentViewMode::detailOnly << 1 << warningKey << QJsonValue(true) << 1 << false;
        // The button with the cancel role drops the request, so nothing is sent, and asks for the
        // preferences window instead.
        QTest::newRow("image model: Open Settings") << Alert::localImageModelWarning << image << imageMessage << imageButtons
            << ContentViewMode::detailOnly << 2 << warningKey << QJsonValue() << 0 << true;

        const QString download = "Quorvel needs to download Qwen3.5 2B 6bit (text + image) before local AI can run. "
                                 "The download is 1.9 GB and goes to /home/user/.cache/Quorvel/models (50.0 GB free).";
        const QStringList downloadButtons { "Download/default", "Cancel/cancel" };
        QTest::newRow("download: Download") << Alert::localModelDownload << "Download Local AI Model?" << download << downloadButtons
            << ContentViewMode::detailOnly << 0 << QString() << QJsonValue() << 1 << false;
        QTest::newRow("download: Cancel") << Alert::localModelDownload << "Download Local AI Model?" << download << downloadButtons
            << ContentViewMode::detailOnly << 1 << QString() << QJsonValue() << 0 << false;

        QTest::newRow("text too long: OK") << Alert::clipboardTextTooLong << "Clipboard Text Too Long"
            << "This text is too long to send as a prompt (100,001 characters). Please shorten it to 100,000 characters or "
               "less. You can still copy or paste the full text."
            << QStringList { "OK/cancel" } << ContentViewMode::detailOnly << 0 << QString() << QJsonValue() << 0 << false;

        QTest::newRow("Error: OK") << Alert::error << "Error" << "The server is busy." << QStringList { "OK/cancel" }
            << ContentViewMode::detailOnly << 0 << QString() << QJsonValue() << 0 << false;

        const QString updates = "Would you like Quorvel to automatically check for updates? You can change this later in Preferences.";
        const QStringList updateButtons { "Enable/default", "Not Now/cancel" };
        // The history panel carries this question, unlike the other rows. The test starts from -1,
        // so a stored 1 or 0 can only have come from the answer.
        QTest::newRow("Automatic Updates: Enable") << Alert::automaticUpdates << "Automatic Updates" << updates << updateButtons
            << ContentViewMode::historyOnly << 0 << "autoCheckForUpdates" << QJsonValue(1) << 0 << false;
        QTest::newRow("Automatic Updates: Not Now") << Alert::automaticUpdates << "Automatic Updates" << updates << updateButtons
            << ContentViewMode::historyOnly << 1 << "autoCheckForUpdates" << QJsonValue(0) << 0 << false;
    }
    void alerts()
    {
        QFETCH(Alert, alert);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        QFETCH(ContentViewMode, shownIn);
        QFETCH(int, button);
        QFETCH(QString, setting);
        QFETCH(QJsonValue, stored);
        QFETCH(int, requestsSent);
        QFETCH(bool, settingsOpened);
        AlertFixture f;
        // Has to follow the fixture's constructor, which stores 1, and comes before the panels are
        // made.
        if (alert == Alert::automaticUpdates)
            AppSettingsStore::shared().setAutoCheckForUpdates(-1);
        f.showPanels();
        int preferences = 0;
        // Both panels feed one counter, so the later check for exactly 1 also catches a request
        // for the preferences made by both.
        for (auto mode : { ContentViewMode::historyOnly, ContentViewMode::detailOnly })
            QObject::connect(&f.view(mode), &ContentView::preferencesRequested, [&preferences] { ++preferences; });

        f.raise(alert);
        // Advanced for every row: it brings the update question due where -1 is stored, and shows
        // elsewhere that no update question slips in beside the alert under test.
        f.workflow.scheduler().advance(1500ms);

        // A combined view carries all.
        QVERIFY(MainWindowAlerts::isCarried(alert, ContentViewMode::combined));
        for (auto mode : { ContentViewMode::historyOnly, ContentViewMode::detailOnly }) {
            const DialogRequest* shown = presentedIn(f, mode);
            // Checks both directions, that the expected panel asks and that the other one stays
            // silent, before the null pointer of the silent panel is skipped below.
            QCOMPARE(shown != nullptr, mode == shownIn);
            QCOMPARE(f.view(mode).alerts().shown(), mode == shownIn ? std::optional(alert) : std::nullopt);
            if (!shown)
                continue;
            QCOMPARE(shown->message, title);
            QCOMPARE(shown->informativeText, message);
            QCOMPARE(buttonsOf(*shown), buttons);
        }
        // An open question holds the request back; nothing may reach a provider before the answer.
        QVERIFY(f.services->calls.empty());

        f.presenter(shownIn).answerPresented({ button, false });
        f.workflow.settle();

        for (auto mode : { ContentViewMode::historyOnly, ContentViewMode::detailOnly }) {
            // Another alert may follow the answered one, so an open question is accepted here as
            // long as its title differs.
            QVERIFY2(!presentedIn(f, mode) || presentedIn(f, mode)->message != title, "one answer takes the alert down everywhere");
            QVERIFY(!f.view(mode).alerts().isRaised(alert));
        }
        // A missing key turns into a null QJsonValue, so a row with QJsonValue() verifies that the
        // answer wrote nothing.
        if (!setting.isEmpty())
            QCOMPARE(Platform::userDefaults().value(setting).value_or(QJsonValue()), stored);
        QCOMPARE(int(f.services->calls.size()), requestsSent);
        // Whichever button was pressed, the request is by now either sent or dropped, and must not
        // be left waiting.
        QVERIFY(!f.model->requests().pendingSubmission());
        QCOMPARE(preferences, settingsOpened ? 1 : 0);
        QVERIFY(!f.model->requests().errorMessage());
        QCOMPARE(f.model->requests().localModelDownloadPromptModelName(), QString());
    }

    // The image-model warning answered with OK while the model is not downloaded yet: the
    // download question follows, in the detail panel only.
    void theDownloadQuestionFollowsTheImageModelWarning()
    {
        AlertFixture f;
        f.showPanels();
        // Calls submit() directly, because raise() would list the image model as downloaded and
        // the second question would not come.
        f.submit(QStringLiteral("local"), QStringLiteral("text"), true);
        QCOMPARE(f.view(ContentViewMode::detailOnly).alerts().shown(), std::optional(Alert::localImageModelWarning));

        f.presenter(ContentViewMode::detailOnly).answerPresented({ MainWindowAlerts::LocalImageModelWarning::ok, false });

        QCOMPARE(f.view(ContentViewMode::historyOnly).alerts().shown(), std::nullopt);
        QCOMPARE(f.view(ContentViewMode::detailOnly).alerts().shown(), std::optional(Alert::localModelDownload));
        QCOMPARE(f.presenter(ContentViewMode::detailOnly).presentedRequest()->message, QStringLiteral("Download Local AI Model?"));
        // The same request waits through both questions; accepting the warning must not use it up.
        QVERIFY(f.model->requests().pendingSubmission());
    }

    // A download that failed says so in its title; where a retry may pass, Retry sends the request
    // again, while Return and Escape dismiss the alert as OK does.
    void aFailedDownloadOffersRetry_data()
    {
        QTest::addColumn<HubError::Kind>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("requestsSent");
        // Retry comes first, so OK is index 1 in these rows and index 0 where it stands alone. OK
        // also changes role, from default beside Retry to cancel when it is the only button.
        const QStringList withRetry { "Retry/none", "OK/default" };
        // The first download is one call and the retry a second, hence 2; after OK the count stays
        // at 1.
        QTest::newRow("offline: Retry") << HubError::Kind::transport << withRetry << MainWindowAlerts::ErrorAlert::retry << 2;
        QTest::newRow("offline: OK") << HubError::Kind::transport << withRetry << 1 << 1;
        QTest::newRow("a file that does not check out: OK") << HubError::Kind::content << QStringList { "OK/cancel" } << 0 << 1;
    }
    void aFailedDownloadOffersRetry()
    {
        QFETCH(HubError::Kind, kind);
        QFETCH(QStringList, buttons);
        QFETCH(int, button);
        QFETCH(int, requestsSent);
        AlertFixture f;
        f.showPanels();
        f.raise(Alert::localModelDownload);
        f.presenter(ContentViewMode::detailOnly).answerPresented({ MainWindowAlerts::LocalModelDownload::download, false });
        // Makes sure call 0 exists before it is made to fail.
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        f.services->fail(0, std::make_exception_ptr(HubError(kind, QStringLiteral("Could not reach the model hub"))));
        // The failure reaches the view model through the event loop, so the alert is waited for
        // and not read at once.
        QTRY_VERIFY(f.presenter(ContentViewMode::detailOnly).hasPresented());

        const DialogRequest* shown = presentedIn(f, ContentViewMode::detailOnly);
        QCOMPARE(shown->message, QStringLiteral("Could Not Download Model"));
        // Only the start is compared, which leaves room for advice after the error's own text.
        QVERIFY(shown->informativeText.startsWith(QStringLiteral("Could not reach the model hub")));
        QCOMPARE(buttonsOf(*shown), buttons);
        f.presenter(ContentViewMode::detailOnly).answerPresented({ button, false });
        f.workflow.settle();
        QCOMPARE(int(f.services->calls.size()), requestsSent);
        QVERIFY(!f.model->requests().errorMessage());
    }

    // An error present when the view is made is not shown; a new one is, and a message that
    // changes while it is up is shown in its place.
    void theErrorAlertFollowsTheMessage()
    {
        AlertFixture f;
        // Set before the panels are made, so that the views find it already there.
        f.model->requests().setErrorMessage(QStringLiteral("old"));
        f.showPanels();
        ScriptedDialogPresenter& detail = f.presenter(ContentViewMode::detailOnly);
        QVERIFY(!detail.hasPresented());

        f.model->requests().setErrorMessage(QStringLiteral("first"));
        // Read straight after the setter with no event processing between, so this also requires
        // the alert to follow the message synchronously.
        QCOMPARE(detail.presentedRequest()->informativeText, QStringLiteral("first"));
        f.model->requests().setErrorMessage(QStringLiteral("second"));
        QCOMPARE(detail.presentedRequest()->informativeText, QStringLiteral("second"));
        // "first" and "second" make two requests; "old" would have made a third. The changed
        // message arrives as a new request that replaces the open one.
        QCOMPARE(detail.requests().size(), 2u);

        detail.answerPresented({ 0, false });
        QVERIFY(!detail.hasPresented());
        // The answer has to clear the message in the model as well as the view's own flag, or the
        // two would disagree about whether an error is up.
        QCOMPARE(f.model->requests().errorMessage(), std::nullopt);
        QVERIFY(!f.view(ContentViewMode::detailOnly).state().showErrorAlert);
    }

    // A panel off screen shows no alert; it shows the raised one when it comes back.
    void anAlertWaitsForItsPanel()
    {
        AlertFixture f;
        f.showPanels();
        ContentView& detail = f.view(ContentViewMode::detailOnly);
        detail.hide();
        f.model->requests().setErrorMessage(QStringLiteral("busy"));
        QVERIFY(!f.presenter(ContentViewMode::detailOnly).hasPresented());

        detail.show();
        f.workflow.settle();
        QCOMPARE(f.presenter(ContentViewMode::detailOnly).presentedRequest()->informativeText, QStringLiteral("busy"));
        detail.hide();
        QVERIFY(!f.presenter(ContentViewMode::detailOnly).hasPresented());
        // Hiding takes the question down without answering it: the message survives, whereas
        // pressing OK would have cleared it.
        QVERIFY(f.model->requests().errorMessage());
    }

    // The first launch's hot-key sheet goes first: the update question, due meanwhile, waits until
    // the sheet is answered and never stacks on it.
    void theUpdateQuestionWaitsForTheHotkeySheet()
    {
        AlertFixture f;
        AppSettingsStore::shared().setAutoCheckForUpdates(-1);
        // Set before the panels exist, so the sheet already blocks when the update question comes
        // due.
        f.model->setShowHotkeySetupModal(true);
        f.showPanels();
        f.workflow.scheduler().advance(1500ms);
        // Raised and presented are separate states: the alert is recorded as due while the
        // presenter still has nothing to show.
        QVERIFY(f.view(ContentViewMode::historyOnly).alerts().isRaised(Alert::automaticUpdates));
        QVERIFY(!f.presenter(ContentViewMode::historyOnly).hasPresented());

        f.model->setShowHotkeySetupModal(false);
        // Closing the sheet must bring the waiting question up at once; the clock is not advanced
        // again.
        QCOMPARE(f.view(ContentViewMode::historyOnly).alerts().shown(), std::optional(Alert::automaticUpdates));
        QCOMPARE(presentedIn(f, ContentViewMode::historyOnly)->message, QStringLiteral("Automatic Updates"));
    }

    // With the app's own dialogs: "Before You Submit" opens once, in the panel with the keyboard,
    // else in the detail panel, else in the history panel; a click on it sends the request.
    void theSubmissionIsAskedOnce_data()
    {
        QTest::addColumn<QString>("keyboardIn");
        QTest::addColumn<bool>("detailShown");
        QTest::addColumn<ContentViewMode>("askedIn");
        QTest::newRow("detail panel active") << "detail" << true << ContentViewMode::detailOnly;
        QTest::newRow("history panel active") << "history" << true << ContentViewMode::historyOnly;
        QTest::newRow("no panel active") << "" << true << ContentViewMode::detailOnly;
        QTest::newRow("detail panel off screen") << "" << false << ContentViewMode::historyOnly;
    }
    void theSubmissionIsAskedOnce()
    {
        QFETCH(QString, keyboardIn);
        QFETCH(bool, detailShown);
        QFETCH(ContentViewMode, askedIn);
        AlertFixture f;
        // An ordinary window that can take the keyboard, so that neither panel is the active one.
        QWidget elsewhere;
        // Built here without showPanels(), which would install scripted presenters; these views
        // open real MessageDialogs. They are declared after the fixture and so are destroyed
        // before the model they refer to.
        ContentView history(ContentViewMode::historyOnly, *f.model);
        ContentView detail(ContentViewMode::detailOnly, *f.model);
        history.show();
        detail.setVisible(detailShown);
        QWidget* active = keyboardIn == QLatin1String("history") ? static_cast<QWidget*>(&history)
            : keyboardIn == QLatin1String("detail")              ? static_cast<QWidget*>(&detail)
                                                                 : &elsewhere;
        // Needed for the plain window, which has not been shown yet; for a panel it changes
        // nothing.
        active->show();
        active->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(active));
        f.workflow.settle();
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);
        f.submit(QStringLiteral("custom_key"), QStringLiteral("text"));
        // A dialog is a child of the view that opened it, so searching each view tells which panel
        // asked.
        const QList<MessageDialog*> inHistory = history.findChildren<MessageDialog*>();
        const QList<MessageDialog*> inDetail = detail.findChildren<MessageDialog*>();
        QCOMPARE(inHistory.size() + inDetail.size(), 1);
        // value(0) gives null for an empty list, so a question in the wrong panel fails the check
        // below instead of reading past the end. QPointer turns null when the dialog is deleted,
        // which the wait after the click relies on.
        const QPointer<MessageDialog> asked = askedIn == ContentViewMode::historyOnly ? inHistory.value(0) : inDetail.value(0);
        QVERIFY(asked && asked->isVisible());
        QCOMPARE(asked->messageLabel()->text(), QStringLiteral("Before You Submit"));

        asked->buttons()[MainWindowAlerts::PromptPrivacyDisclosure::sendAndDontAskAgain]->click();

        // The dialog may be deleted on a later pass of the event loop, so its end is waited for
        // before the results are read.
        QTRY_VERIFY(!asked);
        QCOMPARE(f.services->calls.size(), 1u);
        QVERIFY(AppSettingsStore::shared().externalProviderDisclosureDisabled());
    }

    // The detail panel that asks goes off screen: the history panel asks in its place, once.
    void theQuestionMovesToThePanelLeftOnScreen()
    {
        AlertFixture f;
        f.showPanels();
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);
        f.submit(QStringLiteral("custom_key"), QStringLiteral("text"));
        QCOMPARE(f.view(ContentViewMode::detailOnly).alerts().shown(), std::optional(Alert::promptPrivacyDisclosure));
        QVERIFY(!f.presenter(ContentViewMode::historyOnly).hasPresented());

        f.view(ContentViewMode::detailOnly).hide();
        // The hand-over may need the event loop, hence the retrying comparison.
        QTRY_COMPARE(f.view(ContentViewMode::historyOnly).alerts().shown(), std::optional(Alert::promptPrivacyDisclosure));
        QVERIFY(!f.presenter(ContentViewMode::detailOnly).hasPresented());
        f.view(ContentViewMode::detailOnly).show();
        f.workflow.settle();
        // The question stays where it moved: the returning detail panel must not open a second one
        // while the history panel still asks.
        QVERIFY(!f.presenter(ContentViewMode::detailOnly).hasPresented());
        // Moving between panels is not an answer, so the request is still waiting.
        QVERIFY(f.model->requests().pendingSubmission());
    }

    // The shell's update manager takes the answer: it switches the checks and stores it.
    void theUpdateManagerTakesTheAnswer()
    {
        // Notes the call and then passes it to the base class, so the test can check both that the
        // manager was asked and that the answer was stored.
        struct Recorder : SoftwareUpdates {
            void setAutomaticChecks(bool enabled) override
            {
                switched << enabled;
                SoftwareUpdates::setAutomaticChecks(enabled);
            }
            QList<bool> switched;
        } manager;
        // Installed before the fixture and its views exist, so the answer given later reaches this
        // manager.
        SoftwareUpdates::setShared(&manager);
        AlertFixture f;
        AppSettingsStore::shared().setAutoCheckForUpdates(-1);
        f.showPanels();
        f.workflow.scheduler().advance(1500ms);

        f.presenter(ContentViewMode::historyOnly).answerPresented({ MainWindowAlerts::AutomaticUpdates::notNow, false });

        // Comparing the whole list also proves there was exactly one call: a repeated one would
        // give { false, false }.
        QCOMPARE(manager.switched, QList<bool> { false });
        QCOMPARE(AppSettings::currentAutoCheckForUpdates(), 0);
        QVERIFY(!f.view(ContentViewMode::historyOnly).alerts().shown());
        // The shared pointer refers to a local object, so it is reset before manager goes out of
        // scope.
        SoftwareUpdates::setShared(nullptr);
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file, where its generated code has no
// header to go with.
QTEST_MAIN(tst_ContentViewAlerts)
#include "tst_ContentViewAlerts.moc"
