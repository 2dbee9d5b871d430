/*
 * Submits prompts through a view model's request runner and checks what reaches the AI services,
 * what the user is asked or told, and what remains of the prompt and the answers. The services are
 * scripted: a call is recorded when it is sent, and its outcome is either preset as an immediate
 * answer or error, or supplied later by call index. Results arrive through the event queue, so a
 * test calls deliver() before it looks at them, and time moves only when the test advances the
 * scheduler. A submission may be parked behind a question (disclosure, image model, download) and
 * goes on when the matching confirm method is called. Settings live in one shared store, so a test
 * creates its fixture first and then changes them.
 */
#include "WorkflowFixture.h"

#include "ScriptedProvider.h"
#include "AI/NetworkError.h"
#include "AI/ProviderError.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Workflow/ContentViewModel.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QLocale>
#include <QTest>

using namespace std::chrono_literals;

// Lets an optional size be a column type for QTest::addColumn and QFETCH. The macro has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Wraps the error as an exception_ptr, the form in which the scripted services take a failure, so
// that nothing is thrown in the test itself. The status matters for HTTP errors: 500 ends up in
// the message "HTTP error: 500".
std::exception_ptr openAIError(ProviderError::Kind kind, int status = 0)
{
    return std::make_exception_ptr(OpenAIError(kind, status));
}

// A view model on in-memory provider services with a usable OpenAI-compatible provider.
struct RequestFixture : WorkflowFixture {
    // Puts the view model in the state just before sending: grabbed text as the context and the
    // prompt in the input field. The model is created on the first call and reused afterwards. A
    // test that calls makeViewModel() itself has to set hasModel before using this, or a second
    // model would be made.
    ContentViewModel& grabAndType(const QString& grab, const QString& prompt)
    {
        ContentViewModel& model = hasModel ? viewModel() : makeViewModel();
        hasModel = true;
        model.applyGrabbedText(grab, std::nullopt);
        model.setInputText(prompt);
        return model;
    }

