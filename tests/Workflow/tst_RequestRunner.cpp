#include "WorkflowFixture.h"

#include "ScriptedProvider.h"
#include "AI/ProviderError.h"
#include "Workflow/RequestRunner.h"

#include <QTest>

namespace {

// The prompt field and the loaded selection as plain values, and what the runner did to them.
struct FakeHost : RequestRunner::Host {
    RequestRunner::Inputs requestInputs() const override { return inputs; }
    void promptSent(const QString& prompt) override
    {
        sent << prompt;
        inputs.prompt.clear();
    }
    void restorePrompt(const QString& prompt) override { inputs.prompt = prompt; }
    void writeResult(const QString& result, int index) override { written.emplace_back(index, result); }
    void openSettings() override { ++settingsOpened; }
    std::optional<ClipboardSelectionKey> loadedSelection() const override { return loaded; }
    const HistoryItems& history() const override { return items; }

    RequestRunner::Inputs inputs;
    std::optional<ClipboardSelectionKey> loaded;
    HistoryItems items;
    QStringList sent;
    std::vector<std::pair<int, QString>> written;
    int settingsOpened = 0;
};

// A runner on scripted provider services: each rewrite is held until the test ends it. The host
// has a grabbed text loaded and "fix" typed.
struct RunnerFixture : WorkflowFixture {
    RunnerFixture()
    {
        AppSettings::sanitizeStoredSettings();
        host.inputs.grabbedText = QStringLiteral("teh text");
        host.inputs.originalText = host.inputs.grabbedText;
        host.inputs.prompt = QStringLiteral("fix");
    }

    ScriptedProvider provider;
    InMemoryProviderServices* services = provider.services;
    FakeHost host;
    RequestRunner runner { host };
};

enum class Ending { answer, cutOff, providerFailure, missingKey, stop };

} // namespace

Q_DECLARE_METATYPE(Ending)

// The request runner on a host of its own, without the view model.
class tst_RequestRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // How a submission ends decides the versions, the message, the settings and whether the
    // prompt comes back to the field: an answer keeps it sent, a failure or a stop gives it back.
    void eachEndingOfASubmission_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<bool>("showsError");
        QTest::addColumn<int>("settingsOpened");
        QTest::addColumn<QString>("promptAfter");
        QTest::newRow("answer") << Ending::answer << QStringList { "the text" } << false << 0 << "";
        QTest::newRow("cut off") << Ending::cutOff << QStringList { "the te" } << true << 0 << "";
        QTest::newRow("provider failure") << Ending::providerFailure << QStringList() << true << 0 << "fix";
        QTest::newRow("missing key") << Ending::missingKey << QStringList() << false << 1 << "fix";
        QTest::newRow("stop") << Ending::stop << QStringList() << false << 0 << "fix";
    }
    void eachEndingOfASubmission()
    {
        QFETCH(Ending, ending);
        QFETCH(QStringList, versions);
        QFETCH(bool, showsError);
        QFETCH(int, settingsOpened);
        QFETCH(QString, promptAfter);
        RunnerFixture f;

        f.runner.submitPrompt();
        QVERIFY(f.runner.isProcessing());
        QCOMPARE(f.host.sent, QStringList { "fix" });
        QCOMPARE(f.host.inputs.prompt, QString());
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        QCOMPARE(f.services->calls.front().instruction, QString("fix"));
        QCOMPARE(f.services->calls.front().contextItems->size(), std::size_t(1));
        switch (ending) {
        case Ending::answer:
            f.services->answer(0, { "the text", false });
            break;
        case Ending::cutOff:
            f.services->answer(0, { "the te", true });
            break;
        case Ending::providerFailure:
            f.services->fail(0, std::make_exception_ptr(OpenAIError(ProviderError::Kind::httpError, 500)));
            break;
        case Ending::missingKey:
            f.services->fail(0, std::make_exception_ptr(OpenAIError(ProviderError::Kind::apiKeyNotSet)));
            break;
        case Ending::stop:
            f.runner.stopProcessing();
            QVERIFY(f.services->calls.front().cancel->isCancelled());
            // The answer of the stopped request comes too late to count.
            f.services->answer(0, { "late", false });
            break;
        }
        deliver();

        QVERIFY(!f.runner.isProcessing());
        QCOMPARE(f.runner.updatedTextHistory(), versions);
        QCOMPARE(f.runner.updatedContent(), versions.value(0));
        QCOMPARE(f.runner.updatedTextVersionLabel(), versions.isEmpty() ? QString() : QString("1 of 1"));
        QCOMPARE(f.runner.errorMessage().has_value(), showsError);
        QCOMPARE(f.host.settingsOpened, settingsOpened);
        QCOMPARE(f.host.inputs.prompt, promptAfter);
    }

    // Regenerate sends the last prompt again asking for a variation, adds a version and never
    // touches the field; the versions are then walked back and forth.
    void regenerateAddsAVersionAndTheVersionsAreWalked()
    {
        RunnerFixture f;
        f.services->immediateAnswer = TransformResult { "first", false };
        f.runner.submitPrompt();
        deliver();
        f.host.inputs.prompt = QStringLiteral("typing");
        f.services->immediateAnswer = TransformResult { "second", false };

        f.runner.regenerate();
        deliver();

        QCOMPARE(f.services->calls.back().instruction,
                 "fix\n\nProvide a different variation or alternative from your previous response.");
        QCOMPARE(f.services->calls.back().targetText, QString());
        QCOMPARE(f.host.sent, QStringList { "fix" });
        QCOMPARE(f.host.inputs.prompt, QString("typing"));
        QCOMPARE(f.runner.updatedTextHistory(), (QStringList { "first", "second" }));
        QCOMPARE(f.runner.updatedTextVersionLabel(), QString("2 of 2"));
        QVERIFY(!f.runner.canGoToNextVersion());
        f.runner.goToPreviousVersion();
        QCOMPARE(f.runner.updatedContent(), QString("first"));
        QCOMPARE(f.runner.updatedTextVersionLabel(), QString("1 of 2"));
        QVERIFY(!f.runner.canGoToPreviousVersion());
        f.runner.goToNextVersion();
        QCOMPARE(f.runner.updatedContent(), QString("second"));
    }

    // With nothing loaded, the answer for the one text entry selected replaces that entry's text
    // through the host instead of becoming a version.
    void anAnswerForTheSelectedEntryGoesToTheHost()
    {
        RunnerFixture f;
        f.host.inputs.grabbedText.clear();
        f.host.inputs.originalText.clear();
        f.host.inputs.singleSelectedTextIndex = 3;
        f.services->immediateAnswer = TransformResult { "entry fixed", false };

        f.runner.submitPrompt();
        deliver();

        QCOMPARE(f.services->calls.size(), std::size_t(1));
        QVERIFY(!f.services->calls.front().contextItems);
        QCOMPARE(f.host.written, (std::vector<std::pair<int, QString>> { { 3, "entry fixed" } }));
        QVERIFY(f.runner.updatedTextHistory().isEmpty());
        QVERIFY(!f.runner.isProcessing());
    }
};

QTEST_GUILESS_MAIN(tst_RequestRunner)
#include "tst_RequestRunner.moc"
