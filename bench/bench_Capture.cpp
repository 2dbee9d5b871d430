// Times the selected-text capture against mousepad: from the call that the hot key makes to the
// captured text, 20 times, with the clipboard held by another program at first. Run by hand under
// an X server with a window manager, e.g.
//   xvfb-run -a bash -c 'openbox & sleep 0.5; build-bench/bench/bench_Capture'
#include "App/SystemAutomationManager.h"
#include "MousepadWindow.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int rounds = 20;
const QString selection = QStringLiteral("the text the benchmark captures");

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server\n");
        return 1;
    }
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    QProcess owner;
    owner.start("xclip", { "-quiet", "-selection", "clipboard", "-i" });
    owner.write("held by another program");
    owner.closeWriteChannel();
    const MousepadWindow mousepad(selection);
    if (!mousepad.isOpen())
        return 1;
    MousepadWindow::run("xdotool", { "key", "ctrl+a" });
    QTest::qWait(500);

    SystemAutomationManager automation(nullptr, nullptr);
    std::vector<double> milliseconds;
    int captured = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto result = automation.captureSelectedText();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        captured += result.text == selection ? 1 : 0;
        QTest::qWait(100);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("capture in mousepad: median %.1f ms, worst %.1f ms, %d of %d captured\n",
                (milliseconds[rounds / 2 - 1] + milliseconds[rounds / 2]) / 2, milliseconds.back(), captured, rounds);
    owner.kill();
    owner.waitForFinished();
    return captured == rounds ? 0 : 1;
}
