/*
 * Tests the choice of AI provider and model on three levels. Pure functions turn an Inputs value
 * into menu rows, status and placeholder; AIProviderPopoverModel reads and writes the settings and
 * starts the key checks and model list loads; the widgets show Inputs and report choices as
 * signals. ChoicesFixture holds every list load open until a test answers or fails it, so the
 * states in between can be checked. Settings and services are process-wide, so each fixture
 * installs fresh ones before it builds the model.
 */
#include "DarkPalette.h"
#include "InMemoryProviderServices.h"
#include "InMemoryUserDefaults.h"
#include "LinkColours.h"
#include "ScaledApplicationFont.h"
#include "WorkflowFixture.h"

#include "AI/NetworkError.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/SegmentedControl.h"
#include "Views/Components/SymbolColor.h"
#include "Views/Main/AIProviderButton.h"
#include "Views/Main/AIProviderPopover.h"
#include "Workflow/AIProviderPopoverModel.h"
#include "Workflow/AIProviderPopoverPresentation.h"
#include "Workflow/ContentViewSettings.h"
#include "Views/Main/PromptBar.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace AIProviderPopoverPresentation;
using Vendor = AppSettings::CustomProvider;

// These types travel inside QVariant, both in the data columns read by QFETCH and in the spied
// signal arguments read with value<>().
Q_DECLARE_METATYPE(AIProviderPopoverPresentation::Status)
Q_DECLARE_METATYPE(AppSettings::CustomProvider)
Q_DECLARE_METATYPE(AppSettings::AIProvider)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The id is what the settings store and what a menu row carries as its tag; the name below is only
// the text shown for it.
const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
const QString builtInName = QStringLiteral("Qwen3.5 2B 6bit (text + image)");

// The popover's state class over in-memory settings and provider services whose model lists
// wait for the test.
struct ChoicesFixture {
    // The order matters: user defaults and services have to be installed before the settings and
    // the model that work with them are built. `services` is kept as a plain pointer because the
    // ownership moves to ProviderServices.
    ChoicesFixture()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto owned = std::make_unique<InMemoryProviderServices>();
        services = owned.get();
        // From here on a list call stays open until answerModelList() or failModelList() names its
        // index.
        services->holdModelLists = true;
        ProviderServices::setShared(std::move(owned));
        settings = std::make_unique<ContentViewSettings>();
        choices = std::make_unique<AIProviderPopoverModel>(*settings);
    }
    ~ChoicesFixture()
    {
        // The model was built on a reference to the settings, so it goes first, and the services
        // go last. The destructor leaves the user defaults in place; the next fixture replaces
        // them.
        choices.reset();
        settings.reset();
        ProviderServices::setShared(nullptr);
    }

    void useOwnKey(Vendor vendor = Vendor::openAI, bool keyed = true)
    {
        // Writes the key and the settings directly, not through `choices`, so that the test itself
        // makes the call that starts the first load. With `keyed` false the vendor is chosen but
        // has no key.
        services->configured[vendor] = keyed;
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(vendor));
    }
    int listCalls() const { return int(services->listCalls.size()); }
    // Needs at least one call: back() on an empty list is undefined, so the tests check
    // listCalls() first.
    const InMemoryProviderServices::ListCall& lastCall() const { return services->listCalls.back(); }
    // Answers list call `call` and waits until the answer is taken in.
    void answer(int call, const QStringList& models)
    {
        // `call` counts from 0 in the order in which the loads started, over all vendors.
        services->answerModelList(call, models);
        waitForLoadEnd(services->listCalls.at(std::size_t(call)).vendor);
    }
    void waitForLoadEnd(Vendor vendor)
    {
        // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its
        // body runs on.
        QVERIFY(QTest::qWaitFor([&] { return !choices->isLoadingCustomProviderModels(vendor); }));
        // Lets events still queued when the loading flag fell run before the test looks at the
        // result.
        QCoreApplication::processEvents();
    }
    QStringList models() const { return choices->customProviderModels(choices->currentVendor()); }

    // Declared first, so it exists before the constructor's body runs and is destroyed after the
    // other members.
    TemporaryXdg xdg;
    InMemoryProviderServices* services = nullptr;
    std::unique_ptr<ContentViewSettings> settings;
    std::unique_ptr<AIProviderPopoverModel> choices;
};

Inputs keyedInputs(const QString& chosen, const QStringList& models)
{
    // A state with a known key and no load running; the tests change single fields from here. The
    // placeholder is set by hand because modelMenuItems() gets nothing but these inputs.
    Inputs inputs;
    inputs.selectedProvider = AppSettings::AIProvider::customKey;
    inputs.selectedCustomModelId = chosen;
    inputs.customProviderModels = models;
    inputs.customProviderHasAPIKey = true;
    inputs.customProviderModelPlaceholder = QStringLiteral("Select a model");
    return inputs;
}

