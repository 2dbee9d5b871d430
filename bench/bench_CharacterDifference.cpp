// Times the character difference at its limits: 10,000 against 10,000 characters with nothing in
// common (the longest script, D = 20,000), two similar 10,000-character texts, and a typical
// rewrite of a 2,000-character text. Extra memory is the growth of the peak resident set.
#include "Views/Components/CharacterDifference.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

const QStringList vocabulary = QStringLiteral(
    "the of and to in is for on with as at by from that this it be are was or an not have will can "
    "project plan report meeting notes draft review budget customer release version feature quarter "
    "sales design layout colour window panel button history search query café naïve über 🙂 déjà")
                                   .split(QLatin1Char(' '));

qint64 peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QString prose(std::mt19937& random, int characters)
{
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QString text;
    while (text.size() < characters)
        text += vocabulary[pick(random)] + (random() % 15 == 0 ? QStringLiteral(".\n") : QStringLiteral(" "));
    return text.left(characters);
}

// About one word in five replaced, dropped or doubled, as a language model's light edit does.
QString rewrite(std::mt19937& random, const QString& text)
{
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QStringList words = text.split(QLatin1Char(' '));
    QStringList result;
    for (const QString& word : words) {
        switch (random() % 15) {
        case 0: result.append(vocabulary[pick(random)]); break;
        case 1: break;
        case 2: result.append(word); result.append(vocabulary[pick(random)]); break;
        default: result.append(word);
        }
    }
    return result.join(QLatin1Char(' '));
}

// The processor time this process has used, which a busy machine does not inflate.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void measure(const char* name, const QString& original, const QString& updated, int runs)
{
    const qint64 peakBefore = peakResidentKilobytes();
    QElapsedTimer timer;
    qint64 best = std::numeric_limits<qint64>::max();
    double bestProcessor = std::numeric_limits<double>::max();
    qsizetype rows = 0;
    for (int run = 0; run < runs; ++run) {
        const double processorStart = processorSeconds();
        timer.start();
        rows = CharacterDifference::makeSegments(original, updated).left.size();
        best = std::min(best, timer.nsecsElapsed());
        bestProcessor = std::min(bestProcessor, processorSeconds() - processorStart);
    }
    std::printf("%-44s %7lld × %-7lld chars: %9.2f ms wall, %9.2f ms processor (best of %d), %lld rows, peak memory +%.1f MB\n",
                name, qlonglong(original.size()), qlonglong(updated.size()), double(best) / 1e6, bestProcessor * 1e3, runs,
                qlonglong(rows), double(peakResidentKilobytes() - peakBefore) / 1024.0);
}

} // namespace

int main()
{
    // Worst case first, while the peak resident set is still that of the start.
    measure("disjoint texts (target < 1 s, < 32 MB)", QString(10000, u'a'), QString(10000, u'b'), 3);

    std::mt19937 random(20261213);
    const QString longText = prose(random, 10000);
    measure("similar texts", longText, rewrite(random, longText), 5);

    const QString text = prose(random, 2000);
    measure("2,000-character rewrite (target < 20 ms)", text, rewrite(random, text), 20);
    return 0;
}
