// Speed and memory of the on-device text model at the built-in model's real dimensions, on a
// random model generated for the run (about 2.2 GB in a temporary folder). Run by hand:
// `build-bench/bench/bench_TextModel [folder]`; a folder given is kept and reused by later runs,
// so repeated measurements skip the generation.
//
// First the prompt's arithmetics (int8, and bfloat16 tiles where the processor has AMX) and the
// decode's (int8, or int16 without AVX-512 VNNI) are checked against float32 on this model (same
// tokens for 8 steps of a greedy pick that never takes a token already seen, logits within 5e-2,
// 1e-1 for int16): on a random model whose output shares the embeddings, plain greedy repeats
// the prompt's last token whatever the arithmetic.
// Then rounds of a 500-token prompt and 128 decoded tokens; each decode is held against what the
// memory's read speed, measured just before it, allows.
// Peers, each optional: LLAMA_PEER names a folder made by scripts/build-llama-peer (llama.cpp's
// llama-bench on the same weights as GGUF Q6_K), run between our rounds so that both see the same
// load (LLAMA_THREADS lists its thread counts, default 4,6,8: under heavy load its waits for
// its own threads take many minutes a round); its peak memory is its own VmHWM, read while it
// runs. DEV_VENV names the development virtual environment with mlx-lm (default build-devvenv).
// BENCH_ROUNDS sets the rounds (default 3); bench/run-model-figures runs it in turns with the
// other model benchmarks.
#include "ModelBench.h"

#include "Runtime/MlxLanguageModel.h"
#include "Runtime/QuantizedMatmul.h"
#include "Runtime/TextModel.h"
#include "Runtime/TokenSampler.h"
#include "Runtime/WorkerPool.h"

#include <mlx/mlx.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

namespace mx = mlx::core;

