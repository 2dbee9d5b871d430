// Time and memory to label a 1920x1080 screenshot with the image classifier (EfficientNet-Lite0,
// the weights that scripts/install-deps converts): the first classification (reads the weights),
// the median of further ones, and the peak resident memory they add. Run by hand: `make bench`,
// then build-bench/bench/bench_ImageClassifier [rounds].

#include "ModelBench.h"
#include "Runtime/EfficientNetImageClassifier.h"
#include "Runtime/WorkerPool.h"

#include "TextImages.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <future>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("Quarterly budget review %1 for the project team and its customers").arg(i);
    const QImage screenshot = TextImages::screenshot({ 1920, 1080 }, lines, 13);
    WorkerPool::shared();
    const double peakBefore = ModelBench::peakResidentGigabytes() * 1024;
    std::printf("load average before the run: %.1f on %d cores\n", ModelBench::loadAverage(), QThread::idealThreadCount());

    const EfficientNetImageClassifier classifier(QStringLiteral(CLASSIFIER_WEIGHTS));
    std::vector<double> times;
    std::vector<ImageClassification> last;
    double cpu = 0;
    // On a worker thread, as in the app.
    std::async(std::launch::async, [&] {
        for (int i = 0; i <= rounds; ++i) {
            if (i == 1)
                cpu = ModelBench::cpuSeconds();
            QElapsedTimer timer;
            timer.start();
            last = classifier.classify(screenshot);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }).get();
    cpu = ModelBench::cpuSeconds() - cpu;
    if (last.empty()) {
        std::printf("no labels: the weights could not be read (run scripts/install-deps)\n");
        return 1;
    }

    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("image classification, 1920x1080 screenshot\n");
    std::printf("  first (reads the weights): %.1f ms\n", first);
    std::printf("  median of %d further:      %.1f ms (min %.1f, max %.1f)\n", rounds, times[times.size() / 2], times.front(),
        times.back());
    std::printf("  CPU time of one, all threads (waiting workers spin a little): %.1f ms\n", cpu * 1000 / rounds);
    std::printf("  extra peak resident memory: %.1f MB\n", ModelBench::peakResidentGigabytes() * 1024 - peakBefore);
    std::printf("  load average after the run: %.1f\n", ModelBench::loadAverage());
    std::printf("  top label: %s (%.2f)\n", qPrintable(last.front().identifier), double(last.front().confidence));
    return 0;
}