    // Declared before services, because members are initialised in declaration order and the
    // pointer is read out of this object. The pointer is borrowed.
    ScriptedProvider provider;
    InMemoryProviderServices* services = provider.services;
    bool hasModel = false;
};

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for the slot
// of the same name without it. The fixture is a local of the test function, so a new one is built
// for each row.
class tst_PromptRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Two limits are covered. The grabbed text may have 100,000 characters by itself, and the
    // whole request, grabbed text plus prompt plus current result, may have 220,000: 100,000 +
    // 90,000 + 30,000 passes and one character more is refused. The first limit leaves the prompt
    // in the field, while a refusal by the second finds it already cleared.
    void theTextToSendIsLimited_data()
    {
        QTest::addColumn<int>("grabbed");
        QTest::addColumn<int>("prompt");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("promptAfter");
        const QString tail = " Please shorten it to %1 characters or less. You can still copy or paste the full text.";
        QTest::newRow("100000") << 100000 << 5 << 0 << true << "" << "";
        QTest::newRow("100001") << 100001 << 5 << 0 << false
                                << "This text is too long to send as a prompt (100,001 characters)." + tail.arg(QStringLiteral("100,000"))
                                << QString(5, 'p');
        QTest::newRow("220000") << 100000 << 90000 << 30000 << true << "" << "";
        QTest::newRow("220001, prompt already gone") << 100000 << 90000 << 30001 << false
                                                     << "This text is too long to send as a prompt (220,001 characters)." + tail.arg(QStringLiteral("220,000"))
                                                     << "";
    }
    void theTextToSendIsLimited()
    {
        QFETCH(int, grabbed);
        QFETCH(int, prompt);
        QFETCH(int, result);
        QFETCH(bool, sent);
        QFETCH(QString, message);
        QFETCH(QString, promptAfter);
        RequestFixture f;
        ContentViewModel& model = f.grabAndType(QString(grabbed, 'g'), QString(prompt, 'p'));
        // The current result counts towards the total, so this is what pushes the last row to
        // 220,001 although its grabbed text is within its own limit.
        model.requests().setUpdatedContent(QString(result, 'r'));

        model.requests().submitPrompt();

        // No answer is scripted, so a request that was sent stays outstanding. That is why
        // isProcessing() can be compared directly with sent.
        QCOMPARE(f.services->calls.size(), std::size_t(sent ? 1 : 0));
        QCOMPARE(model.requests().isProcessing(), sent);
        QCOMPARE(model.requests().showClipboardTextTooLongAlert(), !sent);
        QCOMPARE(model.requests().clipboardTextTooLongAlertMessage(), message);
        QCOMPARE(model.inputText(), promptAfter);
    }

    // A provider needs both a model id and a configured key. Each row takes away exactly one of
    // them and leaves the other in place.
    void anUnusableProviderOpensTheSettings_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("configured");
        QTest::newRow("no model") << "" << "" << true;
        QTest::newRow("no key") << "" << "gpt-test" << false;
    }
    void anUnusableProviderOpensTheSettings()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, model);
        QFETCH(bool, configured);
        RequestFixture f;
        ContentViewModel& vm = f.grabAndType("text", "fix");
        // Set after the launch, whose check of the settings would repair them.
        AppSettingsStore::shared().setOpenAICompatibleBaseURL(baseURL);
        // The configured flag is kept by the scripted services and the model id by the settings
        // store, so the two halves of a usable provider are set in different places.
        AppSettingsStore::shared().setOpenAIModelId(model);
        f.services->configured[AppSettings::CustomProvider::openAI] = configured;

        vm.requests().submitPrompt();

        QVERIFY(vm.showSettings());
        QVERIFY(!vm.requests().isProcessing());
        QVERIFY(f.services->calls.empty());
        // The prompt is taken out of the field although nothing is sent, but it is not lost: it
        // has already been entered in the prompt history, as the next check shows.
        QVERIFY(vm.inputText().isEmpty());
        QCOMPARE(f.prompts().history(), QStringList({ "fix" }));
    }

    // The unknown vendor is stored before the view model is created, and by the time the question
    // is shown the store holds "openai". The disclosure and the call that follows therefore agree
    // on the vendor.
    void anUnknownVendorIsRepairedAndNamedInTheDisclosure()
    {
        RequestFixture f;
        AppSettingsStore::shared().setCustomProviderRaw("mystery");
        // With the disclosure enabled, submitPrompt() stops at the question and parks the request.
        // Tests that leave this setting alone see their call go out directly.
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);
        ContentViewModel& model = f.grabAndType("text", "fix");

        model.requests().submitPrompt();

        QVERIFY(model.requests().showPromptPrivacyDisclosure());
        QCOMPARE(model.requests().promptPrivacyDisclosureProviderName(), "OpenAI-compatible at api.openai.com");
        QCOMPARE(AppSettingsStore::shared().customProviderRaw(), "openai");
        QVERIFY(f.services->calls.empty());
        model.requests().confirmPromptPrivacyDisclosure(false);
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        QCOMPARE(f.services->calls[0].vendor, std::optional(AppSettings::CustomProvider::openAI));
    }

    void disclosureNamesWhereTheTextGoes_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("name");
        QTest::newRow("the default endpoint") << "openai" << "" << "OpenAI-compatible at api.openai.com";
        QTest::newRow("a server on the network") << "openai" << "http://192.168.1.20:8080/v1" << "OpenAI-compatible at 192.168.1.20";
        QTest::newRow("a named server") << "openai" << "https://LLM.Example.org/api/v1" << "OpenAI-compatible at llm.example.org";
        QTest::newRow("Claude") << "claude" << "http://192.168.1.20:8080/v1" << "Claude";
        QTest::newRow("Gemini") << "gemini" << "" << "Gemini";
    }

    // "Before You Submit" names the vendor and, for an OpenAI-compatible server, its host.
    void disclosureNamesWhereTheTextGoes()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, baseURL);
        QFETCH(QString, name);
        RequestFixture f;
        // Claude and Gemini need a key and a model id as well. Without them the submission would
        // not get as far as the disclosure.
        f.services->configured[AppSettings::CustomProvider::claude] = true;
        f.services->configured[AppSettings::CustomProvider::gemini] = true;
        AppSettingsStore::shared().setClaudeModelId("claude-test");
        AppSettingsStore::shared().setGeminiModelId("gemini-test");
        ContentViewModel& model = f.grabAndType("text", "fix");
        AppSettingsStore::shared().setCustomProviderRaw(vendor);
        // The row with an empty address leaves the store untouched, so it checks the name produced
        // by the default endpoint.
        if (!baseURL.isEmpty())
            AppSettingsStore::shared().setOpenAICompatibleBaseURL(baseURL);
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);

        model.requests().submitPrompt();

        QVERIFY(model.requests().showPromptPrivacyDisclosure());
        QCOMPARE(model.requests().promptPrivacyDisclosureProviderName(), name);
    }

    // There is room for one parked submission. Submitting again while the question is open
    // overwrites it, so a single confirmation sends "second" once and "first" is never sent.
    void aNewSubmissionReplacesTheParkedOne()
    {
        RequestFixture f;
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(false);
        ContentViewModel& model = f.grabAndType("text", "first");
        model.requests().submitPrompt();
        model.setInputText("second");

        model.requests().submitPrompt();
        model.requests().confirmPromptPrivacyDisclosure(false);

        QCOMPARE(f.services->calls.size(), std::size_t(1));
        QCOMPARE(f.services->calls[0].instruction, "second");
        // Confirming also empties the parking place, so a further confirmation would find no old
        // request to send.
        QCOMPARE(model.requests().pendingSubmission().has_value(), false);
    }

    // A local model that is not on disk parks the request behind the download question. Confirming
    // closes the question and hands the request to the services in one go; the call carries no
    // vendor, which is how a local request is told from an external one.
    void theLocalModelIsDownloadedAfterConfirming()
    {
        RequestFixture f;
        AppSettingsStore::shared().setAiProviderRaw("local");
        ContentViewModel& model = f.grabAndType("text", "fix");

        model.requests().submitPrompt();

        QVERIFY(model.requests().showLocalModelDownloadPrompt());
        QCOMPARE(model.requests().localModelDownloadPromptModelName(), "Qwen3.5 2B 6bit (text + image)");
        QVERIFY(f.services->calls.empty());
        model.requests().confirmLocalModelDownload();
        QVERIFY(!model.requests().showLocalModelDownloadPrompt());
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        QCOMPARE(f.services->calls[0].vendor, std::nullopt);
        QVERIFY(model.requests().isProcessing());
    }

    // The question says how much is downloaded and where it goes; a disk that cannot hold what is
    // left refuses the download with the figures, and nothing starts.
    void theDownloadQuestionNamesSizeAndFolder_data()
    {
        // An empty optional means unknown, which differs from zero. An unknown size or unknown
        // free space drops its figure from the sentence and does not refuse the download.
        QTest::addColumn<std::optional<qint64>>("modelSize");
        QTest::addColumn<qint64>("onDisk");
        QTest::addColumn<std::optional<qint64>>("free");
        QTest::addColumn<QString>("title"); // empty: the question
        QTest::addColumn<QString>("message");
        const QString ask = "Quorvel needs to download Qwen3.5 2B 6bit (text + image) before local AI can run. ";
        const QString folder = "/home/user/.cache/Quorvel/models";
        // Sizes are shown in decimal units: 1,900,000,000 bytes is "1.9 GB". With 800,000,000
        // already on disk the rest is 1.1 GB, and with 1,500,000,000 it is 400.0 MB.
        const std::optional<qint64> size = 1'900'000'000;
        QTest::newRow("the whole model") << size << qint64(0) << std::optional<qint64>(50'000'000'000) << QString()
                                         << ask + "The download is 1.9 GB and goes to " + folder + " (50.0 GB free).";
        QTest::newRow("the rest of a partial download") << size << qint64(800'000'000) << std::optional<qint64>(50'000'000'000) << QString()
            << ask + "The rest of the download is 1.1 GB of 1.9 GB and goes to " + folder + " (50.0 GB free).";
        QTest::newRow("the size unknown") << std::optional<qint64>() << qint64(0) << std::optional<qint64>(50'000'000'000) << QString()
                                          << ask + "The download goes to " + folder + " (50.0 GB free).";
        QTest::newRow("the free space unknown") << size << qint64(0) << std::optional<qint64>() << QString()
                                                << ask + "The download is 1.9 GB and goes to " + folder + ".";
        // Free space is compared with what is left, not with the whole model: 800 MB is less than
        // 1.9 GB, yet enough for the remaining 400 MB.
        QTest::newRow("the rest fits") << size << qint64(1'500'000'000) << std::optional<qint64>(800'000'000) << QString()
            << ask + "The rest of the download is 400.0 MB of 1.9 GB and goes to " + folder + " (800.0 MB free).";
        // Nothing is on disk here, so 1.9 GB is needed and 800 MB is free. The amount to free up
        // is the difference, 1.1 GB.
        QTest::newRow("not enough space") << size << qint64(0) << std::optional<qint64>(800'000'000) << "Not Enough Disk Space"
            << "Qwen3.5 2B 6bit (text + image) needs 1.9 GB of free space in " + folder
                   + ", but only 800.0 MB is free there. Free up at least 1.1 GB and try again.";
    }
    void theDownloadQuestionNamesSizeAndFolder()
    {
        QFETCH(std::optional<qint64>, modelSize);
        QFETCH(qint64, onDisk);
        QFETCH(std::optional<qint64>, free);
        QFETCH(QString, title);
        QFETCH(QString, message);
        RequestFixture f;
        AppSettingsStore::shared().setAiProviderRaw("local");
        // Sizes are looked up by model id, so the test asks for the current local id instead of
        // spelling one out. Both maps below must use this same key.
        const QString model = AppSettings::currentLocalTextModelId();
        // An unknown size is expressed by leaving the model out of the map; inserting 0 would
        // describe a known size of zero.
        if (modelSize)
            f.services->remoteSizes.insert(model, *modelSize);
        f.services->bytesOnDisk.insert(model, onDisk);
        f.services->storage.freeBytes = free;
        ContentViewModel& viewModel = f.grabAndType("text", "fix");

        viewModel.requests().submitPrompt();

        // An empty title marks the rows that end in the question. They return here, because the
        // checks below hold only for a refusal.
        if (title.isEmpty()) {
            QVERIFY(viewModel.requests().showLocalModelDownloadPrompt());
            QCOMPARE(viewModel.requests().localModelDownloadPromptMessage(), message);
            QVERIFY(!viewModel.requests().errorMessage());
            return;
        }
        QVERIFY(!viewModel.requests().showLocalModelDownloadPrompt());
        QCOMPARE(viewModel.requests().errorTitle(), title);
        QCOMPARE(viewModel.requests().errorMessage(), std::optional(message));
        // A refusal ends the submission completely: no retry is offered, nothing stays parked and
        // no call is made. The prompt goes back into the field so the user can submit again after
        // making room.
        QVERIFY(!viewModel.requests().canRetryAfterError());
        QVERIFY(!viewModel.requests().pendingSubmission());
        QVERIFY(f.services->calls.empty());
        QCOMPARE(viewModel.inputText(), QStringLiteral("fix"));
    }

    // A hub that keeps silent holds the question back only a moment; its late answer changes nothing.
    void theQuestionWaitsForTheSizeOnlyAMoment()
    {
        RequestFixture f;
        AppSettingsStore::shared().setAiProviderRaw("local");
        // Holds back the answer to the size request until releaseRemoteSizes() is called, although
        // the size itself is registered on the next line.
        f.services->holdRemoteSizes = true;
        f.services->remoteSizes.insert(AppSettings::currentLocalTextModelId(), 1'900'000'000);
        ContentViewModel& viewModel = f.grabAndType("text", "fix");
        viewModel.requests().submitPrompt();
        // Checks both sides of the deadline: one millisecond before it there is no question yet,
        // and on the deadline the question appears without a size.
        f.scheduler().advance(RequestRunner::downloadSizeWait - 1ms);
        QVERIFY(!viewModel.requests().showLocalModelDownloadPrompt());
        f.scheduler().advance(1ms);
        QVERIFY(viewModel.requests().showLocalModelDownloadPrompt());
        const QString withoutSize = viewModel.requests().localModelDownloadPromptMessage();
        QVERIFY(withoutSize.contains(QStringLiteral("The download goes to")));

        // The size is now known, but the question is already on screen. Its text must stay as it
        // was, so that the user confirms what they have read.
        f.services->releaseRemoteSizes();
        deliver();
        QCOMPARE(viewModel.requests().localModelDownloadPromptMessage(), withoutSize);
    }

    // Two questions follow one another for the same parked request: first the image model warning,
    // then the download. They are never open together, and the call goes out only after the second
    // confirmation.
    void anImageAsksForTheImageModelThenItsDownload()
    {
        RequestFixture f;
        AppSettingsStore::shared().setAiProviderRaw("local");
        // The clipboard image refers to a file on disk, and QTemporaryDir deletes its folder when
        // it goes out of scope. It therefore has to live as long as the test still uses the image.
        QTemporaryDir folder;
        const QString path = folder.filePath("picture.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        const ClipboardItem image(ClipboardImage::create(QUrl::fromLocalFile(path), "hash", {}, {}, std::nullopt));
        ContentViewModel& model = f.grabAndType("text", "describe");
        model.setMultiSelectionPreviewItems({ image });

        model.requests().submitPrompt();
        QVERIFY(model.requests().showLocalImageModelWarning());
        QVERIFY(!model.requests().showLocalModelDownloadPrompt());
        model.requests().confirmLocalImageModelWarning(false);

        QVERIFY(!model.requests().showLocalImageModelWarning());
        QVERIFY(model.requests().showLocalModelDownloadPrompt());
        QCOMPARE(model.requests().localModelDownloadPromptModelName(), "Qwen3.5 2B 6bit (text + image)");
        QVERIFY(f.services->calls.empty());
        model.requests().confirmLocalModelDownload();
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        // The grabbed text comes before the image in the context. Equality with the full list also
        // shows that the image survived both parkings.
        QCOMPARE(f.services->calls[0].contextItems, std::optional(ClipboardItems { ClipboardItem("text"), image }));
        // Confirming with false lets this request through but leaves the warning enabled for later
        // ones.
        QVERIFY(!AppSettingsStore::shared().localImageModelWarningDisabled());
    }

    // "Don't show again" stores the choice before the parked request goes on.
    void dontShowAgainStoresBeforeResuming()
    {
        RequestFixture f;
        AppSettingsStore::shared().setAiProviderRaw("local");
        QTemporaryDir folder;
        const QString path = folder.filePath("picture.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        const ClipboardItem image(ClipboardImage::create(QUrl::fromLocalFile(path), "hash", {}, {}, std::nullopt));
        ContentViewModel& model = f.grabAndType("text", "describe");
        model.setMultiSelectionPreviewItems({ image });
        model.requests().submitPrompt();
        QVERIFY(model.requests().showLocalImageModelWarning());
        // Starts empty so that three outcomes can be told apart: the signal never came, it came
        // before the choice was stored (false), or after (true).
        std::optional<bool> storedWhenResumed;
        // The download question opens as the parked request goes on, so its change signal marks
        // that moment. Reading the store inside the handler catches the order, which a check after
        // confirmLocalImageModelWarning() returns could not.
        connect(&model.requests(), &RequestRunner::showLocalModelDownloadPromptChanged, this,
                [&] { storedWhenResumed = AppSettingsStore::shared().localImageModelWarningDisabled(); });
        model.requests().confirmLocalImageModelWarning(true);
        QVERIFY(!model.requests().showLocalImageModelWarning());
        QCOMPARE(storedWhenResumed, std::optional<bool>(true));
    }

    // Text and cut-off are handled independently. A cut-off answer with text is kept and also
    // reported, while a cut-off answer without text adds no version. An empty answer that ended
    // normally counts as a version, so the expected list holds one empty string and is not itself
    // empty.
    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<bool>("message");
        QTest::newRow("answer") << "fixed" << false << QStringList { "fixed" } << false;
        QTest::newRow("cut off with text") << "fix" << true << QStringList { "fix" } << true;
        QTest::newRow("cut off, empty") << "" << true << QStringList {} << true;
        QTest::newRow("empty") << "" << false << QStringList { "" } << false;
    }
    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cutOff);
        QFETCH(QStringList, versions);
        QFETCH(bool, message);
        RequestFixture f;
        f.services->immediateAnswer = TransformResult { answer, cutOff };
        ContentViewModel& model = f.grabAndType("text", "fix");

        model.requests().submitPrompt();
        deliver();

        QCOMPARE(model.requests().updatedTextHistory(), versions);
        QCOMPARE(model.requests().errorMessage().has_value(), message);
        if (message)
            QVERIFY(model.requests().errorMessage()->startsWith("The response was cut off because the model reached its output limit"));
        QVERIFY(!model.requests().isProcessing());
        QVERIFY(model.inputText().isEmpty());
        // The grabbed text travels as a context item, not as target text, so the target stays
        // empty.
        QCOMPARE(f.services->calls[0].targetText, "");
        QCOMPARE(f.services->calls[0].contextItems, std::optional(ClipboardItems { ClipboardItem("text") }));
    }

    // Versions are capped at 20 and the oldest is dropped: after v1 to v21 the list runs from v2
    // to v21. The cached copy for the selection must obey the same cap.
    void twentyOneAnswersKeepTwenty()
    {
        RequestFixture f;
        f.addTexts({ "entry" });
        ContentViewModel& model = f.makeViewModel();
        f.hasModel = true;
        // A history entry is selected here, rather than text grabbed, because the version cache is
        // looked up below by the selected items.
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(50ms);
        for (int i = 1; i <= 21; ++i) {
            f.services->immediateAnswer = TransformResult { QStringLiteral("v%1").arg(i), false };
            model.setInputText("fix");
            model.requests().submitPrompt();
            deliver();
        }

        QCOMPARE(model.requests().updatedTextHistory().size(), 20);
        QCOMPARE(model.requests().updatedTextHistory().first(), "v2");
        QCOMPARE(model.requests().updatedTextVersionLabel(), "20 of 20");
        QCOMPARE(model.requests().updatedTextCache().value(ClipboardSelectionKey { { ClipboardItem("entry") } }).history.size(), 20);
    }

    // A missing key leads to the settings without an error message, while a server error shows a
    // message and leaves the settings closed. A failed submission puts its prompt back; a failed
    // regeneration must not, because the field may hold newer text, here "typing".
    void failures_data()
    {
        QTest::addColumn<bool>("regenerate");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("promptAfter");
        QTest::newRow("key removed") << false << int(ProviderError::Kind::apiKeyNotSet) << "" << true << "fix";
        QTest::newRow("server error") << false << int(ProviderError::Kind::httpError) << "HTTP error: 500" << false << "fix";
        QTest::newRow("server error on regenerate") << true << int(ProviderError::Kind::httpError) << "HTTP error: 500"
                                                    << false << "typing";
    }
    void failures()
    {
        QFETCH(bool, regenerate);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, settings);
        QFETCH(QString, promptAfter);
        RequestFixture f;
        f.services->immediateAnswer = TransformResult { "first", false };
        ContentViewModel& model = f.grabAndType("text", "fix");
        // Regenerating needs an earlier answer, so this branch completes one successful request
        // before the error is scripted.
        if (regenerate) {
            model.requests().submitPrompt();
            deliver();
            model.setInputText("typing");
        }
        // Clears the preset answer so that the error is the only outcome scripted for the next
        // call.
        f.services->immediateAnswer.reset();
        f.services->immediateError = openAIError(ProviderError::Kind(kind), 500);

        regenerate ? model.requests().regenerate() : model.requests().submitPrompt();
        deliver();

        QCOMPARE(model.requests().errorMessage().value_or(QString()), message);
        QCOMPARE(model.showSettings(), settings);
        QCOMPARE(model.inputText(), promptAfter);
        QVERIFY(!model.requests().isProcessing());
        // Regeneration reuses the prompt that was sent, "fix", and appends a request for a
        // variation. The unsent "typing" must not get into the instruction.
        if (regenerate)
            QCOMPARE(f.services->calls.back().instruction,
                     "fix\n\nProvide a different variation or alternative from your previous response.");
    }

    // The context is emptied between the answer and the regeneration. The second call still goes
    // out, with an empty target and no context items.
    void regenerateAfterTheContextWasClearedSendsTheLastTarget()
    {
        RequestFixture f;
        f.services->immediateAnswer = TransformResult { "answer", false };
        ContentViewModel& model = f.grabAndType("text", "fix");
        model.requests().submitPrompt();
        deliver();
        model.applyGrabbedText({}, std::nullopt);

        model.requests().regenerate();

        QCOMPARE(f.services->calls.size(), std::size_t(2));
        QCOMPARE(f.services->calls[1].targetText, "");
        QCOMPARE(f.services->calls[1].contextItems, std::nullopt);
        // The 3 is the length of "fix"; the 75 is the appended text, two line breaks and a
        // sentence of 73 characters.
        QCOMPARE(f.services->calls[1].instruction.size(), 3 + 75);
    }

    // An entry holding only whitespace is a draft to be filled, so it is not sent as context. The
    // answer replaces its text in place: no extra entry and no version list appear, and the
    // selection stays on index 1.
    void aResultForABlankEntryBecomesItsText()
    {
        RequestFixture f;
        f.services->immediateAnswer = TransformResult { "written", false };
        f.addTexts({ "other", " " });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        model.setInputText("write something");

        model.requests().submitPrompt();
        deliver();
        f.settle();

        QCOMPARE(f.services->calls[0].contextItems, std::nullopt);
        QCOMPARE(f.historyTexts(), QStringList({ "other", "written" }));
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1 }));
    }

    // Stopping cancels the call's own token and restores the prompt without an error. The stopped
    // call can still answer afterwards, so the answer has to be matched to its request: the late
    // one for call 0 must neither end nor fill call 1, which is running by then.
    void aStoppedRequestsLateAnswerChangesNothing()
    {
        RequestFixture f;
        ContentViewModel& model = f.grabAndType("text", "first");
        model.requests().submitPrompt();
        QVERIFY(model.requests().isProcessing());

        model.requests().stopProcessing();
        QVERIFY(f.services->calls.at(0).cancel->isCancelled());
        QVERIFY(!model.requests().isProcessing());
        QCOMPARE(model.inputText(), "first");
        QVERIFY(!model.requests().errorMessage());
        model.setInputText("second");
        model.requests().submitPrompt();
        f.services->answer(0, { "late answer", false });
        deliver();
        QVERIFY(model.requests().isProcessing());
        // Checked separately from isProcessing(), since the late answer could leave the state
        // alone and still cancel the newer call.
        QVERIFY(!f.services->calls.at(1).cancel->isCancelled());
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
        f.services->answer(1, { "second answer", false });
        deliver();

        QVERIFY(!model.requests().isProcessing());
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "second answer" }));
        QVERIFY(model.inputText().isEmpty());
    }

    // The failure path needs the same matching as the answer path. If the late error were
    // accepted, it would end the second request, put a prompt back into the field and show a
    // message.
    void aStoppedRequestsLateFailureChangesNothing()
    {
        RequestFixture f;
        ContentViewModel& model = f.grabAndType("text", "first");
        model.requests().submitPrompt();
        model.requests().stopProcessing();
        model.setInputText("second");
        model.requests().submitPrompt();

        f.services->fail(0, std::make_exception_ptr(NetworkError(QNetworkReply::OperationCanceledError)));
        deliver();

        QVERIFY(model.requests().isProcessing());
        QVERIFY(model.inputText().isEmpty());
        QVERIFY(!model.requests().errorMessage());
    }

    // Discarding the draft also stops the request that was to fill it. Unlike stopProcessing(), it
    // leaves the field empty, because the prompt belonged to the entry that is gone.
    void discardingTheBlankEntryStopsItsRequestWithoutRestoringThePrompt()
    {
        RequestFixture f;
        f.addTexts({ "one" });
        ContentViewModel& model = f.makeViewModel();
        model.addManualClipboardItem();
        f.scheduler().advance(50ms);
        model.setInputText("write a poem");
        model.requests().submitPrompt();
        QVERIFY(model.requests().isProcessing());

        QVERIFY(model.discardEmptyClipboardDraft());

        QVERIFY(!model.requests().isProcessing());
        QVERIFY(model.inputText().isEmpty());
        QCOMPARE(f.historyTexts(), QStringList({ "one" }));
        // The entry the answer was meant for no longer exists. The late text must not bring it
        // back, nor land in "one" or in the version list.
        f.services->answer(0, { "late poem", false });
        deliver();
        QCOMPARE(f.historyTexts(), QStringList({ "one" }));
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; QImage works without a GUI
// application. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_PromptRequest)
#include "tst_PromptRequest.moc"