namespace {

constexpr int promptLength = 500;
constexpr int decodeLength = 128;

std::vector<int> promptTokens(int count)
{
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back((i * 7919 + 13) % 240000);
    return tokens;
}

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

float maxDifference(const mx::array& a, const mx::array& b)
{
    mx::array difference = mx::max(mx::abs(mx::subtract(a, b)));
    return difference.item<float>();
}

// The best token not yet seen: plain greedy on a random model with tied embeddings picks the
// token just given again, which every arithmetic agrees on.
int bestUnseen(const mx::array& logits, std::set<int>& seen)
{
    const mx::array values = mx::flatten(mx::astype(logits, mx::float32));
    mx::eval(values);
    const float* data = values.data<float>();
    int best = -1;
    for (int i = 0; i < int(values.size()); ++i) {
        if (!seen.count(i) && (best < 0 || data[i] > data[best]))
            best = i;
    }
    seen.insert(best);
    return best;
}

// The prompt's logits and the tokens a greedy pick of unseen tokens gives after it, with the
// prompt and the decode in the given arithmetics.
struct Greedy {
    std::vector<mx::array> logits;
    std::vector<int> tokens;
    double promptSeconds = 0;
};

struct Arithmetics {
    PromptArithmetic prompt;
    DecodeArithmetic decode;
    const char* name;
    float limit = 5e-2f; // on the logits' largest difference from float32's
};

Greedy greedy(const MlxLanguageModel& model, const Arithmetics& arithmetics)
{
    const PromptArithmetic promptBefore = promptArithmetic();
    const DecodeArithmetic decodeBefore = decodeArithmetic();
    setPromptArithmetic(arithmetics.prompt);
    setDecodeArithmetic(arithmetics.decode);
    Greedy result;
    TextModelCache cache = model.model().makeCache();
    const std::vector<int> prompt = promptTokens(promptLength);
    std::set<int> seen(prompt.begin(), prompt.end());
    QElapsedTimer timer;
    timer.start();
    mx::array logits = model.prefill(prompt, cache, 512);
    mx::eval(logits);
    result.promptSeconds = seconds(timer);
    for (int i = 0; i < 8; ++i) {
        result.logits.push_back(logits);
        result.tokens.push_back(bestUnseen(logits, seen));
        logits = model.model().forward({ result.tokens.back() }, cache);
    }
    setPromptArithmetic(promptBefore);
    setDecodeArithmetic(decodeBefore);
    return result;
}

// False when the prompt or decode in other arithmetics strays from the float32 one.
bool checkArithmetic(const MlxLanguageModel& model, const Greedy& reference, const Arithmetics& arithmetics)
{
    const Greedy other = greedy(model, arithmetics);
    float worst = 0;
    float largest = 0;
    for (size_t i = 0; i < reference.logits.size(); ++i) {
        worst = std::max(worst, maxDifference(other.logits[i], reference.logits[i]));
        largest = std::max(largest, maxDifference(reference.logits[i], mx::zeros_like(reference.logits[i])));
    }
    const bool same = other.tokens == reference.tokens;
    std::printf("%s against float32: %s greedy unseen tokens for 8 steps, logits (up to %.1f) within %.4f (limit %.2f); "
                "prompt %.1f tokens/s, %.1f in float32\n",
        arithmetics.name, same ? "same" : "DIFFERENT", double(largest), double(worst), double(arithmetics.limit),
        promptLength / other.promptSeconds, promptLength / reference.promptSeconds);
    return same && worst < arithmetics.limit;
}

// The process's peak resident memory, leaving out the buffers of the read-speed measurements:
// the peak before each is kept here, and the system's own figure is reset once the buffer is freed.
double peakBeforeReads = 0;

double peakGigabytes() { return std::max(peakBeforeReads, ModelBench::peakResidentGigabytes()); }

uint64_t sumOf(const uint64_t* values, size_t count)
{
    // Four sums of two lanes each: one running sum would make the adds, not memory, the limit.
    // Memory is asked for as the kernels ask for it, into the first-level cache and from further
    // ahead into the second: without the first, a core reads a third slower, without the second
    // a tenth.
    constexpr size_t near = QuantizedStream::prefetchBytes / sizeof(uint64_t);
    constexpr size_t far = QuantizedStream::farPrefetchBytes / sizeof(uint64_t);
    typedef uint64_t Pair __attribute__((vector_size(16)));
    Pair sums[4] = {};
    for (size_t i = 0; i < count; i += 8) {
        __builtin_prefetch(values + i + near);
        __builtin_prefetch(values + i + far, 0, 2);
        for (int j = 0; j < 4; ++j) {
            Pair pair;
            std::memcpy(&pair, values + i + 2 * j, sizeof pair);
            sums[j] += pair;
        }
    }
    const Pair total = sums[0] + sums[1] + sums[2] + sums[3];
    return total[0] + total[1];
}

// The buffer the read speed is measured on: four times the last-level cache and at least 1 GiB.
// Twice the cache is not enough margin: a cache that keeps part of a stream it has seen read
// again would serve that part at its own speed.
constexpr size_t readPiece = 1 << 14;

size_t readBufferBytes()
{
    const size_t bytes = std::max<size_t>(size_t(1) << 30, 4 * size_t(ModelBench::lastLevelCacheBytes()));
    const size_t pieceBytes = readPiece * sizeof(uint64_t);
    return (bytes + pieceBytes - 1) / pieceBytes * pieceBytes;
}

// How fast the kernels' own threads read memory, GB/s: the best of five passes over a fresh
// buffer of readBufferBytes(), shared out over the worker pool in pieces as the kernels' rows
// are, read ahead as the kernels read.
double readGigabytesPerSecond()
{
    peakBeforeReads = peakGigabytes();
    double best = 0;
    {
        constexpr size_t piece = readPiece;
        std::vector<uint64_t> buffer(readBufferBytes() / sizeof(uint64_t), 1);
        for (int pass = 0; pass < 5; ++pass) {
            std::atomic<uint64_t> total { 0 };
            QElapsedTimer timer;
            timer.start();
            WorkerPool::shared().parallelFor(int(buffer.size() / piece), 4,
                [&](int begin, int end) { total += sumOf(buffer.data() + size_t(begin) * piece, size_t(end - begin) * piece); });
            const double rate = double(buffer.size() * sizeof(uint64_t)) / seconds(timer) / 1e9;
            if (total.load() == buffer.size())
                best = std::max(best, rate);
        }
    }
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return best;
}

struct Figures {
    double prompt = 0; // tokens/s
    double decode = 0; // tokens/s
    // The CPU time each took on all threads: a round slower than the others with the same CPU
    // time waited for cores (load), one with more CPU time did more work.
    double promptCpu = 0;
    double decodeCpu = 0;
    double bound = 0; // GB/s read just before the decode
};

Figures ourRound(const MlxLanguageModel& model)
{
    TextModelCache cache = model.model().makeCache();
    QElapsedTimer timer;
    timer.start();
    double cpu = ModelBench::cpuSeconds();
    int token = mx::argmax(model.prefill(promptTokens(promptLength), cache, 512)).item<int>();
    Figures figures;
    figures.prompt = promptLength / seconds(timer);
    figures.promptCpu = ModelBench::cpuSeconds() - cpu;
    figures.bound = readGigabytesPerSecond();
    timer.restart();
    cpu = ModelBench::cpuSeconds();
    for (int i = 0; i < decodeLength; ++i)
        token = mx::argmax(model.model().forward({ token }, cache)).item<int>();
    figures.decode = decodeLength / seconds(timer);
    figures.decodeCpu = ModelBench::cpuSeconds() - cpu;
    return figures;
}

// What a decoded token reads, in GB: the text model's codes with their scales and biases, as the
// files' headers list them.
double decodeGigabytes(const QString& folder)
{
    double bytes = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({ QStringLiteral("*.safetensors") })) {
        QFile file(info.filePath());
        uint64_t length = 0;
        if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(&length), sizeof length) != sizeof length)
            continue;
        const QJsonObject header = QJsonDocument::fromJson(file.read(qint64(length))).object();
        for (auto entry = header.begin(); entry != header.end(); ++entry) {
            const QString name = entry.key();
            const QJsonObject tensor = entry.value().toObject();
            const bool codes = name.endsWith(QStringLiteral(".weight")) && tensor.value(QStringLiteral("dtype")).toString() == QStringLiteral("U32");
            if (!name.startsWith(QStringLiteral("language_model."))
                || !(codes || name.endsWith(QStringLiteral(".scales")) || name.endsWith(QStringLiteral(".biases"))))
                continue;
            const QJsonArray offsets = tensor.value(QStringLiteral("data_offsets")).toArray();
            bytes += offsets.at(1).toDouble() - offsets.at(0).toDouble();
        }
    }
    return bytes / 1e9;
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
    std::printf("load: %.1f s; resident memory after loading %.2f GB\n", seconds(timer), ModelBench::peakResidentGigabytes());
    std::fflush(stdout);
    // Each arithmetic this processor runs: the int8 one is what machines without tiles use.
    const Greedy floatPrompt = greedy(model, { PromptArithmetic::float32, DecodeArithmetic::float32, "float32" });
    bool arithmeticsHold = checkArithmetic(model, floatPrompt, { PromptArithmetic::int8, DecodeArithmetic::float32, "int8 prompt" });
    if (promptArithmetic() == PromptArithmetic::bfloat16Tiles) {
        arithmeticsHold = checkArithmetic(model, floatPrompt, { PromptArithmetic::bfloat16Tiles, DecodeArithmetic::float32, "bfloat16 tiles prompt" })
            && arithmeticsHold;
    }
    // The prompt and the decode as they run here. 16 bits of each group's largest value leave
    // 0.05 to 0.07 on this model's logits of up to about 240, 3e-4 of the largest (bfloat16
    // activations keep 8 bits).
    if (promptArithmetic() == PromptArithmetic::int16)
        arithmeticsHold = checkArithmetic(model, floatPrompt, { PromptArithmetic::int16, DecodeArithmetic::float32, "int16 prompt", 1e-1f })
            && arithmeticsHold;
    if (decodeArithmetic() == DecodeArithmetic::int16)
        arithmeticsHold = checkArithmetic(model, floatPrompt, { PromptArithmetic::float32, DecodeArithmetic::int16, "int16 decode", 1e-1f })
            && arithmeticsHold;
    else if (decodeArithmetic() != DecodeArithmetic::float32)
        arithmeticsHold = checkArithmetic(model, floatPrompt, { PromptArithmetic::float32, DecodeArithmetic::int8, "int8 decode" }) && arithmeticsHold;

    std::optional<ModelBench::LlamaPeer> peer = ModelBench::findLlamaPeer();
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::printf("%d rounds of a %d-token prompt and %d decoded tokens; load average before: %.1f on %d cores\n", rounds, promptLength,
        decodeLength, ModelBench::loadAverage(), QThread::idealThreadCount());
    const double tokenGigabytes = decodeGigabytes(folder);
    std::printf("bound on decode: a decoded token reads %.3f GB; before each round's decode, %d threads (the kernels' own) read a "
                "fresh %.2f GiB buffer (last-level cache %.0f MiB) five times (reading %d and %d KB ahead, as the kernels do), and the fastest "
                "pass gives the bound\n",
        tokenGigabytes, WorkerPool::shared().threadCount(), double(readBufferBytes()) / (1 << 30),
        double(ModelBench::lastLevelCacheBytes()) / (1 << 20), QuantizedStream::prefetchBytes / 1024, QuantizedStream::farPrefetchBytes / 1024);
    std::vector<double> promptRatios;
    std::vector<double> decodeRatios;
    std::vector<double> boundShares;
    for (int round = 1; round <= rounds; ++round) {
        const Figures ours = ourRound(model);
        boundShares.push_back(ours.decode * tokenGigabytes / ours.bound);
        std::printf("round %d: ours prompt %.1f tokens/s (%.1f CPU-seconds), decode %.1f tokens/s (%.1f CPU-seconds); memory read %.1f GB/s, "
                    "so at most %.1f tokens/s: ours is %.0f %% of that; load %.1f\n",
            round, ours.prompt, ours.promptCpu, ours.decode, ours.decodeCpu, ours.bound, ours.bound / tokenGigabytes, 100 * boundShares.back(),
            ModelBench::loadAverage());
        std::fflush(stdout);
        if (!peer)
            continue;
        const std::optional<ModelBench::PeerRates> theirs = ModelBench::runLlamaPeer(*peer, promptLength, decodeLength);
        if (!theirs) {
            peer.reset();
            continue;
        }
        promptRatios.push_back(ours.prompt / theirs->prompt);
        decodeRatios.push_back(ours.decode / theirs->decode);
        std::printf("round %d: llama.cpp Q6_K (best of %s threads) prompt %.1f tokens/s, decode %.1f tokens/s; ours is %.2fx and "
                    "%.2fx; load %.1f\n",
            round, qPrintable(peer->threads), theirs->prompt, theirs->decode, promptRatios.back(), decodeRatios.back(), ModelBench::loadAverage());
        std::fflush(stdout);
    }
    const auto span = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v.front(), v.back());
    };
    std::printf("ours against the memory bound: decode %.0f–%.0f %%\n", 100 * span(boundShares).first, 100 * span(boundShares).second);
    if (!promptRatios.empty()) {
        std::printf("ours against llama.cpp: prompt %.2f–%.2fx, decode %.2f–%.2fx\n", span(promptRatios).first, span(promptRatios).second,
            span(decodeRatios).first, span(decodeRatios).second);
    }

    // What the app adds to each token: a draw from the logits at the default temperature.
    TokenSampler sampler { GenerateParameters {} };
    TextModelCache cache = model.model().makeCache();
    const mx::array last = model.model().forward({ 13 }, cache);
    mx::eval(last);
    const int draws = 16;
    timer.restart();
    for (int i = 0; i < draws; ++i)
        sampler.next(last);
    std::printf("sampling at temperature %.1f: %.1f ms a token\n", double(GenerateParameters {}.temperature), seconds(timer) * 1e3 / draws);
    // Part of each of our decoded tokens above; llama-bench picks none.
    timer.restart();
    for (int i = 0; i < draws; ++i)
        mx::argmax(last).item<int>();
    std::printf("greedy pick (argmax): %.2f ms a token\n", seconds(timer) * 1e3 / draws);
    std::printf("peak resident memory: ours %.2f GB", peakGigabytes());
    if (peer)
        std::printf(", llama.cpp %.2f GB", peer->peakGigabytes);
    std::printf(" (GB = 10^9 bytes)\n");
    const double reference = mlxLmDecode(folder);
    if (reference > 0)
        std::printf("mlx-lm decode: %.3f tokens/s\n", reference);
    return arithmeticsHold ? 0 : 1;
}
