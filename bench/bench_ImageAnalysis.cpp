// Time to analyse a 1920x1080 screenshot-like image with 40 lines of text, as a new clipboard image
// is analysed: read the PNG file, recognise its text, classify it. Run by hand: `make bench`, then
// build-bench/bench/bench_ImageAnalysis [rounds].

#include "Model/ImageAnalysis.h"
#include "Platform/NullImageClassifier.h"
#include "Platform/ocr/TesseractTextRecognizer.h"

#include "TextImages.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <future>

namespace {

// Builds the text to be drawn and later compared with what was read. Line count and content depend
// only on `count`, since the generator starts from a fixed seed, so figures from separate runs are
// for the same text.
QStringList sampleLines(int count)
{
    const QStringList words { QStringLiteral("report"), QStringLiteral("meeting"), QStringLiteral("invoice"),
                              QStringLiteral("the"), QStringLiteral("project"), QStringLiteral("deadline"),
                              QStringLiteral("review"), QStringLiteral("customer"), QStringLiteral("and"),
                              QStringLiteral("budget"), QStringLiteral("for"), QStringLiteral("quarter"),
                              QStringLiteral("update"), QStringLiteral("team"), QStringLiteral("schedule"),
                              QStringLiteral("with"), QStringLiteral("draft"), QStringLiteral("summary") };
    QRandomGenerator random(42);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QStringList line;
        // `bounded(9)` gives 0 to 8, so a line has 5 to 13 words, then a number from 0 to 9999. At
        // least five words also means `line[0]` exists when its first letter is capitalised below.
        const int length = 5 + random.bounded(9);
        for (int w = 0; w < length; ++w)
            line << words[random.bounded(int(words.size()))];
        line << QString::number(random.bounded(10000));
        line[0][0] = line[0][0].toUpper();
        lines << line.join(QLatin1Char(' '));
    }
    return lines;
}

// Counts the expected lines that occur in the recognised text as a whole line, in any position.
// One wrong character or an extra space loses the line.
int matchedLines(const QString& text, const QStringList& lines)
{
    const QStringList read = text.split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return read.contains(line); }));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // `atoi` gives 0 for text that is not a number; the minimum of 1 keeps `times` from being
    // empty once the first figure is taken out.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QStringList lines = sampleLines(40);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screenshot.png"));
    TextImages::screenshot({ 1920, 1080 }, lines, 13).save(path, "PNG");

    const TesseractTextRecognizer recognizer;
    const NullImageClassifier classifier;
    // One worker thread, as in the app: its first analysis also starts the engine.
    std::vector<qint64> times;
    ImageAnalysis last;
    // `get()` waits for the worker, so `times` and `last` are read here only after its last write.
    std::async(std::launch::async, [&] {
        // Runs one more than `rounds`: with 5, six analyses, the first reported apart.
        for (int i = 0; i <= rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            last = analyzeImageFile(path, recognizer, classifier);
            times.push_back(timer.elapsed());
        }
    }).get();

    // Taken before the sort, which would lose the order of the runs.
    const qint64 first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("image analysis, 1920x1080 screenshot, 40 lines of 13 px text\n");
    std::printf("  first analysis (starts the engine): %lld ms\n", static_cast<long long>(first));
    // With 5 sorted times the median is index 2; with an even number, such as 4, index 2 is the
    // upper of the middle two.
    std::printf("  median of %d further analyses:      %lld ms (min %lld, max %lld)\n", rounds,
                static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.front()),
                static_cast<long long>(times.back()));
    std::printf("  lines read exactly: %d of %lld\n", matchedLines(last.text, lines), static_cast<long long>(lines.size()));
    return 0;
}
