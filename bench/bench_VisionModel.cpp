// Speed and memory of the on-device model with images at the built-in model's real dimensions,
// on a random model generated for the run (or the folder given, kept for later runs): the time
// to read and encode one 384 × 384 image, the time to first token of a prompt of about 200
// text tokens with that image, and the peak resident memory with the text model and the vision tower
// loaded. Run by hand: `build-bench/bench/bench_VisionModel [folder]`.
#include "ModelBench.h"

#include "Runtime/MlxLanguageModel.h"
#include "Runtime/VisionTower.h"

#include <mlx/mlx.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace mx = mlx::core;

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
    MlxLanguageModel model(folder, { QStringLiteral("bench/model"), QStringLiteral("main"), {} }, true);
    model.vision();
    std::printf("load with the vision tower: %.1f s\n", double(timer.elapsed()) / 1000.0);

    // A photograph-like image larger than the resize, so the resize takes part.
    QImage picture(1024, 768, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 3 + y) % 256, (x ^ y) % 256, (x * y) % 256));
    const QString imagePath = temporary.filePath(QStringLiteral("picture.png"));
    picture.save(imagePath);
    const QUrl image = QUrl::fromLocalFile(imagePath);
    const QSize resize(384, 384);

    std::printf("load average before the run: %.1f on %d cores\n", ModelBench::loadAverage(), QThread::idealThreadCount());
    double cpu = ModelBench::cpuSeconds();
    timer.restart();
    mx::array features = model.vision()(VisionImage::load(image, resize, model.vision().config()));
    mx::eval(features);
    std::printf("encode one 384 × 384 image: %.2f s (%d image tokens; %.1f CPU-seconds)\n", double(timer.nsecsElapsed()) / 1e9,
        features.shape(0), ModelBench::cpuSeconds() - cpu);

    ChatRequest request;
    request.instructions = QStringLiteral("You describe images.");
    // About 200 tokens of the generated model's small vocabulary.
    for (int i = 0; request.prompt.size() < 340; ++i)
        request.prompt += QStringLiteral("word%1 ").arg(i % 37);
    request.images = { image };
    request.imageResize = resize;
    cpu = ModelBench::cpuSeconds();
    timer.restart();
    const MlxLanguageModel::PromptInput input = model.promptInput(request);
    TextModelCache cache = model.model().makeCache();
    cache.ropeDelta = input.ropeDelta;
    mx::array logits = model.prefill(input.embeddings, input.positions, cache, 512);
    const int token = mx::argmax(logits).item<int>();
    std::printf("time to first token: %.2f s for %zu prompt tokens with one image (token %d; %.1f CPU-seconds)\n",
        double(timer.nsecsElapsed()) / 1e9, input.tokens.size(), token, ModelBench::cpuSeconds() - cpu);
    std::printf("peak resident memory: %.2f GB\n", ModelBench::peakResidentGigabytes());
    return 0;
}
