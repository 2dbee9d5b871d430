// Times the main road of the whole application against mousepad, 20 rounds: from the hot key
// (an xdotool press, whose start-up is in each figure) until the main panel is up with the grabbed
// text, and from the paste of a result until it has replaced mousepad's selection (read through
// accessibility; the whole text is then checked through its PRIMARY selection). Run by hand under an X server with a window
// manager and a session bus, e.g.
//   xvfb-run -a dbus-run-session bash -c 'openbox & sleep 0.5; build-bench/bench/bench_MainRoad'
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/NoTrayNote.h"
#include "App/QuorvelApp.h"
#include "MousepadWindow.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Workflow/ContentViewModel.h"
#include "TemporaryXdg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int rounds = 20;
const QString original = QStringLiteral("hello world");

struct Figures {
    std::vector<double> milliseconds;
    int done = 0;

    void add(qint64 nanoseconds, bool arrived)
    {
        milliseconds.push_back(double(nanoseconds) / 1e6);
        done += arrived ? 1 : 0;
    }
    bool print(const char* what)
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        const std::size_t middle = milliseconds.size() / 2;
        std::printf("%s: median %.1f ms, worst %.1f ms, %d of %d\n", what,
                    (milliseconds[middle - 1] + milliseconds[middle]) / 2, milliseconds.back(), done, rounds);
        return done == rounds;
    }
};

std::optional<QString> selectedText(qint64 pid)
{
    Accessibility& accessibility = Platform::accessibility();
    const AccessibleElementRef element = accessibility.focusedElement(pid).value_or(nullptr);
    return element ? accessibility.selectedText(element) : std::nullopt;
}

QString mousepadText()
{
    MousepadWindow::run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+a") });
    return MousepadWindow::run(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary") });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server\n");
        return 1;
    }
    const TemporaryXdg xdg;
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setKeychain(std::make_unique<InMemoryKeychain>());
    Platform::userDefaults().setValue(QString::fromLatin1(NoTrayNote::shownKey), true);
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    AppSettingsStore::shared().setAutoCheckForUpdates(0);
    const MousepadWindow mousepad(original);
    if (!mousepad.isOpen())
        return 1;
    QuorvelApp quorvel;
    AppDelegate& shell = *quorvel.delegate();
    if (!QTest::qWaitFor([&] { return shell.panel() && shell.panel()->isVisible(); }, 10000))
        return 1;
    ClickThroughPanel& panel = *shell.panel();
    ContentViewModel& model = *QuorvelApp::sharedViewModel();

    Figures hotkey;
    Figures paste;
    for (int round = 0; round < rounds; ++round) {
        MousepadWindow::run("xdotool", { "windowactivate", "--sync", mousepad.window() });
        MousepadWindow::run("xdotool", { "key", "ctrl+Home", "shift+Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right" });
        QElapsedTimer timer;
        timer.start();
        MousepadWindow::run("xdotool", { "key", "ctrl+shift+v" });
        const bool shown = QTest::qWaitFor([&] { return panel.isActiveWindow() && model.grabbedText() == "hello"; }, 5000);
        hotkey.add(timer.nsecsElapsed(), shown);

        model.requests().setUpdatedContent(QStringLiteral("HELLO"));
        timer.restart();
        model.pasteResult(false);
        // The paste replaces the selected "hello"; reading the text selects it, so only after that.
        const bool taken = QTest::qWaitFor([&] { return selectedText(mousepad.processIdentifier()) == QString(); }, 5000);
        const qint64 elapsed = timer.nsecsElapsed();
        paste.add(elapsed, taken && QTest::qWaitFor([&] { return mousepadText() == "HELLO world"; }, 5000));
        MousepadWindow::run("xdotool", { "key", "ctrl+a" });
        MousepadWindow::run("xdotool", { "type", original });
    }
    const bool allHotkeys = hotkey.print("hot key to panel with the text");
    const bool allPastes = paste.print("paste into mousepad");
    return allHotkeys && allPastes ? 0 : 1;
}
