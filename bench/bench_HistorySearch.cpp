// Times the history search on 10,000 entries of realistic sizes: typing a 12-character query one
// character at a time (the owner applies each prefix, narrowed from the one before), then a history
// change while the query is applied (a re-copy of an entry, a new capture, a note edit). Last, the
// first keystroke after a change when the index was made ahead on a worker, with the time the main
// thread spends copying what the worker reads and taking its index, and the first keystroke typed
// right after a change, before that index is ready.
#include "HistoryArrays.h"
#include "Model/ClipboardImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using Controller = ClipboardHistorySearchController;

// The number of entries makeHistory() creates, and the range from which the re-copy case further
// down draws its random index.
constexpr int entryCount = 10000;
// An odd count, so seven samples have a true middle one: median() takes index 7 / 2 = 3 of the
// sorted times. Cases that time several keystrokes per run collect more, e.g. 7 × 11 = 77 for
// keystrokes 2-12.
constexpr int runs = 7;
// Twelve characters long, which the "2-12" and "1-12" in the report labels state literally.
// left(7), used by measureChange(), is the whole word "Project".
const QString query = QStringLiteral("Project Plan");

// Each piece of the literal but the last ends in a space, so the words at the joins stay apart and
// split() yields no empty entry. Accented letters, Japanese and an emoji (two UTF-16 units) keep
// the content from being plain ASCII.
const QStringList vocabulary = QStringLiteral(
    "the of and to in is for on with as at by from that this it be are was or an not have will can "
    "project plan planning projection product progress report meeting notes draft review budget invoice "
    "customer server deploy release version build test error warning function return const string value "
    "Müller café naïve résumé straße über déjà vu 東京 日本語 emoji 🙂 address phone email password token "
    "http https www example org com github issue pull request merge branch commit main feature fix "
    "Monday Tuesday Wednesday Thursday Friday January February March April quarter sales marketing "
    "design layout colour font size window panel button click select copy paste history search query")
                                  .split(QLatin1Char(' '));

using History = HistoryArrays;

// Joins random whole words until the text has at least `characters` UTF-16 units, so the result is
// usually a little longer. Asked for 30 and standing at 29, it may still add a separator and
// "projection" and end at 40; the 16 spare units reserved cover that. Zero gives an empty text.
QString words(std::mt19937& random, int characters)
{
    // The distribution includes its upper bound, hence the size minus one.
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QString text;
    text.reserve(characters + 16);
    while (text.size() < characters) {
        // No separator goes before the first word, and about one in twelve is a line break, so
        // that longer texts have several lines.
        if (!text.isEmpty())
            text += random() % 12 == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        text += vocabulary[pick(random)];
    }
    return text;
}

