// The real app as a user runs it, from outside, side by side with CopyQ when CopyQ is installed
// (for comparison only, never a dependency). Each runs with a history of 10,000 entries of about
// 1 KB in throw-away folders, and each figure is taken the same way for both, in one run:
// - idle: CPU ticks and wake-ups (context switches of all threads) in 60 s, windows hidden;
// - a copy by another program (xclip) to the entry in the history, median and worst of 30 (ours:
//   the store's log written; CopyQ: its newest item, asked every millisecond);
// - a restart to a shown main window, median of 5, the apps in turns (`--restarts N`: only these,
//   N rounds; `--baseline other/quorvel` adds another build of ours to the turns);
// - a 1920 × 1080 PNG copy to the recorded entry, median of 20, and RSS (all processes) before
//   those 20 copies, after them, 30 s later and 70 s later (once minute-long idle times ran out); ours
//   also the peak while recording 8000 × 6000 after a restart, and until its analysis is done
//   (`--images`: only the image figures).
// Run by hand under an X server with a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1; build/bench/bench_RealApp build/bin/quorvel'
#include "HistoryBench.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using HistoryBench::loadAverage;

struct Figures {
    std::vector<double> values;
    void add(double value)
    {
        if (value >= 0)
            values.push_back(value);
    }
    double median() const
    {
        if (values.empty())
            return -1;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double worst() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

// Runs the event loop until `done` or the time limit; the milliseconds it took, or -1.
double waitFor(const std::function<bool()>& done, int limit = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() >= milliseconds; }, milliseconds + 1000);
}

// The process and all its descendants.
std::set<qint64> processTree(qint64 root)
{
    std::set<qint64> tree { root };
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!number || tree.count(pid) || !stat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
            if (fields.size() > 1 && tree.count(fields[1].toLongLong())) {
                tree.insert(pid);
                grew = true;
            }
        }
    }
    return tree;
}

struct Usage {
    qint64 ticks = 0;
    // Context switches by thread: a thread that sleeps and wakes switches twice.
    std::map<QString, qint64> switches;
    double rssMegabytes = 0;
    double peakMegabytes = 0;
};

QByteArray statusValue(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').front();
    }
    return {};
}

Usage usageOf(const std::set<qint64>& processes)
{
    Usage usage;
    for (const qint64 pid : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        usage.ticks += fields.value(11).toLongLong() + fields.value(12).toLongLong();
        const QByteArray text = status.readAll();
        usage.rssMegabytes += statusValue(text, "VmRSS").toDouble() / 1024;
        usage.peakMegabytes += statusValue(text, "VmHWM").toDouble() / 1024;
        for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile taskStatus(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
            if (!taskStatus.open(QIODevice::ReadOnly))
                continue;
            const QByteArray lines = taskStatus.readAll();
            usage.switches[task] = statusValue(lines, "voluntary_ctxt_switches").toLongLong()
                + statusValue(lines, "nonvoluntary_ctxt_switches").toLongLong();
        }
    }
    return usage;
}

// The context switches between two looks, of the threads alive at the second.
qint64 switchesBetween(const Usage& before, const Usage& after)
{
    qint64 switches = 0;
    for (const auto& [thread, count] : after.switches) {
        const auto earlier = before.switches.find(thread);
        switches += count - (earlier == before.switches.end() ? 0 : earlier->second);
    }
    return switches;
}

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type)
{
    xcb_connection_t* c = connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(strlen(name)), name), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, false, window, atom->atom, type, 0, 4096), nullptr);
    free(atom);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// Whether one of the processes shows a window the window manager manages.
bool showsWindow(const std::set<qint64>& processes)
{
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray clients = property(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    for (qsizetype i = 0; i + 4 <= clients.size(); i += 4) {
        xcb_window_t window = 0;
        memcpy(&window, clients.constData() + i, 4);
        quint32 pid = 0;
        const QByteArray pidValue = property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (pidValue.size() >= 4)
            memcpy(&pid, pidValue.constData(), 4);
        if (!processes.count(pid))
            continue;
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (viewable)
            return true;
    }
    return false;
}

qint64 epochMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

// The text copies: unique texts of about 1 KB.
QString copyText(int n)
{
    static std::mt19937 random(5);
    return QStringLiteral("copy %1 %2 ").arg(n).arg(epochMilliseconds()) + HistoryBench::entryText(random, 20000 + n);
}

QByteArray screenshotPng(int seed, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    std::mt19937 random { std::uint32_t(seed) };
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromHsv(int(random() % 360), 160, 200, 160));
        painter.drawEllipse(int(random() % size.width()), int(random() % size.height()), 300, 200);
    }
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    for (int y = 40; y < size.height(); y += 60)
        painter.drawText(40, y, QStringLiteral("Quarterly report, page %1, line %2 of the screenshot").arg(seed).arg(y));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Another program owning the clipboard: one xclip at a time.
