#include "DecodeArithmeticScope.h"
#include "GeneratedModel.h"

#include "Runtime/DraftedDecoder.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/PromptLookup.h"
#include "Runtime/TextModel.h"
#include "Runtime/TokenSampler.h"

#include <mlx/mlx.h>

#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace mx = mlx::core;

namespace {

std::vector<int> someTokens(int count, int offset = 0)
{
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back((i * 37 + offset * 11 + 5) % 600);
    return tokens;
}

bool sameArrays(const std::optional<mx::array>& a, const std::optional<mx::array>& b)
{
    if (!a || !b)
        return !a && !b;
    return mx::array_equal(*a, *b).item<bool>();
}

// The first `length` positions of a [heads, room, dim] cache array.
mx::array held(const mx::array& a, int length)
{
    return mx::slice(a, { 0, 0, 0 }, { a.shape(0), length, a.shape(2) });
}

// Where a test's drafts come from: the plain reply's own continuation, all of it, none of it or
// its first two tokens; or the prompt's text.
enum class Drafts { right, wrong, partlyRight, fromPrompt };

} // namespace

class tst_DraftedDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QTemporaryDir m_wideFolder;
    std::unique_ptr<MlxLanguageModel> m_model;
    // Two DeltaNet value heads per key head.
    std::unique_ptr<MlxLanguageModel> m_wideModel;

    static std::unique_ptr<MlxLanguageModel> load(const QString& directory)
    {
        return std::make_unique<MlxLanguageModel>(directory, ModelConfiguration { QStringLiteral("org/tiny"), QStringLiteral("main"), {} }, false);
    }

    const TextModel& model(bool wide) const { return (wide ? m_wideModel : m_model)->model(); }

    // The reply after `prompt`, drafted by `drafter`.
    std::vector<int> reply(const GenerateParameters& parameters, const std::vector<int>& prompt, int length,
        const DraftedDecoder::Drafter& drafter, DraftedDecoder::Counts* counts = nullptr) const
    {
        TextModelCache cache = m_model->model().makeCache();
        const mx::array logits = m_model->prefill(prompt, cache, 512);
        TokenSampler sampler(parameters);
        for (int token : prompt)
            sampler.remember(token);
        DraftedDecoder decoder(m_model->model(), drafter, { 4, true });
        std::vector<int> tokens;
        decoder.generate(cache, logits, sampler, prompt, length, { 599 }, [&](int token) {
            tokens.push_back(token);
            return true;
        });
        if (counts)
            *counts = decoder.counts();
        return tokens;
    }