// Builds the source details of one entry. The window title, at 40 characters or more, is the
// longest part; the URL and the document path are there for about a third and a quarter of the
// contexts and stay at their defaults otherwise.
SharedSourceContext sourceContext(std::mt19937& random)
{
    static const QStringList apps = { QStringLiteral("Text Editor"), QStringLiteral("Firefox"), QStringLiteral("Terminal"),
                                      QStringLiteral("Mail"), QStringLiteral("Office Writer"), QStringLiteral("Chat") };
    // The modulo is done on unsigned values and cast back afterwards, which gives an index from 0
    // to 5 for the six names.
    const QString app = apps[qsizetype(random() % std::size_t(apps.size()))];
    ClipboardSourceContext context;
    context.appName = app;
    // remove() changes the string it is called on, so it works on a copy and `app` keeps its space
    // for the title: "Text Editor" gives "org.example.TextEditor.desktop".
    context.bundleIdentifier = QStringLiteral("org.example.%1.desktop").arg(QString(app).remove(QLatin1Char(' ')));
    context.bundlePath = QStringLiteral("/usr/bin/%1").arg(app.toLower());
    context.windowTitle = words(random, 40) + QStringLiteral(" — ") + app;
    if (random() % 3 == 0)
        context.sourceURLString = QStringLiteral("https://www.example.org/%1").arg(random() % 100000);
    if (random() % 4 == 0)
        context.document = QStringLiteral("/home/user/Documents/%1.txt").arg(random() % 1000);
    context.elementRole = QStringLiteral("text");
    context.pasteboardTypes = { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html") };
    return std::make_shared<const ClipboardSourceContext>(std::move(context));
}

// 60 % short texts, 22 % medium, 12 % 5 KB texts, 6 % images with recognised text and labels;
// 15 % with a note, 85 % with source details, 3 % pinned.
History makeHistory(std::mt19937& random)
{
    // The arrays run in parallel: each pass of the loop appends exactly one element to all five,
    // so one index describes the same entry in each of them. Code that changes a History directly
    // has to keep that up.
    History history;
    for (int i = 0; i < entryCount; ++i) {
        // The thresholds below are cumulative: of the values 0 to 99, those under 60 are short
        // texts, 60-81 medium, 82-93 long and 94-99 images, which gives the 60, 22, 12 and 6 %.
        const unsigned kind = random() % 100;
        if (kind < 60) {
            history.items.emplace_back(words(random, 20 + int(random() % 180)));
        } else if (kind < 82) {
            history.items.emplace_back(words(random, 200 + int(random() % 800)));
        } else if (kind < 94) {
            history.items.emplace_back(words(random, 5000));
        } else {
            // The path names no real picture; what the search can find in such an entry is the
            // recognised text and the labels passed here.
            history.items.emplace_back(ClipboardImage::create(
                QUrl::fromLocalFile(QStringLiteral("/nonexistent/%1.png").arg(i)), QStringLiteral("%1").arg(i),
                words(random, 100 + int(random() % 400)), { QStringLiteral("document"), QStringLiteral("text") },
                std::nullopt));
        }
        // The ids do not come from the seeded generator, so they differ from one start to the next
        // while the contents are drawn from the same random sequence.
        history.ids.push_back(QUuid::createUuid());
        history.pinned.push_back(random() % 100 < 3);
        history.notes.append(random() % 100 < 15 ? words(random, 30) : QString());
        // A null pointer stands for an entry without source details.
        history.sources.push_back(random() % 100 < 85 ? sourceContext(random) : nullptr);
    }
    return history;
}

double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Takes a copy, so sorting leaves the caller's samples in order. There must be at least one value.
// An even count yields the upper of the two middle values, not their mean: 84 samples give index
// 42.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The owner applying a changed query.
void applyQuery(Controller& controller, const History& history, const QString& text)
{
    // Has to be read before setAppliedQuery() replaces it, since the candidates for narrowing come
    // from the step from the old query to the new one.
    const QString previous = controller.appliedQuery();
    controller.setAppliedQuery(text);
    controller.applyFilter(history.snapshot(), false, controller.narrowingCandidates(previous, text));
}

// The owner's handling of a history change; `previousItems`/`previousIDs` describe the old snapshot.
void historyChanged(Controller& controller, const History& history, const std::deque<ClipboardItem>& previousItems,
                    const std::deque<QUuid>& previousIDs)
{
    // Tried first, because its result decides the rest: a carried index needs no dirty mark and
    // lets the filtered indices be remapped, while a refused one is marked stale as a whole.
    const bool carried = controller.refreshIndexIncrementally(previousItems, previousIDs, history.snapshot());
    if (!carried) {
        controller.setContentDirty(true);
        controller.setMetadataDirty(false);
    }
    controller.dropPendingActiveRefresh();
    // The cheap way out: when both the index and the current hits could be carried over to the new
    // order, no filter runs at all. Otherwise the filter below starts without candidates from the
    // earlier hits.
    if (carried && controller.remapFilteredIndices(previousItems, previousIDs, history.snapshot()))
        return;
    controller.applyFilter(history.snapshot(), true, std::nullopt);
}

// Prints the median beside the worst sample, so a single slow keystroke stays visible. `times`
// must not be empty, as both figures read an element of it.
void report(const char* label, const std::vector<double>& times)
{
    std::printf("%-44s median %7.3f ms   worst %7.3f ms   (%zu samples)\n", label, median(times),
                *std::max_element(times.begin(), times.end()), times.size());
}

// `change` is called with the history and the generator and edits the history in place. The
// history is shared by the runs and by later measurements, so the edits add up rather than being
// undone.
template<typename Change>
void measureChange(const char* label, History& history, std::mt19937& random, Change change)
{
    std::vector<double> times;
    std::size_t matches = 0;
    for (int run = 0; run < runs; ++run) {
        // A new controller for each run, with "Project" applied before the clock starts: the index
        // and the hits then describe the history as it was before the change, and building them is
        // not counted.
        Controller controller;
        applyQuery(controller, history, query.left(7));
        // Copied before the change, because historyChanged() compares the old items and ids with
        // the new snapshot. The copying and the change itself stay outside the timed part.
        const std::deque<ClipboardItem> previousItems = history.items;
        const std::deque<QUuid> previousIDs = history.ids;
        change(history, random);
        QElapsedTimer timer;
        timer.start();
        historyChanged(controller, history, previousItems, previousIDs);
        times.push_back(milliseconds(timer));
        // Overwritten by each run, so the count printed below belongs to the last one.
        matches = controller.filteredIndices().size();
    }
    std::printf("  (%zu matches of \"%s\" after the change)\n", matches, qPrintable(query.left(7)));
    report(label, times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A fixed seed, so that repeated starts draw the same sequence and their figures can be
    // compared.
    std::mt19937 random(20261213);
    History history = makeHistory(random);
    qsizetype characters = 0;
    // Counts UTF-16 units, for images those of their searchable text. Notes and source details are
    // not part of the figure.
    for (const ClipboardItem& item : history.items)
        characters += item.isText() ? item.text().size() : item.image()->searchableText().size();
    std::printf("%d entries, %.1f M characters of content; query \"%s\"\n", entryCount, double(characters) / 1e6,
                qPrintable(query));

    std::vector<double> builds;
    std::vector<double> keystrokes;
    // Both vectors have one slot per prefix length, stored at length - 1: "Pro" is at index 2.
    std::vector<std::vector<double>> byLength(std::size_t(query.size()));
    std::vector<std::size_t> matchCounts(std::size_t(query.size()));
    for (int run = 0; run < runs; ++run) {
        // Starting each run without an index puts its cost into the first keystroke of every run,
        // so `builds` gets 7 samples and `keystrokes` the other 77.
        Controller controller;
        for (int length = 1; length <= query.size(); ++length) {
            QElapsedTimer timer;
            timer.start();
            applyQuery(controller, history, query.left(length));
            const double elapsed = milliseconds(timer);
            // The first filter also builds the index.
            (length == 1 ? builds : keystrokes).push_back(elapsed);
            byLength[std::size_t(length - 1)].push_back(elapsed);
            matchCounts[std::size_t(length - 1)] = controller.filteredIndices().size();
        }
    }
    // The padding width shrinks as the prefix grows, which lines up the columns: "P" is followed
    // by 12 blanks and the full query by one, 13 characters either way.
    for (std::size_t i = 0; i < byLength.size(); ++i)
        std::printf("  \"%s\"%*s median %7.3f ms  %5zu matches\n", qPrintable(query.left(qsizetype(i) + 1)),
                    int(query.size() - qsizetype(i)), "", median(byLength[i]), matchCounts[i]);
    report("first keystroke (builds the index)", builds);
    report("keystrokes 2-12 (index built)", keystrokes);

    // A clean index typed again from the start: every keystroke without the build.
    std::vector<double> cleanKeystrokes;
    {
        Controller controller;
        // Builds the index outside the timing; this controller then serves all the runs.
        applyQuery(controller, history, query.left(1));
        for (int run = 0; run < runs; ++run) {
            // Returns to the empty query, untimed, so that the next "P" is not applied on top of
            // the full query left by the run before.
            applyQuery(controller, history, QString());
            for (int length = 1; length <= query.size(); ++length) {
                QElapsedTimer timer;
                timer.start();
                applyQuery(controller, history, query.left(length));
                cleanKeystrokes.push_back(milliseconds(timer));
            }
        }
    }
    report("keystrokes 1-12 on a built index", cleanKeystrokes);

    // The owner prepares the index a moment after a change; a worker builds it; the main thread
    // only copies the arrays and swaps the index in.
    std::vector<double> copies;
    std::vector<double> adoptions;
    std::vector<double> firstKeystrokes;
    for (int run = 0; run < runs; ++run) {
        Controller controller;
        // Builds a first index, then clears the query and marks the content dirty, so that
        // prepareIndex() has something to prepare. The history itself is not altered here; the
        // mark alone stands for the change.
        applyQuery(controller, history, query.left(1));
        applyQuery(controller, history, QString());
        controller.setContentDirty(true);
        QElapsedTimer timer;
        timer.start();
        const auto prepared = controller.prepareIndex(history.snapshot());
        copies.push_back(milliseconds(timer));
        // Joined at once, so the index is complete before it is adopted. The build falls between
        // reading the timer and restarting it and therefore appears in none of the three figures.
        std::thread([&] { Controller::build(*prepared); }).join();
        timer.restart();
        controller.adoptPreparedIndex(*prepared);
        adoptions.push_back(milliseconds(timer));
        timer.restart();
        applyQuery(controller, history, query.left(1));
        firstKeystrokes.push_back(milliseconds(timer));
    }
    report("main thread: copying for the worker", copies);
    report("main thread: taking the worker's index", adoptions);
    report("first keystroke after a change, index made ahead", firstKeystrokes);

    // The first keystroke typed right after a change, before the index made ahead is ready: the
    // history changes while no query is applied, and the owner applies a query at once. Without a
    // current index the owner hands the making to a worker and applies the query when it lands.
    const auto firstKeystrokeRightAfter = [&](const char* label, bool metadataOnly, auto change) {
        // The samples split by what the main thread does: `keystrokes` ends when the work is
        // handed over or the query applied directly, `landings` covers taking the index and
        // filtering, and `waits` runs from the keystroke to the hits.
        std::vector<double> keystrokes;
        std::vector<double> landings;
        std::vector<double> waits;
        Controller controller;
        applyQuery(controller, history, query.left(1));
        applyQuery(controller, history, QString());
        // One controller goes through all 21 changes, as in a running app; every pass ends with an
        // empty query, so the next change again meets no applied one.
        for (int run = 0; run < 3 * runs; ++run) {
            const std::deque<ClipboardItem> previousItems = history.items;
            const std::deque<QUuid> previousIDs = history.ids;
            change(history, random);
            // As the owner: a note arrives on its own, a capture with the entries.
            if (metadataOnly)
                controller.setMetadataDirty(true);
            else if (!controller.refreshIndexIncrementally(previousItems, previousIDs, history.snapshot()))
                controller.setContentDirty(true);
            // Cycles through "P", "Pr", "Pro" and "Proj"; run 5, for instance, types 1 + 5 % 4 = 2
            // characters.
            const QString typed = query.left(1 + run % 4);
            QElapsedTimer timer;
            timer.start();
            const auto prepared = controller.prepareIndex(history.snapshot());
            // Nothing to prepare means the index is current, so the query is applied on the spot.
            // Such a run adds no landing or wait.
            if (!prepared) {
                applyQuery(controller, history, typed);
                keystrokes.push_back(milliseconds(timer));
                applyQuery(controller, history, QString());
                continue;
            }
            // The task holds its own copy of the handle to the prepared index, and the main thread
            // leaves it alone until the build has finished.
            QFuture<void> building = QtConcurrent::run([prepared] { Controller::build(*prepared); });
            keystrokes.push_back(milliseconds(timer));
            // Adopting has to wait for the build. The wait counts in `timer`, which keeps running,
            // but not in `landing`, which starts after it.
            building.waitForFinished();
            QElapsedTimer landing;
            landing.start();
            controller.adoptPreparedIndex(*prepared);
            applyQuery(controller, history, typed);
            landings.push_back(milliseconds(landing));
            waits.push_back(milliseconds(timer));
            applyQuery(controller, history, QString());
        }
        std::printf("%s\n", label);
        report("  the keystroke (main thread)", keystrokes);
        // Empty when every run found a current index; report() needs at least one sample.
        if (!landings.empty()) {
            report("  the worker's index lands: its hits (main thread)", landings);
            report("  from the keystroke to its hits", waits);
        }
    };
    // Drops the entry at the old end before adding one, so a removal and an addition reach the
    // index together.
    firstKeystrokeRightAfter("first keystroke right after a new capture:", false, [](History& h, std::mt19937& r) {
        h.removeAt(0);
        h.add(ClipboardItem(words(r, 300)), false, {}, *sourceContext(r));
    });
    firstKeystrokeRightAfter("first keystroke right after a note edit:", true, [](History& h, std::mt19937& r) {
        h.notes[int(r() % std::size_t(h.items.size()))] = words(r, 30);
    });

    measureChange("history change: re-copy of an entry", history, random, [](History& h, std::mt19937& r) {
        h.moveToNewest(int(r() % std::size_t(entryCount)));
    });
    // Appends to all five arrays to keep them parallel. Nothing is removed, so the history grows
    // by one entry per run.
    measureChange("history change: new capture", history, random, [](History& h, std::mt19937& r) {
        h.items.emplace_back(words(r, 300));
        h.ids.push_back(QUuid::createUuid());
        h.pinned.push_back(false);
        h.notes.append(QString());
        h.sources.push_back(sourceContext(r));
    });
    measureChange("history change: note edited, entry re-copied", history, random, [](History& h, std::mt19937& r) {
        // The note is set before the move, since `index` names the entry only while it is still in
        // its old place.
        const int index = int(r() % std::size_t(h.items.size()));
        h.notes[index] = QStringLiteral("edited note");
        h.moveToNewest(index);
    });
    return 0;
}