class Clipboard {
public:
    ~Clipboard() { release(); }
    void copy(const QByteArray& data, const QString& type = {})
    {
        release();
        QStringList arguments { "-quiet", "-selection", "clipboard", "-i" };
        if (!type.isEmpty())
            arguments << "-t" << type;
        m_process = std::make_unique<QProcess>();
        m_process->start(QStringLiteral("xclip"), arguments);
        m_process->write(data);
        m_process->closeWriteChannel();
    }
    void release()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
    }

private:
    std::unique_ptr<QProcess> m_process;
};

// Says when an entry is in an app's history, and at which moment (ms since the epoch).
struct Probe {
    std::function<bool()> done;
    std::function<qint64()> doneAt;
};

// One app under test.
class Subject {
public:
    explicit Subject(const QString& name)
        : m_name(name)
    {
        for (const char* folder : { "config", "data", "cache", "runtime" })
            QDir().mkpath(m_home.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("HOME", m_home.path());
        m_environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        m_environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        m_environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        // Each app is one instance per runtime folder: never meet another run's.
        m_environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
    }
    virtual ~Subject() = default;

    const QString& name() const { return m_name; }
    virtual void fill() = 0;
    // Starts the app and waits until it shows its main window; false when it did not.
    virtual bool startShowing() = 0;
    virtual void stop() = 0;
    virtual void hideWindows() = 0;
    // Set up before the copy: says when its entry is in the history.
    virtual Probe probe(const QByteArray& data, bool image) = 0;
    virtual std::set<qint64> processes() const
    {
        return m_process && m_process->processId() > 0 ? processTree(m_process->processId()) : std::set<qint64> {};
    }

protected:
    bool launchShowing(const QString& program, const QStringList& arguments)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(program, arguments);
        return m_process->waitForStarted() && waitFor([this] { return showsWindow(processes()); }, 20000) >= 0;
    }
    QString copyq(const QStringList& arguments, int limit = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral("copyq"), arguments);
        process.waitForFinished(limit);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString m_name;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

class Quorvel : public Subject {
public:
    explicit Quorvel(const QString& binary, const QString& name = QStringLiteral("Quorvel"))
        : Subject(name)
        , m_binary(binary)
    {
    }
    void fill() override
    {
        const QString folder = m_home.filePath("data/Quorvel");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess::execute(QCoreApplication::applicationFilePath(), { "--fill", folder + "/default.store" });
        QDir().mkpath(m_home.filePath("config/Quorvel"));
        QFile settings(m_home.filePath("config/Quorvel/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QJsonDocument(QJsonObject { { "maxClipboardHistory", HistoryBench::historySize },
                                                       { "hotkeyOnboardingCompleted", true },
                                                       { "noTrayNoteShown", true },
                                                       { "autoCheckForUpdates", 0 } })
                               .toJson());
    }
    bool startShowing() override { return launchShowing(m_binary, {}); }
    void stop() override
    {
        if (!m_process)
            return;
        m_process->terminate();
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    void hideWindows() override
    {
        // The panel hides once another window has the keyboard.
        QWindow other;
        other.resize(300, 200);
        other.show();
        other.requestActivate();
        waitFor([this] { return !showsWindow(processes()); }, 5000);
    }
    Probe probe(const QByteArray&, bool) override
    {
        // Every entry is saved as it is recorded: the store's log is written.
        auto watcher = std::make_shared<QFileSystemWatcher>(QStringList { m_home.filePath("data/Quorvel/default.store-wal") });
        auto writtenAt = std::make_shared<qint64>(0);
        QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, [writtenAt] {
            if (!*writtenAt)
                *writtenAt = epochMilliseconds();
        });
        return { [watcher, writtenAt] { return *writtenAt != 0; }, [writtenAt] { return *writtenAt; } };
    }

private:
    QString m_binary;
};

