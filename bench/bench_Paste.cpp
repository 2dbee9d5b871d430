// Times a paste into mousepad: from `pasteToTarget`, with another window in front as our panel
// would be, until mousepad's text is the pasted one (read back through its PRIMARY selection,
// which adds an xclip run to each figure). 20 rounds. Run by hand under an X server with a window
// manager, e.g.  xvfb-run -a bash -c 'openbox & sleep 0.5; build-bench/bench/bench_Paste'
#include "App/SystemAutomationManager.h"
#include "App/TrackingFocusManager.h"
#include "MousepadWindow.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int rounds = 20;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server\n");
        return 1;
    }
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    const MousepadWindow mousepad(QStringLiteral("text before the paste"));
    if (!mousepad.isOpen())
        return 1;
    const QString& editor = mousepad.window();
    QTest::qWait(300);
    TrackingFocusManager tracker;
    tracker.setLastUserApp(Platform::workspace().frontmostApplication());
    QProcess panel;
    panel.start("xterm", { "-geometry", "20x2+600+0" });
    const QString panelWindow = MousepadWindow::windowOfClass("XTerm");

    SystemAutomationManager automation(nullptr, &tracker);
    std::vector<double> milliseconds;
    int pasted = 0;
    for (int round = 0; round < rounds; ++round) {
        MousepadWindow::run("xdotool", { "windowactivate", "--sync", editor });
        MousepadWindow::run("xdotool", { "key", "ctrl+a" });
        MousepadWindow::run("xdotool", { "windowactivate", "--sync", panelWindow });
        const QString text = QStringLiteral("pasted %1").arg(round);
        PasteboardItem item;
        item.setString(PasteboardType::string, text);
        Platform::pasteboard().writeItem(item);
        QElapsedTimer timer;
        timer.start();
        const bool posted = automation.pasteToTarget();
        const bool arrived = posted && QTest::qWaitFor([&] {
            MousepadWindow::run("xdotool", { "key", "ctrl+a" });
            return MousepadWindow::run("xclip", { "-o", "-selection", "primary" }) == text;
        }, 5000);
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        pasted += arrived ? 1 : 0;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("paste into mousepad: median %.1f ms, worst %.1f ms, %d of %d pasted\n",
                (milliseconds[rounds / 2 - 1] + milliseconds[rounds / 2]) / 2, milliseconds.back(), pasted, rounds);
    panel.kill();
    panel.waitForFinished();
    return pasted == rounds ? 0 : 1;
}