// The local provider with the built-in model for text and images.
Inputs builtInInputs()
{
    // The provider is left at its default, which the popover shows as its first segment, Local.
    Inputs inputs;
    inputs.selectedLocalTextModelId = builtIn;
    inputs.selectedLocalImageModelId = builtIn;
    return inputs;
}

} // namespace

// QTest runs each private slot as a test, once for each row if a slot of the same name with
// `_data` exists. The class has no members: each test builds its own fixture, so none depends on
// the order of the slots.
class tst_AIProviderPopover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelMenu_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("tags");
        const QStringList list { "gpt-5", "gpt-4.1" };
        // The placeholder row carries an empty tag, so choosing it means storing an empty model
        // id.
        QTest::newRow("nothing chosen: the placeholder first") << "" << list << QStringList { "Select a model", "gpt-5", "gpt-4.1" }
                                                               << QStringList { "", "gpt-5", "gpt-4.1" };
        // The stored id goes in front of the list: "gpt-3" with two listed models gives three
        // rows, and the user's choice does not vanish from the menu.
        QTest::newRow("a chosen id the list lacks stays shown") << "gpt-3" << list << QStringList { "gpt-3", "gpt-5", "gpt-4.1" }
                                                                << QStringList { "gpt-3", "gpt-5", "gpt-4.1" };
        QTest::newRow("a listed id: the list alone") << "gpt-4.1" << list << list << list;
        QTest::newRow("no list: the stored id alone") << "gpt-5" << QStringList() << QStringList { "gpt-5" } << QStringList { "gpt-5" };
    }

    // The "Model" menu's rows, in the order of the client's list.
    void modelMenu()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, models);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, tags);
        QStringList shownTexts;
        QStringList shownTags;
        // Texts and tags are gathered in row order, so the comparison also catches a row too many
        // or a changed order.
        for (const MenuItem& item : modelMenuItems(keyedInputs(chosen, models))) {
            shownTexts << item.text;
            shownTags << item.tag;
        }
        QCOMPARE(shownTexts, texts);
        QCOMPARE(shownTags, tags);
    }

    void statusLine_data()
    {
        // Three states: a key, no key, or no answer from the keyring yet. The last must not be
        // treated as "no key".
        QTest::addColumn<std::optional<bool>>("hasKey");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("placeholder");
        const std::optional<bool> unknown;
        QTest::newRow("loading") << std::optional(true) << true << QStringList() << Status::loading << false << "Loading models...";
        QTest::newRow("a list") << std::optional(true) << false << QStringList { "m" } << Status::none << true << "Select a model";
        // The controls stay usable with an empty list; otherwise the user could not press refresh
        // to try again.
        QTest::newRow("an empty list") << std::optional(true) << false << QStringList() << Status::noModels << true
                                       << "Select a model";
        // The row has a model on purpose: a missing key outweighs a list that is still there.
        QTest::newRow("no key") << std::optional(false) << false << QStringList { "m" } << Status::addKey << false
                                << "Add key in Settings";
        // With a known key the same empty list would read as "no models"; while the key is
        // unknown, no status is shown, yet the controls are already disabled.
        QTest::newRow("keyring not answered: nothing flashes") << unknown << false << QStringList() << Status::none << false
                                                               << "Select a model";
    }

    // The status line, the placeholder and whether the toggle, the menu and refresh are usable.
    void statusLine()
    {
        QFETCH(std::optional<bool>, hasKey);
        QFETCH(bool, loading);
        QFETCH(QStringList, models);
        QFETCH(Status, status);
        QFETCH(bool, enabled);
        QFETCH(QString, placeholder);
        Inputs inputs = keyedInputs({}, models);
        inputs.customProviderHasAPIKey = hasKey;
        inputs.customProviderModelsLoading = loading;
        // The namespace has to be written out, because the local variable `status` hides the
        // function of that name.
        QCOMPARE(AIProviderPopoverPresentation::status(inputs), status);
        QCOMPARE(modelControlsEnabled(inputs), enabled);
        QCOMPARE(modelPlaceholder(hasKey, loading), placeholder);
    }

    void addKeyLineNamesTheVendor_data()
    {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("lead");
        QTest::newRow("openai") << Vendor::openAI << "Add an API key for OpenAI-compatible in ";
        QTest::newRow("claude") << Vendor::claude << "Add an API key for Claude in ";
        QTest::newRow("gemini") << Vendor::gemini << "Add an API key for Gemini in ";
    }

    // Choosing a vendor without a key empties its list, asks nothing and shows the add-key line.
    void addKeyLineNamesTheVendor()
    {
        QFETCH(Vendor, vendor);
        QFETCH(QString, lead);
        ChoicesFixture f;
        f.useOwnKey(Vendor::openAI);
        // Comes after useOwnKey(), so it also takes the key away again in the row whose vendor is
        // OpenAI itself.
        f.services->configured[vendor] = false;
        f.choices->selectCustomProvider(vendor);
        // There is no wait here: key checks are not held, so the missing key is already known when
        // selectCustomProvider() returns.
        QCOMPARE(f.listCalls(), 0);
        const Inputs inputs = f.choices->inputs();
        QCOMPARE(inputs.selectedCustomProvider, vendor);
        QCOMPARE(AIProviderPopoverPresentation::status(inputs), Status::addKey);
        QCOMPARE(addKeyLead(vendor), lead);
        QCOMPARE(inputs.customProviderModelPlaceholder, QStringLiteral("Add key in Settings"));
    }

    void choosingTheProvider_data()
    {
        QTest::addColumn<AppSettings::AIProvider>("provider");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("loads");
        QTest::newRow("BYOK loads the current vendor's list") << AppSettings::AIProvider::customKey << "custom_key" << 1;
        QTest::newRow("Local loads nothing") << AppSettings::AIProvider::local << "local" << 0;
    }

    void choosingTheProvider()
    {
        QFETCH(AppSettings::AIProvider, provider);
        QFETCH(QString, stored);
        QFETCH(int, loads);
        ChoicesFixture f;
        f.services->configured[Vendor::gemini] = true;
        // A vendor other than the fallback, so that the load below proves that the stored vendor
        // was read.
        AppSettingsStore::shared().setCustomProviderRaw("gemini");
        f.choices->selectAIProvider(provider);
        QCOMPARE(AppSettingsStore::shared().aiProviderRaw(), stored);
        // Choosing the provider is enough to start the load; the popover need not be opened again.
        QCOMPARE(f.listCalls(), loads);
        if (loads)
            QCOMPARE(f.lastCall().vendor, Vendor::gemini);
    }

    void anUnknownVendorIsOpenAICompatible()
    {
        ChoicesFixture f;
        f.useOwnKey();
        // A stored name that matches no vendor reads as OpenAI, and the model id then comes from
        // OpenAI's setting, as the last check shows.
        AppSettingsStore::shared().setCustomProviderRaw("mistral");
        QCOMPARE(f.choices->currentVendor(), Vendor::openAI);
        AppSettingsStore::shared().setOpenAIModelId("gpt-5");
        QCOMPARE(f.choices->selectedCustomModelId(), QStringLiteral("gpt-5"));
    }

    // One load per vendor at a time: opening again while it runs starts none; a list already
    // loaded is reused.
    void openingLoadsOnce()
    {
        ChoicesFixture f;
        f.useOwnKey();
        f.choices->prepareForOpening();
        QCOMPARE(f.listCalls(), 1);
        // Opening asks for the filtered list, not for all models.
        QCOMPARE(f.lastCall().showAll, false);
        f.choices->prepareForOpening();
        // The first load is still held open here, so a second call would show up in the count.
        QCOMPARE(f.listCalls(), 1);
        f.answer(0, { "gpt-5", "gpt-4.1" });
        f.choices->prepareForOpening();
        // Now the load is over, and it is the loaded list that makes another one needless.
        QCOMPARE(f.listCalls(), 1);
        QCOMPARE(f.models(), (QStringList { "gpt-5", "gpt-4.1" }));
    }

    void openingWithTheLocalProviderLoadsNothing()
    {
        ChoicesFixture f;
        f.services->configured[Vendor::openAI] = true;
        // Held checks can be counted. Without this, a key check that was asked for and answered at
        // once would leave no trace for the next comparison.
        f.services->holdKeyChecks = true;
        f.choices->prepareForOpening();
        QCOMPARE(f.services->heldKeyCheckCount(), 0);
        QCOMPARE(f.listCalls(), 0);
    }

    // The switch empties the list and forces a load, also over a loaded list; reopening turns it
    // off and loads the filtered list again.
    void showAllModels()
    {
        ChoicesFixture f;
        f.useOwnKey(Vendor::gemini);
        f.choices->prepareForOpening();
        f.answer(0, { "gemini-2.5-pro" });
        // The old list goes at once, before the answer: the checks below find it empty while the
        // second load is still open.
        f.choices->setShowAllCustomProviderModels(true);
        QVERIFY(f.models().isEmpty());
        QCOMPARE(f.listCalls(), 2);
        QCOMPARE(f.lastCall().showAll, true);
        // "gemma" comes first and stays first: the list is shown in the order of the answer, not
        // sorted.
        f.answer(1, { "gemma", "gemini-2.5-pro" });
        QCOMPARE(f.models(), (QStringList { "gemma", "gemini-2.5-pro" }));

        // Unlike in openingLoadsOnce(), the loaded list is not reused, since it was fetched with
        // the switch on. The count rises to 3 and the new load is a filtered one.
        f.choices->prepareForOpening();
        QVERIFY(!f.choices->showAllCustomProviderModels());
        QVERIFY(f.models().isEmpty());
        QCOMPARE(f.listCalls(), 3);
        QCOMPARE(f.lastCall().showAll, false);
    }

    void refreshIsDisabledWhileLoadingAndAForcedLoadMeanwhileDoesNothing()
    {
        ChoicesFixture f;
        f.useOwnKey(Vendor::claude);
        f.choices->prepareForOpening();
        QVERIFY(!modelControlsEnabled(f.choices->inputs()));
        // The opening's load is still running, so this request is dropped and not queued: the
        // count stays at 1, and it takes another call after the answer to reach 2.
        f.choices->refreshCustomProviderModels();
        QCOMPARE(f.listCalls(), 1);
        f.answer(0, { "claude-b", "claude-a" });
        QVERIFY(modelControlsEnabled(f.choices->inputs()));
        f.choices->refreshCustomProviderModels();
        QCOMPARE(f.listCalls(), 2);
        // The refresh keeps the list it replaces until the answer comes.
        QCOMPARE(f.models(), (QStringList { "claude-b", "claude-a" }));
    }

    void firstLoad_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("after");
        // Position in the list decides: "gpt-5-mini" is stored because it comes first, though
        // "gpt-5" is there too.
        QTest::newRow("no model yet: the first chat model") << "" << QStringList { "gpt-5-mini", "gpt-5" } << "gpt-5-mini";
        // "whisper-1" and "text-embedding-3" are passed over, so the third entry, "gpt-5", is
        // stored, and "gpt-4.1" after it no longer matters.
        QTest::newRow("no model yet: past what is no chat model")
            << "" << QStringList { "whisper-1", "text-embedding-3", "gpt-5", "gpt-4.1" } << "gpt-5";
        QTest::newRow("no chat model in the list: none") << "" << QStringList { "text-embedding-3", "tts-1" } << "";
        // A load only fills an empty setting; it does not replace a stored id that the list lacks.
        QTest::newRow("a stored model stays, listed or not") << "gpt-3" << QStringList { "gpt-5" } << "gpt-3";
        QTest::newRow("an empty list stores nothing") << "" << QStringList() << "";
    }

    void firstLoad()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, models);
        QFETCH(QString, after);
        ChoicesFixture f;
        f.useOwnKey();
        // Set before the opening, because the choice of a first model is made when the load's
        // answer is taken in.
        AppSettingsStore::shared().setOpenAIModelId(stored);
        f.choices->prepareForOpening();
        f.answer(0, models);
        QCOMPARE(AppSettingsStore::shared().openAIModelId(), after);
        QCOMPARE(f.choices->selectedCustomModelId(), after);
    }

    // A failed load shows "No models loaded for this key." and keeps the stored model.
    void aFailedLoadKeepsTheStoredModel()
    {
        ChoicesFixture f;
        f.useOwnKey();
        AppSettingsStore::shared().setOpenAIModelId("gpt-5");
        f.choices->prepareForOpening();
        // The error is handed over as an exception pointer, and the load then ends like one with
        // an empty list: same status, same text.
        f.services->failModelList(0, std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError)));
        f.waitForLoadEnd(Vendor::openAI);
        const Inputs inputs = f.choices->inputs();
        QCOMPARE(statusText(AIProviderPopoverPresentation::status(inputs)), QStringLiteral("No models loaded for this key."));
        QCOMPARE(AppSettingsStore::shared().openAIModelId(), QStringLiteral("gpt-5"));
        // With no list, the stored id is the menu's first row, as both text and tag.
        QCOMPARE(modelMenuItems(inputs).first(), (MenuItem { "gpt-5", "gpt-5" }));
    }

    void choosingAModel_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("the placeholder stores no model") << "" << "";
        // White space is cut at both ends, line breaks and tabs included, before the id is stored.
        QTest::newRow("trimmed") << " \n claude-b\t\n" << "claude-b";
        QTest::newRow("as it is") << "claude-a" << "claude-a";
    }

    void choosingAModel()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        ChoicesFixture f;
        f.useOwnKey(Vendor::claude);
        // An old id is stored first, so the row with the empty choice proves that the setting is
        // really cleared and was not just empty all along.
        AppSettingsStore::shared().setClaudeModelId("claude-old");
        f.choices->selectCustomModel(chosen);
        QCOMPARE(AppSettingsStore::shared().claudeModelId(), stored);
        // Each vendor has its own setting: a choice made for Claude leaves OpenAI's id alone.
        QCOMPARE(AppSettingsStore::shared().openAIModelId(), QString());
    }

    void localModels_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("an unknown stored id shows the corrected one") << "org/gone" << "" << builtIn;
        // Here the stored id is valid and the chosen one is not, so an unchanged result means that
        // the choice was refused.
        QTest::newRow("an id that is no option is ignored") << builtIn << "org/other" << builtIn;
        QTest::newRow("the option") << "org/gone" << builtIn << builtIn;
    }

    void localModels()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, shownAfter);
        ChoicesFixture f;
        // Written straight to the user defaults, past the model's selection methods, which would
        // not take an id like "org/gone".
        Platform::userDefaults().setValue("localTextModelId", stored);
        Platform::userDefaults().setValue("localImageModelId", stored);
        // An empty `chosen` marks the row that selects nothing and only reads the stored id back.
        if (!chosen.isEmpty()) {
            f.choices->selectLocalTextModel(chosen);
            f.choices->selectLocalImageModel(chosen);
        }
        QCOMPARE(f.choices->selectedLocalTextModelId(), shownAfter);
        QCOMPARE(f.choices->selectedLocalImageModelId(), shownAfter);
        // The menus offer a single option, even when the stored id was an unknown one.
        QCOMPARE(localTextModelItems(), (QList<MenuItem> { { builtInName, builtIn } }));
        QCOMPARE(localImageModelItems(), (QList<MenuItem> { { builtInName, builtIn } }));
    }

    void staleLists_data()
    {
        QTest::addColumn<bool>("startShowingAll");
        QTest::newRow("switch turned on during a filtered load") << false;
        QTest::newRow("reopened during a full load") << true;
    }

    // A list fetched with a switch that no longer holds is not shown; the fitting load follows.
    void staleLists()
    {
        QFETCH(bool, startShowingAll);
        ChoicesFixture f;
        f.useOwnKey();
        f.choices->prepareForOpening();
        // With the row true, load 0 is answered, the switch starts load 1 for all models, and
        // reopening turns the switch off while load 1 runs. With false, the switch goes on while
        // the filtered load 0 runs.
        if (startShowingAll) {
            f.answer(0, { "gpt-5" });
            f.choices->setShowAllCustomProviderModels(true);
            f.choices->prepareForOpening();
        } else {
            f.choices->setShowAllCustomProviderModels(true);
        }
        // Index of the load still open: 0 in the first row, 1 in the second. Its `showAll` is the
        // opposite of the switch as it now stands.
        const int running = f.listCalls() - 1;
        QCOMPARE(f.lastCall().showAll, startShowingAll);
        // The load that the change asked for was dropped: one for this vendor runs already.
        QCOMPARE(f.choices->showAllCustomProviderModels(), !startShowingAll);

        // Not answer(): that waits until the vendor has stopped loading, but the load that follows
        // this answer is held open too.
        f.services->answerModelList(running, { "stale" });
        // An index counts from 0, so `running + 2` calls means exactly one more: from 1 to 2 in
        // the first row, from 2 to 3 in the second.
        QVERIFY(QTest::qWaitFor([&] { return f.listCalls() == running + 2; }));
        QVERIFY(f.models().isEmpty());
        // The vendor still counts as loading, so the dropped list does not pass for an empty one.
        QVERIFY(f.choices->isLoadingCustomProviderModels(Vendor::openAI));
        QCOMPARE(f.lastCall().showAll, !startShowingAll);
        f.answer(running + 1, { "fitting" });
        QCOMPARE(f.models(), QStringList { "fitting" });
    }

    // An answer that comes after the view went is dropped.
    void anAnswerAfterTheViewWentIsDropped()
    {
        ChoicesFixture f;
        f.useOwnKey();
        f.choices->prepareForOpening();
        // Destroys the model while its load is open; the services and the settings store live on
        // and can still take the late answer.
        f.choices.reset();
        f.services->answerModelList(0, { "gpt-5" });
        // Several rounds, since one queued event may post the next. A single round could end
        // before a late answer had its chance to do harm.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        // Had the answer been taken in, "gpt-5" would now be stored as the first chat model, as
        // firstLoad() shows.
        QCOMPARE(AppSettingsStore::shared().openAIModelId(), QString());
    }

    void keyringWait_data()
    {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("loads");
        // The status is "loading" and not a finished list, because the fixture holds the load that
        // the key's answer starts.
        QTest::newRow("a key") << true << Status::loading << 1;
        QTest::newRow("no key") << false << Status::addKey << 0;
    }

    // Until the keyring answers, the model controls stay disabled and no add-key line shows.
    void keyringWait()
    {
        QFETCH(bool, keyed);
        QFETCH(Status, status);
        QFETCH(int, loads);
        ChoicesFixture f;
        f.useOwnKey(Vendor::openAI, keyed);
        f.services->holdKeyChecks = true;
        f.choices->prepareForOpening();
        Inputs inputs = f.choices->inputs();
        // Tests for an optional without a value. One that holds false, meaning "no key", would
        // fail here.
        QVERIFY(!inputs.customProviderHasAPIKey);
        QVERIFY(!modelControlsEnabled(inputs));
        QCOMPARE(AIProviderPopoverPresentation::status(inputs), Status::none);
        QCOMPARE(inputs.customProviderModelPlaceholder, QStringLiteral("Select a model"));
        QCOMPARE(f.listCalls(), 0);

        f.services->releaseKeyChecks();
        // Waits for any answer, yes or no, so the same line serves both rows.
        QVERIFY(QTest::qWaitFor([&] { return f.choices->hasAPIKey(Vendor::openAI).has_value(); }));
        inputs = f.choices->inputs();
        QCOMPARE(inputs.customProviderHasAPIKey, std::optional(keyed));
        QCOMPARE(AIProviderPopoverPresentation::status(inputs), status);
        // The load starts from the key's answer, not from the opening: the count was 0 before the
        // release.
        QCOMPARE(f.listCalls(), loads);
    }

    // A vendor change reads that vendor's key afresh.
    void aVendorChangeReadsItsKey()
    {
        ChoicesFixture f;
        f.useOwnKey(Vendor::openAI);
        f.choices->prepareForOpening();
        f.answer(0, { "gpt-5" });
        // Held only now, so the first vendor's check went through at once and just the one for
        // Claude waits.
        f.services->holdKeyChecks = true;
        f.choices->selectCustomProvider(Vendor::claude);
        QCOMPARE(f.services->heldKeyCheckCount(), 1);
        // The known key of the previous vendor must not carry over: the state is unknown again
        // until Claude's check is answered.
        QVERIFY(!f.choices->inputs().customProviderHasAPIKey);
        // Put in while the check is already held: its answer has to reflect the key as it is at
        // the release, or no second load would follow.
        f.services->configured[Vendor::claude] = true;
        f.services->releaseKeyChecks();
        QVERIFY(QTest::qWaitFor([&] { return f.listCalls() == 2; }));
        QCOMPARE(f.lastCall().vendor, Vendor::claude);
    }

    // The widget shows its inputs: Local with its two menus, BYOK with the vendor's controls.
    void popoverShowsItsInputs()
    {
        ChoicesFixture f;
        AIProviderPopover popover;
        // The popover gets its data through setInputs() alone; the fixture's model is not
        // connected to it.
        popover.setInputs(builtInInputs());
        QCOMPARE(popover.width(), 360);
        QVERIFY(popover.height() >= 240);
        QVERIFY(popover.windowFlags().testFlag(Qt::Popup));
        QCOMPARE(popover.providerPicker()->currentIndex(), 0);
        // isVisibleTo() asks whether the part would show if the popover did. The popover is not
        // shown in this test, so isVisible() would be false for every part.
        QVERIFY(popover.localSection()->isVisibleTo(&popover));
        QVERIFY(!popover.customKeySection()->isVisibleTo(&popover));
        QVERIFY(!popover.byokNote()->isVisibleTo(&popover));
        QCOMPARE(popover.textModelMenu()->currentText(), builtInName);
        QCOMPARE(popover.imageModelMenu()->currentData().toString(), builtIn);

        Inputs byok = keyedInputs("gpt-3", { "gpt-5", "gpt-4.1" });
        byok.selectedCustomProvider = Vendor::gemini;
        popover.setInputs(byok);
        QVERIFY(!popover.localSection()->isVisibleTo(&popover));
        QVERIFY(popover.byokNote()->isVisibleTo(&popover));
        QCOMPARE(popover.vendorPicker()->currentIndex(), 2);
        QVERIFY(popover.showAllToggle()->isVisibleTo(&popover));
        // Two listed models plus the stored "gpt-3", which the list lacks.
        QCOMPARE(popover.modelMenu()->count(), 3);
        QCOMPARE(popover.modelMenu()->currentText(), QStringLiteral("gpt-3"));
        QVERIFY(popover.modelMenu()->isEnabled() && popover.refreshButton()->isEnabled());
        QVERIFY(!popover.addKeyLine()->isVisibleTo(&popover));

        // The same inputs with two fields changed: the switch for all models is there for Gemini
        // but hidden for Claude, and the missing key disables the controls although the models are
        // still in the inputs.
        byok.selectedCustomProvider = Vendor::claude;
        byok.customProviderHasAPIKey = false;
        popover.setInputs(byok);
        QVERIFY(!popover.showAllToggle()->isVisibleTo(&popover));
        QVERIFY(!popover.modelMenu()->isEnabled() && !popover.refreshButton()->isEnabled());
        QVERIFY(popover.addKeyLine()->isVisibleTo(&popover));
        QVERIFY(popover.addKeyLine()->text().startsWith(QStringLiteral("Add an API key for Claude in <a href=")));
        QVERIFY(popover.addKeyLine()->text().endsWith(QStringLiteral(">Settings</a> to load models.")));
    }

    // The popover widens for a larger font rather than cut the local model names, and its
    // "Settings" link reads well on a dark palette whose accent is dark.
    void popoverFitsTheDesktop_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("usual font, light") << 1.0 << QApplication::palette();
        QTest::newRow("larger font, light") << 1.6 << QApplication::palette();
        QTest::newRow("larger font, qt6ct darker") << 1.6 << darkerDesktopPalette();
    }

    void popoverFitsTheDesktop()
    {
        QFETCH(double, fontScale);
        QFETCH(QPalette, palette);
        // Scaled before the popover is built, so that its layout is measured with the larger font.
        const ScaledApplicationFont font(fontScale);
        const QPalette usualPalette = QApplication::palette();
        // A failing check returns early from the test; the guard restores the palette in that case
        // too, so the tests after it are not affected.
        const auto restorePalette = qScopeGuard([usualPalette] { QApplication::setPalette(usualPalette); });
        QApplication::setPalette(palette);
        ChoicesFixture f;
        AIProviderPopover popover;
        popover.setInputs(builtInInputs());
        popover.show();
        for (const QComboBox* menu : { popover.textModelMenu(), popover.imageModelMenu() }) {
            // A menu narrower than its size hint would cut the model name.
            QVERIFY(menu->width() >= menu->sizeHint().width());
            // The menu's right edge, in the popover's coordinates, has to lie within it: a wide
            // menu must widen the popover and not stick out.
            QVERIFY(menu->mapTo(&popover, QPoint(menu->width(), 0)).x() <= popover.width());
        }
        Inputs keyless = keyedInputs("gpt-5", {});
        keyless.customProviderHasAPIKey = false;
        popover.setInputs(keyless);
        const QList<QColor> links = linkColours(popover.addKeyLine()->text());
        QCOMPARE(links.size(), 1);
        // Measured against the window colour of this row's palette, the ground on which the link
        // is read.
        QVERIFY(SymbolColor::contrastRatio(links.first(), palette.color(QPalette::Window)) >= SymbolColor::minimumContrast);
    }

    // Each control reports its choice, and only when the user makes it.
    void popoverReportsChoices()
    {
        ChoicesFixture f;
        AIProviderPopover popover;
        popover.setInputs(keyedInputs("gpt-5", { "gpt-5", "gpt-4.1" }));
        popover.show();
        QSignalSpy vendors(&popover, &AIProviderPopover::customProviderChosen);
        QSignalSpy showAll(&popover, &AIProviderPopover::showAllModelsChosen);
        QSignalSpy models(&popover, &AIProviderPopover::customModelChosen);
        QSignalSpy refreshes(&popover, &AIProviderPopover::refreshRequested);
        QSignalSpy closes(&popover, &AIProviderPopover::closeRequested);
        QSignalSpy providers(&popover, &AIProviderPopover::providerChosen);

        // Changes the selected model from outside while the spies listen. If this were reported as
        // a choice, showing the state would write it back to the settings.
        popover.setInputs(keyedInputs("gpt-4.1", { "gpt-5", "gpt-4.1" }));
        QVERIFY(vendors.isEmpty() && models.isEmpty() && showAll.isEmpty());

        // Finds a segment by its label, so the clicks do not depend on the order of the segments;
        // null if there is no such label.
        const auto segment = [](SegmentedControl* picker, const QString& label) {
            for (QPushButton* button : picker->findChildren<QPushButton*>()) {
                if (button->text() == label)
                    return button;
            }
            return static_cast<QPushButton*>(nullptr);
        };
        QTest::mouseClick(segment(popover.vendorPicker(), "Claude"), Qt::LeftButton);
        QCOMPARE(vendors.takeFirst().at(0).value<Vendor>(), Vendor::claude);
        QTest::mouseClick(segment(popover.providerPicker(), "Local"), Qt::LeftButton);
        QCOMPARE(providers.takeFirst().at(0).value<AppSettings::AIProvider>(), AppSettings::AIProvider::local);
        popover.showAllToggle()->click();
        QCOMPARE(showAll.takeFirst().at(0).toBool(), true);
        // QComboBox sends activated() only for a choice by the user, not for setCurrentIndex(), so
        // it is sent by hand here. Index 0 is "gpt-5", since a listed choice adds no row in front.
        Q_EMIT popover.modelMenu()->activated(0);
        QCOMPARE(models.takeFirst().at(0).toString(), QStringLiteral("gpt-5"));
        popover.refreshButton()->click();
        QCOMPARE(refreshes.size(), 1);
        popover.closeButton()->click();
        QCOMPARE(closes.size(), 1);
    }

    // The symbol buttons take the keyboard: Tab reaches each within the popover, the ring goes
    // around it, and Space or Return presses it.
    void symbolButtonsByKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("isClose");
        QTest::newRow("close, Space") << QStringLiteral("Close") << int(Qt::Key_Space) << true;
        QTest::newRow("close, Return") << QStringLiteral("Close") << int(Qt::Key_Return) << true;
        QTest::newRow("close, keypad Enter") << QStringLiteral("Close") << int(Qt::Key_Enter) << true;
        QTest::newRow("refresh, Space") << QStringLiteral("Refresh BYOK models") << int(Qt::Key_Space) << false;
        QTest::newRow("refresh, Return") << QStringLiteral("Refresh BYOK models") << int(Qt::Key_Return) << false;
    }

    void symbolButtonsByKeys()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(bool, isClose);
        ChoicesFixture f;
        AIProviderPopover popover;
        popover.setInputs(keyedInputs("gpt-5", { "gpt-5", "gpt-4.1" }));
        popover.show();
        // Key events and focus need a window that is really up, so the test waits for it first.
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        QSignalSpy refreshes(&popover, &AIProviderPopover::refreshRequested);
        QSignalSpy closes(&popover, &AIProviderPopover::closeRequested);
        popover.providerPicker()->setFocus(Qt::OtherFocusReason);
        // The cast gives both branches one common type.
        QWidget* target = isClose ? static_cast<QWidget*>(popover.closeButton()) : popover.refreshButton();
        // Twelve steps are the limit: if Tab does not reach the button, the comparison below fails
        // instead of the loop running for ever.
        for (int step = 0; step < 12 && popover.focusWidget() != target; ++step)
            QTest::keyClick(popover.focusWidget(), Qt::Key_Tab);
        QCOMPARE(popover.focusWidget(), target);
        QCOMPARE(target->accessibleName(), name);
        QCOMPARE(popover.focusFrame()->ringedWidget(), target);
        // The button's rectangle is moved into the popover's coordinates, the ones the ring is
        // given in, and the ring must enclose all of it.
        QVERIFY(popover.focusFrame()->ringRect().contains(QRect(target->mapTo(&popover, QPoint(0, 0)), target->size())));
        // Qt marks the keypad's Enter with this modifier, so the event looks like a real one.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), modifiers);
        // Both counts are checked, so a key that also presses the other button is caught.
        QCOMPARE(closes.size(), isClose ? 1 : 0);
        QCOMPARE(refreshes.size(), isClose ? 0 : 1);
    }

    // The bar's button opens the popover under it; "Settings" closes it before asking for the
    // settings window; a running request disables the button.
    void theBarOpensAndClosesThePopover()
    {
        WorkflowFixture world;
        // No vendor has a key in these services, which is what makes the add-key line with its
        // link appear later.
        auto owned = std::make_unique<InMemoryProviderServices>();
        ProviderServices::setShared(std::move(owned));
        ContentViewModel& model = world.makeViewModel();
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        ContentViewSettings settings;
        PromptBar bar(model, settings);
        bar.show();
        AIProviderButton* button = bar.providerButton();
        QCOMPARE(button->toolTip(), QStringLiteral("AI provider and model"));
        // Tab reaches the button, but a mouse click does not move the focus to it.
        QCOMPARE(button->focusPolicy(), Qt::TabFocus);
        QSignalSpy shown(&bar, &PromptBar::providerPopoverShownChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(bar.providerPopover()->isVisible());
        QCOMPARE(shown.takeFirst().at(0).toBool(), true);

        // The check sits in the slot because the order counts: when the settings are asked for,
        // the popover must already be hidden. After linkActivated() returns, the order could no
        // longer be told.
        QObject::connect(&model, &ContentViewModel::showSettingsChanged, &bar,
                         [&] { QVERIFY(!bar.providerPopover()->isVisible()); });
        // The line shows only once the key check has answered, so its link cannot be used right
        // after opening.
        QVERIFY(QTest::qWaitFor([&] { return bar.providerPopover()->addKeyLine()->isVisible(); }));
        Q_EMIT bar.providerPopover()->addKeyLine()->linkActivated(QStringLiteral("settings"));
        QVERIFY(!bar.providerPopover()->isVisible());
        QVERIFY(model.showSettings());
        // The first entry was taken out above, so this one is the report of the closing.
        QCOMPARE(shown.takeFirst().at(0).toBool(), false);
        ProviderServices::setShared(nullptr);
    }

    void theButtonsLook_data()
    {
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<double>("fillAlpha");
        QTest::addColumn<double>("borderAlpha");
        QTest::newRow("at rest") << false << 0.08 << 0.12;
        QTest::newRow("hovered: the accent colour") << true << 0.16 << 0.45;
    }

    void theButtonsLook()
    {
        QFETCH(bool, hovering);
        QFETCH(double, fillAlpha);
        QFETCH(double, borderAlpha);
        const QPalette palette;
        const AIProviderButton::Look look = AIProviderButton::look(palette, hovering);
        const QColor base = palette.color(hovering ? QPalette::Highlight : QPalette::WindowText);
        // rgb() leaves the alpha out, so the colour is compared here and the opacity separately
        // below.
        QCOMPARE(look.fill.rgb(), base.rgb());
        // QColor keeps alpha in whole steps, so 0.08 need not come back exactly.
        QVERIFY(qAbs(look.fill.alphaF() - fillAlpha) < 0.01);
        QVERIFY(qAbs(look.border.alphaF() - borderAlpha) < 0.01);
        // Checks both directions: hovered, the symbol has the accent colour; at rest it must not
        // have it.
        QCOMPARE(look.symbol.rgb() == palette.color(QPalette::Highlight).rgb(), hovering);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_AIProviderPopover)
#include "tst_AIProviderPopover.moc"
