// Speed and memory of the on-device text model at the built-in model's real dimensions, on a
// random model generated for the run (about 2.2 GB in a temporary folder), next to mlx-lm's
// CPU decode on the same files. Run by hand: `build-bench/bench/bench_TextModel [folder]`; a
// folder given is kept and reused by later runs, so repeated measurements skip the generation.
// DEV_VENV names the development virtual environment with mlx-lm (default build-devvenv);
// without it the comparison is skipped.
#include "ModelBench.h"

#include "Runtime/MlxLanguageModel.h"
#include "Runtime/TextModel.h"
#include "Runtime/TokenSampler.h"

#include <mlx/mlx.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace mx = mlx::core;

namespace {

std::vector<int> promptTokens(int count)
{
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back((i * 7919 + 13) % 240000);
    return tokens;
}

// mlx-lm's decode speed on the same folder, in tokens per second; 0 when it cannot run.
double mlxLmDecode(const QString& folder)
{
    const QString python = qEnvironmentVariable("DEV_VENV", QStringLiteral("build-devvenv")) + QStringLiteral("/bin/python");
    if (!QFile::exists(python)) {
        std::printf("mlx-lm: skipped (no %s; set DEV_VENV)\n", qPrintable(python));
        return 0;
    }
    std::printf("mlx-lm: decoding 2 tokens on the CPU (about a minute)...\n");
    std::fflush(stdout);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(python, { QStringLiteral(MLX_LM_SCRIPT), folder });
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::printf("mlx-lm: failed\n");
        return 0;
    }
    return process.readAllStandardOutput().trimmed().toDouble();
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

    QElapsedTimer timer;
    timer.start();
    MlxLanguageModel model(folder, { QStringLiteral("bench/model"), QStringLiteral("main"), {} }, false);
    std::printf("load: %.1f s\n", double(timer.elapsed()) / 1000.0);

    const int promptLength = 500;
    TextModelCache cache = model.model().makeCache();
    std::printf("load average before the run: %.1f on %d cores\n", ModelBench::loadAverage(), QThread::idealThreadCount());
    double cpu = ModelBench::cpuSeconds();
    timer.restart();
    mx::array logits = model.prefill(promptTokens(promptLength), cache, 512);
    int token = mx::argmax(logits).item<int>();
    const double prefillSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("prefill: %d tokens in %.2f s = %.1f tokens/s (time to first token %.2f s; %.1f CPU-seconds)\n",
        promptLength, prefillSeconds, promptLength / prefillSeconds, prefillSeconds, ModelBench::cpuSeconds() - cpu);
    cpu = ModelBench::cpuSeconds();

    const int decodeLength = 32;
    timer.restart();
    for (int i = 0; i < decodeLength; ++i)
        token = mx::argmax(model.model().forward({ token }, cache)).item<int>();
    const double decodeRate = decodeLength / (double(timer.nsecsElapsed()) / 1e9);
    std::printf("decode: %.1f tokens/s (%d tokens after the prompt; %.3f CPU-seconds a token)\n", decodeRate,
        decodeLength, (ModelBench::cpuSeconds() - cpu) / decodeLength);
    // What the app adds to each token: a draw from the logits at the default temperature.
    TokenSampler sampler { GenerateParameters {} };
    const mx::array last = model.model().forward({ token }, cache);
    mx::eval(last);
    const int draws = 16;
    timer.restart();
    for (int i = 0; i < draws; ++i)
        sampler.next(last);
    std::printf("sampling at temperature %.1f: %.1f ms a token\n", double(GenerateParameters {}.temperature),
        double(timer.nsecsElapsed()) / 1e6 / draws);
    std::printf("peak resident memory: %.2f GB\n", ModelBench::peakResidentGigabytes());
    std::fflush(stdout);

    const double reference = mlxLmDecode(folder);
    if (reference > 0)
        std::printf("mlx-lm decode: %.3f tokens/s; ours is %.0fx faster\n", reference, decodeRate / reference);
    return 0;
}