class CopyQ : public Subject {
public:
    CopyQ()
        : Subject(QStringLiteral("CopyQ"))
    {
    }
    void fill() override
    {
        startShowing();
        copyq({ "config", "maxitems", QString::number(HistoryBench::historySize) });
        std::mt19937 random(7);
        for (int first = 0; first < HistoryBench::historySize; first += 500) {
            QStringList add { "add" };
            for (int n = first; n < first + 500; ++n)
                add << HistoryBench::entryText(random, n);
            copyq(add);
        }
        std::printf("CopyQ history: %s entries\n", qPrintable(copyq({ "count" }).trimmed()));
        stop();
    }
    bool startShowing() override { return launchShowing(QStringLiteral("copyq"), { "--start-server", "show" }); }
    void stop() override
    {
        copyq({ "exit" });
        waitFor([this] { return processes().empty(); }, 10000);
        m_process.reset();
    }
    void hideWindows() override
    {
        copyq({ "hide" });
        waitFor([this] { return !showsWindow(processes()); }, 5000);
    }
    Probe probe(const QByteArray& data, bool image) override
    {
        // A script in CopyQ asks for its newest item every millisecond and prints the moment it
        // matches. CopyQ hands the script's output over only at its end: the script is given a
        // moment to start.
        auto script = std::make_shared<QProcess>();
        script->setProcessEnvironment(m_environment);
        const QString check = image ? QStringLiteral("read('image/png', 0).length == %1").arg(data.size())
                                    : QStringLiteral("str(read(0)) == '%1'").arg(QString::fromUtf8(data));
        script->start(QStringLiteral("copyq"), { "eval", QStringLiteral("while (!(%1)) sleep(1); print(Date.now())").arg(check) });
        settle(500);
        return { [script] { return script->state() != QProcess::Running; },
                 [script] { return script->readAllStandardOutput().trimmed().toLongLong(); } };
    }
    std::set<qint64> processes() const override
    {
        // The server leaves the process that started it: CopyQ's are found by their home folder.
        std::set<qint64> result;
        const QByteArray home = "HOME=" + m_home.path().toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "copyq" || !environ.open(QIODevice::ReadOnly))
                continue;
            if (environ.readAll().split('\0').contains(home))
                result.insert(entry.toLongLong());
        }
        return result;
    }
};

void printFigures(const Subject& subject, const char* label, const Figures& figures)
{
    std::printf("%-8s %-44s median %7.1f ms, worst %7.1f ms over %zu (load %s)\n", qPrintable(subject.name()), label,
                figures.median(), figures.worst(), figures.values.size(), qPrintable(loadAverage()));
    std::fflush(stdout);
}

void printUsage(const Subject& subject, const char* moment, const Usage& usage)
{
    std::printf("%-8s %-44s RSS %6.1f MB, peak %6.1f MB (%zu processes)\n", qPrintable(subject.name()), moment,
                usage.rssMegabytes, usage.peakMegabytes, subject.processes().size());
    std::fflush(stdout);
}

// The time from another program's copy to its entry in the history.
double copyToHistory(Subject& subject, Clipboard& clipboard, const QByteArray& data, bool image)
{
    Probe probe = subject.probe(data, image);
    const qint64 copiedAt = epochMilliseconds();
    clipboard.copy(data, image ? QStringLiteral("image/png") : QString());
    if (waitFor(probe.done, 10000) < 0)
        return -1;
    return double(probe.doneAt() - copiedAt);
}

void measureIdleAndCopies(Subject& subject, Clipboard& clipboard)
{
    const Usage before = usageOf(subject.processes());
    settle(60000);
    const Usage after = usageOf(subject.processes());
    std::printf("%-8s %-44s %lld CPU ticks, %lld wake-ups (context switches) (load %s)\n", qPrintable(subject.name()),
                "idle 60 s, windows hidden, nothing copied", after.ticks - before.ticks, switchesBetween(before, after),
                qPrintable(loadAverage()));

    Figures copies;
    for (int n = 0; n < 30; ++n) {
        copies.add(copyToHistory(subject, clipboard, copyText(n).toUtf8(), false));
        settle(800);
    }
    printFigures(subject, "xclip copy to the history", copies);
}

void measureImages(Subject& subject, Clipboard& clipboard)
{
    const Usage beforeImages = usageOf(subject.processes());
    printUsage(subject, "before 20 image copies", beforeImages);
    Figures images;
    for (int n = 0; n < 20; ++n) {
        images.add(copyToHistory(subject, clipboard, screenshotPng(n, QSize(1920, 1080)), true));
        settle(1000);
        if (images.values.empty()) {
            // CopyQ records images only with its plugins (Debian: copyq-plugins).
            std::printf("%-8s %-44s\n", qPrintable(subject.name()), "first image not recorded in 10 s: no image figures");
            clipboard.release();
            return;
        }
    }
    clipboard.release();
    printFigures(subject, "1920x1080 PNG copy to the history", images);
    printUsage(subject, "after 20 image copies", usageOf(subject.processes()));
    settle(30000);
    const Usage later = usageOf(subject.processes());
    printUsage(subject, "30 s later", later);
    std::printf("%-8s %-44s %+.1f MB (load %s)\n", qPrintable(subject.name()), "RSS 30 s after the images, against before",
                later.rssMegabytes - beforeImages.rssMegabytes, qPrintable(loadAverage()));
    settle(40000);
    const Usage muchLater = usageOf(subject.processes());
    printUsage(subject, "70 s later", muchLater);
    std::printf("%-8s %-44s %+.1f MB\n", qPrintable(subject.name()), "RSS 70 s after the images, against before",
                muchLater.rssMegabytes - beforeImages.rssMegabytes);
}