private Q_SLOTS:
    void initTestCase()
    {
        GeneratedModel().write(m_folder.path());
        GeneratedModel wide;
        wide.linearValueHeads = 4;
        wide.write(m_wideFolder.path());
        m_model = load(m_folder.path());
        m_wideModel = load(m_wideFolder.path());
    }

    // A decode step of several tokens gives each token's logits bit for bit as a step of that
    // token alone: past the few-row kernels' blocks too, in each decode arithmetic (int8 tiles:
    // nine and more tokens on the matrix tiles).
    void severalTokensGiveEachTokensOwnLogits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("arithmetic");
        for (const auto& [name, arithmetic] : { std::pair { "int8 tiles", DecodeArithmetic::int8Tiles }, std::pair { "int8", DecodeArithmetic::int8 },
                 std::pair { "int16", DecodeArithmetic::int16 }, std::pair { "float32", DecodeArithmetic::float32 } }) {
            QTest::addRow("%s, two tokens", name) << 2 << false << int(arithmetic);
            QTest::addRow("%s, nine tokens", name) << 9 << false << int(arithmetic);
            QTest::addRow("%s, nine tokens, two value heads per key head", name) << 9 << true << int(arithmetic);
            QTest::addRow("%s, seventeen tokens", name) << 17 << false << int(arithmetic);
        }
    }
    void severalTokensGiveEachTokensOwnLogits()
    {
        QFETCH(int, count);
        QFETCH(bool, wide);
        QFETCH(int, arithmetic);
        const DecodeArithmeticScope scope { DecodeArithmetic(arithmetic) };
        if (decodeArithmetic() != DecodeArithmetic(arithmetic))
            QSKIP("the processor lacks this arithmetic's instructions");
        const TextModel& text = model(wide);
        TextModelCache together = text.makeCache();
        TextModelCache alone = text.makeCache();
        text.forward(someTokens(5, 1), together);
        text.forward(someTokens(5, 1), alone);
        const std::vector<int> tokens = someTokens(count, 2);
        const mx::array rows = text.decode(tokens, together);
        QCOMPARE(rows.shape(), (mx::Shape { count, text.config().vocabularySize }));
        for (int i = 0; i < count; ++i) {
            const mx::array row = mx::reshape(mx::slice(rows, { i, 0 }, { i + 1, rows.shape(1) }), { rows.shape(1) });
            QVERIFY2(mx::array_equal(row, text.forward({ tokens[size_t(i)] }, alone)).item<bool>(), qPrintable(QStringLiteral("token %1").arg(i)));
        }
        QCOMPARE(together.offset, alone.offset);
    }

    // Taking a step's last tokens back leaves the cache a run of only the kept tokens leaves:
    // keys and values, convolution windows, recurrent states, position; and the next token
    // sees the same past.
    void takingTokensBackLeavesTheCacheOfTheKeptOnes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("wide");
        QTest::newRow("only the first kept") << 9 << 1 << false;
        QTest::newRow("some kept") << 9 << 4 << false;
        QTest::newRow("some kept, two value heads per key head") << 6 << 3 << true;
        QTest::newRow("all but one kept") << 5 << 4 << false;
        QTest::newRow("all kept") << 5 << 5 << false;
    }
    void takingTokensBackLeavesTheCacheOfTheKeptOnes()
    {
        QFETCH(int, count);
        QFETCH(int, kept);
        QFETCH(bool, wide);
        const TextModel& text = model(wide);
        TextModelCache drafted = text.makeCache();
        TextModelCache fresh = text.makeCache();
        text.forward(someTokens(6, 3), drafted);
        text.forward(someTokens(6, 3), fresh);
        // A step of one token first: the state is then the decode step's own.
        text.forward({ 7 }, drafted);
        text.forward({ 7 }, fresh);
        const std::vector<int> tokens = someTokens(count, 4);
        text.decode(tokens, drafted);
        text.dropLast(drafted, count - kept);
        for (int i = 0; i < kept; ++i)
            text.forward({ tokens[size_t(i)] }, fresh);
        QCOMPARE(drafted.offset, fresh.offset);
        for (size_t i = 0; i < fresh.layers.size(); ++i) {
            const TextModelCache::Layer& ours = drafted.layers[i];
            const TextModelCache::Layer& theirs = fresh.layers[i];
            QCOMPARE(ours.length, theirs.length);
            QVERIFY2(sameArrays(ours.conv, theirs.conv), qPrintable(QStringLiteral("window of layer %1").arg(i)));
            QVERIFY2(sameArrays(ours.state, theirs.state), qPrintable(QStringLiteral("state of layer %1").arg(i)));
            if (theirs.keys) {
                QVERIFY2(mx::array_equal(held(*ours.keys, ours.length), held(*theirs.keys, theirs.length)).item<bool>(),
                    qPrintable(QStringLiteral("keys of layer %1").arg(i)));
                QVERIFY2(mx::array_equal(held(*ours.values, ours.length), held(*theirs.values, theirs.length)).item<bool>(),
                    qPrintable(QStringLiteral("values of layer %1").arg(i)));
            }
        }
        QVERIFY(mx::array_equal(text.forward({ 11 }, drafted), text.forward({ 11 }, fresh)).item<bool>());
    }

    void onlyTheLastStepsLaterTokensCanBeTakenBack()
    {
        const TextModel& text = m_model->model();
        TextModelCache cache = text.makeCache();
        text.forward(someTokens(4), cache);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, text.dropLast(cache, 1));
        text.decode(someTokens(3), cache);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, text.dropLast(cache, 3));
        text.dropLast(cache, 2);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, text.dropLast(cache, 1));
        QCOMPARE(cache.offset, 5);
    }

    // Greedy replies are the plain ones whatever the drafts: right, wrong, right for a while,
    // and those from the prompt; with a repetition penalty, which reads the tokens before each
    // checked one, and with a limit that ends the reply within a draft.
    void greedyRepliesAreThePlainOnes_data()
    {
        QTest::addColumn<int>("drafts");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("penalty");
        QTest::newRow("right drafts") << int(Drafts::right) << 24 << false;
        QTest::newRow("wrong drafts") << int(Drafts::wrong) << 24 << false;
        QTest::newRow("partly right drafts") << int(Drafts::partlyRight) << 24 << false;
        QTest::newRow("drafts from the prompt") << int(Drafts::fromPrompt) << 24 << false;
        QTest::newRow("partly right drafts, repetition penalty") << int(Drafts::partlyRight) << 24 << true;
        QTest::newRow("right drafts, a limit within a draft") << int(Drafts::right) << 7 << false;
    }
    void greedyRepliesAreThePlainOnes()
    {
        QFETCH(int, drafts);
        QFETCH(int, length);
        QFETCH(bool, penalty);
        GenerateParameters parameters;
        parameters.temperature = 0;
        if (penalty)
            parameters.repetitionPenalty = 1.5f;
        // A prompt that repeats itself, so that its own text proposes drafts.
        std::vector<int> prompt = someTokens(12, 5);
        prompt.insert(prompt.end(), prompt.begin(), prompt.begin() + 8);
        const std::vector<int> plain = reply(parameters, prompt, length, {});
        const auto fromPlain = [&](int wrongFrom) {
            return [&plain, &prompt, wrongFrom](const std::vector<int>& tokens, int count) {
                std::vector<int> draft;
                for (size_t at = tokens.size() - prompt.size(); at < plain.size() && int(draft.size()) < count; ++at)
                    draft.push_back(int(draft.size()) >= wrongFrom ? (plain[at] + 1) % 599 : plain[at]);
                return draft;
            };
        };
        DraftedDecoder::Drafter drafter;
        switch (Drafts(drafts)) {
        case Drafts::right:
            drafter = fromPlain(1000);
            break;
        case Drafts::wrong:
            drafter = fromPlain(0);
            break;
        case Drafts::partlyRight:
            drafter = fromPlain(2);
            break;
        case Drafts::fromPrompt:
            drafter = &PromptLookup::draft;
            break;
        }
        DraftedDecoder::Counts counts;
        const std::vector<int> drafted = reply(parameters, prompt, length, drafter, &counts);
        QCOMPARE(drafted, plain);
        QVERIFY(counts.drafted > 0 || Drafts(drafts) == Drafts::fromPrompt);
        if (Drafts(drafts) == Drafts::right)
            QCOMPARE(counts.accepted, counts.drafted);
        if (Drafts(drafts) == Drafts::wrong)
            QCOMPARE(counts.accepted, 0);
    }

    // Sampled at the app's temperature, drafted replies come in the plain ones' shares: drafts
    // of the greedy reply, accepted or refused at random, against no drafts. A chi-square test
    // of homogeneity over many three-token replies, the seeds fixed.
    void sampledRepliesComeInThePlainShares()
    {
        GenerateParameters parameters;
        parameters.temperature = 0.2f;
        const std::vector<int> prompt = someTokens(6, 8);
        GenerateParameters greedy;
        greedy.temperature = 0;
        const std::vector<int> likeliest = reply(greedy, prompt, 4, {});
        // The greedy reply's tokens after the first, whatever the first was.
        const DraftedDecoder::Drafter drafter = [&](const std::vector<int>& tokens, int count) {
            const size_t at = tokens.size() - prompt.size();
            return std::vector<int>(likeliest.begin() + std::ptrdiff_t(at), likeliest.begin() + std::ptrdiff_t(std::min(likeliest.size(), at + size_t(count))));
        };
        TextModelCache prefilled = m_model->model().makeCache();
        const mx::array logits = m_model->prefill(prompt, prefilled, 512);
        constexpr int draws = 1500;
        std::map<std::vector<int>, std::array<int, 2>> counts;
        int accepted = 0;
        int drafted = 0;
        for (int kind = 0; kind < 2; ++kind) {
            for (int draw = 0; draw < draws; ++draw) {
                parameters.seed = uint64_t(draw + kind * draws);
                TokenSampler sampler(parameters);
                TextModelCache cache = prefilled;
                DraftedDecoder decoder(m_model->model(), kind == 0 ? DraftedDecoder::Drafter {} : drafter, { 4, false });
                std::vector<int> tokens;
                decoder.generate(cache, logits, sampler, prompt, 3, {}, [&](int token) {
                    tokens.push_back(token);
                    return true;
                });
                ++counts[tokens][size_t(kind)];
                accepted += decoder.counts().accepted;
                drafted += decoder.counts().drafted;
            }
        }
        // Replies seen fewer than 10 times in all are pooled.
        std::vector<std::array<int, 2>> bins(1);
        for (const auto& [tokens, count] : counts) {
            if (count[0] + count[1] >= 10)
                bins.push_back(count);
            else
                bins[0] = { bins[0][0] + count[0], bins[0][1] + count[1] };
        }
        double chiSquare = 0;
        for (const std::array<int, 2>& bin : bins) {
            const double expected = (bin[0] + bin[1]) / 2.0;
            if (expected > 0)
                chiSquare += ((bin[0] - expected) * (bin[0] - expected) + (bin[1] - expected) * (bin[1] - expected)) / expected;
        }
        // The 0.1 % point of chi-square (Wilson and Hilferty's approximation).
        const double freedom = double(bins.size() - 1);
        const double limit = freedom * std::pow(1 - 2 / (9 * freedom) + 3.09 * std::sqrt(2 / (9 * freedom)), 3);
        QVERIFY2(bins.size() >= 3 && chiSquare < limit, qPrintable(QStringLiteral("chi-square %1 over %2 bins, limit %3").arg(chiSquare).arg(bins.size()).arg(limit)));
        // Drafts both accepted and refused, or the test would tell nothing.
        QVERIFY2(accepted > drafted / 10 && accepted < drafted * 9 / 10, qPrintable(QStringLiteral("%1 of %2 drafted tokens accepted").arg(accepted).arg(drafted)));
    }

    // The prompt's text proposes what followed the longest run of the last tokens found before.
    void promptLookupProposesWhatFollowedTheLastTokens_data()
    {
        QTest::addColumn<std::vector<int>>("tokens");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::newRow("the continuation of a pair") << std::vector<int> { 1, 2, 3, 4, 5, 9, 1, 2 } << 3 << std::vector<int> { 3, 4, 5 };
        QTest::newRow("the longer run wins") << std::vector<int> { 7, 8, 1, 6, 2, 9, 8, 1, 4, 3, 7, 8, 1 } << 2 << std::vector<int> { 6, 2 };
        QTest::newRow("the latest of equal runs") << std::vector<int> { 1, 2, 3, 1, 2, 4, 1, 2 } << 1 << std::vector<int> { 4 };
        QTest::newRow("cut at the end of the text") << std::vector<int> { 5, 1, 2, 6, 1, 2 } << 4 << std::vector<int> { 6, 1, 2 };
        QTest::newRow("a single token in common") << std::vector<int> { 1, 2, 3, 4, 2 } << 3 << std::vector<int> {};
        QTest::newRow("no room") << std::vector<int> { 1, 2, 3, 1, 2 } << 0 << std::vector<int> {};
    }
    void promptLookupProposesWhatFollowedTheLastTokens()
    {
        QFETCH(std::vector<int>, tokens);
        QFETCH(int, count);
        QFETCH(std::vector<int>, expected);
        QCOMPARE(PromptLookup::draft(tokens, count), expected);
    }
};

QTEST_GUILESS_MAIN(tst_DraftedDecoder)
#include "tst_DraftedDecoder.moc"
