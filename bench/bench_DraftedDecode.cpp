// Drafted decoding of the on-device text model at the built-in model's real dimensions, on a
// random model generated for the run (about 2.2 GB in a temporary folder). Run by hand:
// `build-bench/bench/bench_DraftedDecode [folder]`; a folder given is kept and reused.
//
// Random weights copy nothing from a prompt, so the drafts are forced: an oracle that proposes
// the plain run's own continuation (every draft accepted: the most drafting can gain), and one
// whose drafts are always refused (what drafting costs where the reply copies nothing), with and
// without the back-off. Plain and drafted runs alternate so that they see the same load; the
// figures are medians, with the load average. Every drafted run must give the plain run's tokens.
// Then the cost of one decode step of k + 1 tokens (a draft of k checked) against a one-token step.
// BENCH_ROUNDS sets the rounds (default 3); bench/run-model-figures runs it in turns with the
// other model benchmarks.
#include "ModelBench.h"

#include "Runtime/DraftedDecoder.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/TextModel.h"
#include "Runtime/TokenSampler.h"

#include <mlx/mlx.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace mx = mlx::core;

namespace {

constexpr int promptLength = 64;
constexpr int replyLength = 128;
constexpr int draftLength = 8;

struct Run {
    std::vector<int> tokens;
    double tokensPerSecond = 0;
    // Per second of the process's CPU time (all threads): what the work costs, waits for a
    // core on the loaded machine left out.
    double tokensPerCpuSecond = 0;
    DraftedDecoder::Counts counts;
};

std::vector<int> prompt()
{
    std::vector<int> tokens;
    for (int i = 0; i < promptLength; ++i)
        tokens.push_back(1000 + (i * 7919) % 50000);
    return tokens;
}

// Greedy decoding after the prompt; the time is the decode's alone.
Run decode(const MlxLanguageModel& model, const DraftedDecoder::Drafter& drafter, bool backOff)
{
    GenerateParameters parameters;
    parameters.temperature = 0;
    TokenSampler sampler(parameters);
    const std::vector<int> tokens = prompt();
    TextModelCache cache = model.model().makeCache();
    const mx::array logits = model.prefill(tokens, cache, 512);
    mx::eval(logits);
    DraftedDecoder decoder(model.model(), drafter, { draftLength, backOff });
    Run run;
    QElapsedTimer timer;
    timer.start();
    const double cpu = ModelBench::cpuSeconds();
    decoder.generate(cache, logits, sampler, tokens, replyLength, {}, [&](int token) {
        run.tokens.push_back(token);
        return true;
    });
    run.tokensPerSecond = double(run.tokens.size()) / (double(timer.nsecsElapsed()) / 1e9);
    run.tokensPerCpuSecond = double(run.tokens.size()) / (ModelBench::cpuSeconds() - cpu);
    run.counts = decoder.counts();
    return run;
}

// Drafts from the reference reply: its own continuation, or that with every token changed.
DraftedDecoder::Drafter fromReference(const std::vector<int>& reply, int change)
{
    return [reply, change](const std::vector<int>& tokens, int count) {
        std::vector<int> draft;
        for (size_t at = tokens.size() - promptLength; at < reply.size() && int(draft.size()) < count; ++at)
            draft.push_back((reply[at] + change) % 50000);
        return draft;
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Seconds {
    double wall;
    double cpu;
};

// One decode step of `count` tokens after the prompt, the cache taken back after.
Seconds stepSeconds(const MlxLanguageModel& model, TextModelCache& cache, int count)
{
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back(2000 + 31 * i);
    QElapsedTimer timer;
    timer.start();
    const double cpu = ModelBench::cpuSeconds();
    const mx::array logits = model.model().decode(tokens, cache);
    const Seconds seconds { double(timer.nsecsElapsed()) / 1e9, ModelBench::cpuSeconds() - cpu };
    model.model().dropLast(cache, count - 1);
    mx::eval(logits);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (!ModelBench::ensureBuiltInShapeModel(folder))
        return 1;
    mx::set_default_device(mx::Device::cpu);
    MlxLanguageModel model(folder, { QStringLiteral("bench/model"), QStringLiteral("main"), {} }, false);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::printf("%d rounds of a %d-token prompt and %d greedy tokens, drafts of %d; load average before: %.1f\n", rounds, promptLength,
        replyLength, draftLength, ModelBench::loadAverage());
    std::fflush(stdout);

    const Run reference = decode(model, {}, true);
    const DraftedDecoder::Drafter oracle = fromReference(reference.tokens, 0);
    const DraftedDecoder::Drafter refused = fromReference(reference.tokens, 1);
    struct Kind {
        const char* name;
        DraftedDecoder::Drafter drafter;
        bool backOff;
        std::vector<double> speeds;
        std::vector<double> cpuSpeeds;
        DraftedDecoder::Counts counts;
    };
    std::vector<Kind> kinds { { "plain", {}, true, {}, {}, {} }, { "oracle drafts", oracle, true, {}, {}, {} },
        { "refused drafts, back-off", refused, true, {}, {}, {} }, { "refused drafts, forced", refused, false, {}, {}, {} } };
    bool same = true;
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        for (Kind& kind : kinds) {
            const Run run = decode(model, kind.drafter, kind.backOff);
            same = same && run.tokens == reference.tokens;
            kind.speeds.push_back(run.tokensPerSecond);
            kind.cpuSpeeds.push_back(run.tokensPerCpuSecond);
            kind.counts = run.counts;
            loads.push_back(ModelBench::loadAverage());
            std::printf("  round %d %-26s %6.2f tokens/s, %5.2f per CPU second (load %.1f)\n", round + 1, kind.name, run.tokensPerSecond,
                run.tokensPerCpuSecond, loads.back());
            std::fflush(stdout);
        }
    }
    const double plain = median(kinds[0].speeds);
    const double plainCpu = median(kinds[0].cpuSpeeds);
    std::printf("\nmedians, load average %.1f (%.1f to %.1f):\n", median(loads), *std::min_element(loads.begin(), loads.end()),
        *std::max_element(loads.begin(), loads.end()));
    for (const Kind& kind : kinds) {
        std::printf("  %-26s %6.2f tokens/s, %.2fx plain; per CPU second %.2fx plain; %d steps, %d of %d drafted tokens accepted\n",
            kind.name, median(kind.speeds), median(kind.speeds) / plain, median(kind.cpuSpeeds) / plainCpu, kind.counts.steps,
            kind.counts.accepted, kind.counts.drafted);
    }
    std::printf("every drafted run gave the plain run's tokens: %s\n\n", same ? "yes" : "NO");

    TextModelCache cache = model.model().makeCache();
    mx::eval(model.prefill(prompt(), cache, 512));
    std::printf("one decode step of k + 1 tokens against one of a single token (medians of %d, alternating):\n", 4 * rounds);
    for (int k : { 1, 2, 4, 8, 16 }) {
        std::vector<double> single;
        std::vector<double> checked;
        std::vector<double> singleCpu;
        std::vector<double> checkedCpu;
        for (int i = 0; i < 4 * rounds; ++i) {
            const Seconds one = stepSeconds(model, cache, 1);
            const Seconds several = stepSeconds(model, cache, k + 1);
            single.push_back(one.wall);
            checked.push_back(several.wall);
            singleCpu.push_back(one.cpu);
            checkedCpu.push_back(several.cpu);
        }
        std::printf("  k = %2d: %6.1f ms against %6.1f ms, %.2fx; CPU time %.2fx (load %.1f)\n", k, 1e3 * median(checked),
            1e3 * median(single), median(checked) / median(single), median(checkedCpu) / median(singleCpu), ModelBench::loadAverage());
        std::fflush(stdout);
    }
    return same ? 0 : 1;
}