// In a fresh process, so that its peak is the large image's.
void measureLargeImage(Subject& subject, Clipboard& clipboard)
{
    subject.stop();
    settle(1000);
    if (!subject.startShowing())
        return;
    subject.hideWindows();
    settle(2000);
    const double milliseconds = copyToHistory(subject, clipboard, screenshotPng(99, QSize(8000, 6000)), true);
    std::printf("%-8s %-44s %7.1f ms (load %s)\n", qPrintable(subject.name()), "8000x6000 PNG copy to the history",
                milliseconds, qPrintable(loadAverage()));
    settle(3000);
    printUsage(subject, "3 s after recording an 8000x6000 PNG", usageOf(subject.processes()));
    // Its renditions and analysis take longer on a busy machine.
    settle(60000);
    printUsage(subject, "63 s after recording an 8000x6000 PNG", usageOf(subject.processes()));
}

void measure(Subject& subject, bool imagesOnly)
{
    subject.fill();
    if (!subject.startShowing()) {
        std::printf("%s: no window came up\n", qPrintable(subject.name()));
        return;
    }
    settle(3000);
    printUsage(subject, "started, window shown", usageOf(subject.processes()));
    subject.hideWindows();
    settle(5000);

    Clipboard clipboard;
    if (!imagesOnly)
        measureIdleAndCopies(subject, clipboard);
    measureImages(subject, clipboard);
    if (subject.name() == QLatin1String("Quorvel"))
        measureLargeImage(subject, clipboard);
    subject.stop();
}

// Restarts taken in turns, one app after the other in each round, so that both meet the same
// load on a shared machine. Each app is filled and stopped before.
void measureRestarts(const std::vector<Subject*>& subjects, int rounds)
{
    std::vector<Figures> restarts(subjects.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            settle(1000);
            QElapsedTimer timer;
            timer.start();
            if (subjects[i]->startShowing())
                restarts[i].add(double(timer.nsecsElapsed()) / 1e6);
            settle(2000);
            subjects[i]->stop();
        }
    }
    for (std::size_t i = 0; i < subjects.size(); ++i)
        printFigures(*subjects[i], "restart to a shown main window", restarts[i]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--fill") {
        QCoreApplication app(argc, argv);
        HistoryBench::fillStore(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || argc < 2) {
        std::fprintf(stderr, "usage (under an X server with a window manager): bench_RealApp path/to/quorvel "
                             "[--restarts N [--baseline path/to/other/quorvel] | --images]\n");
        return 1;
    }
    // `--restarts N` takes only the restarts, N rounds, `--baseline` adds another build of ours to
    // them (before and after a change, in the same run); `--images` only the image figures.
    const QStringList options = app.arguments().mid(2);
    const bool restartsOnly = options.value(0) == QLatin1String("--restarts");
    const int rounds = restartsOnly ? std::max(1, options.value(1).toInt()) : 5;
    const bool imagesOnly = options.value(0) == QLatin1String("--images");
    const qsizetype baseline = options.indexOf(QStringLiteral("--baseline"));
    std::printf("load at the start: %s\n", qPrintable(loadAverage()));
    std::vector<std::unique_ptr<Subject>> subjects;
    subjects.push_back(std::make_unique<Quorvel>(QString::fromLocal8Bit(argv[1])));
    if (restartsOnly && baseline >= 0)
        subjects.push_back(std::make_unique<Quorvel>(options.value(baseline + 1), QStringLiteral("Baseline")));
    if (!QStandardPaths::findExecutable(QStringLiteral("copyq")).isEmpty())
        subjects.push_back(std::make_unique<CopyQ>());
    else
        std::printf("CopyQ is not installed: no side-by-side figures\n");
    std::vector<Subject*> measured;
    for (const auto& subject : subjects) {
        if (restartsOnly)
            subject->fill();
        else
            measure(*subject, imagesOnly);
        measured.push_back(subject.get());
    }
    if (!imagesOnly)
        measureRestarts(measured, rounds);
    return 0;
}
