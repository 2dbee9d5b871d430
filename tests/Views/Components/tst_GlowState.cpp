/*
 * Checks an animated gradient glow from its timing rules up to its pixels. GlowState is first
 * driven by hand, with no widget or clock, to pin down its phase steps and when its timer starts
 * and stops. A GradientGlow in a shown window then runs on a manual scheduler, so its ticks can be
 * counted exactly. The remaining tests sample frames from GlowRenderer, compare reduced frames
 * with full-scale ones as composed on screen, and check the scheme's colours.
 */
#include "Model/PanelEvents.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/GlowRenderer.h"
#include "Views/Components/GlowState.h"
#include "Views/Components/GradientGlow.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Ownership moves to Platform, so the reference is taken before the move. It must not be used once
// Platform has been given another scheduler.
ManualScheduler& installScheduler()
{
    auto scheduler = std::make_unique<ManualScheduler>();
    ManualScheduler& reference = *scheduler;
    Platform::setMainScheduler(std::move(scheduler));
    return reference;
}

// Takes a point in unscaled frame coordinates and multiplies it by frameScale, because the stored
// frame is smaller than the area it covers. The hue comes back as a fraction of the colour circle,
// not in degrees.
double hueAt(const QImage& image, QPointF logical)
{
    const QPoint pixel = (logical * GlowRenderer::frameScale).toPoint();
    return image.pixelColor(pixel).hsvHueF();
}

// The frame as the glow draws it over the field's backdrop.
QImage onScreen(const QImage& frame, QSize size, bool dark)
{
    QImage screen(size, QImage::Format_ARGB32_Premultiplied);
    // An opaque backdrop turns the frame's transparency into plain colour, so two results can be
    // compared by red, green and blue alone.
    screen.fill(dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    QPainter painter(&screen);
    // A reduced frame is stretched to the full size here. Without smooth scaling its enlarged
    // pixels would show up as differences.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(GlassStyle::glowOpacity(dark));
    painter.drawImage(QRectF(QPointF(), QSizeF(size)), frame);
    return screen;
}

// Reads b at a's coordinates, so both images must have the same size. Alpha is not compared.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return largest;
}

} // namespace

class tst_GlowState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullTurnIsExactlyZero()
    {
        GlowState state;
        state.comeOnScreen(true, true);
        QList<double> phases;
        // A turn is 45 steps of 8 degrees: the 44th step gives 44 * 8 = 352, and the 45th must
        // wrap to 0 instead of reaching 360.
        for (int i = 0; i < 45; ++i) {
            state.advancePhase();
            phases << state.phase();
        }
        // QCOMPARE on doubles allows a relative error, which is nothing at all when one side is
        // zero, so a rounding residue would fail here.
        QCOMPARE(state.phase(), 0.0);
        QCOMPARE(phases.at(44), 0.0);
        QCOMPARE(phases.at(43), 352.0);
        for (double phase : phases)
            QVERIFY(phase >= 0 && phase < 360);
    }

    void receiversStartAndStop_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("starts");

        // Each row lists events sent after the glow has come on screen with the app active. That
        // first start is counted, so a row whose events start nothing still expects 1.
        QTest::newRow("shown") << QStringList {} << true << 1;
        QTest::newRow("resign stops") << QStringList { "resign" } << false << 1;
        QTest::newRow("resign, become restarts") << QStringList { "resign", "become" } << true << 2;
        QTest::newRow("second become does not restart") << QStringList { "become", "become" } << true << 1;
        QTest::newRow("hidden window: become does not start") << QStringList { "hide", "resign", "become" } << false << 1;
        QTest::newRow("show restarts when active") << QStringList { "hide", "show" } << true << 2;
        QTest::newRow("show while inactive stays stopped") << QStringList { "hide", "resign", "show" } << false << 1;
        QTest::newRow("second show does not restart") << QStringList { "show" } << true << 1;
    }

    void receiversStartAndStop()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, running);
        QFETCH(int, starts);
        GlowState state;
        state.comeOnScreen(true, true);
        // Taken after comeOnScreen, so this generation already stands for the first start. In the
        // row "resign, become" it grows by one, and 1 + 1 gives the 2 starts expected.
        const quint64 first = state.timerGeneration();
        for (const QString& event : events) {
            if (event == "become")
                state.appDidBecomeActive();
            else if (event == "resign")
                state.appDidResignActive();
            else if (event == "hide")
                state.windowDidHide();
            else
                state.windowDidShow();
        }
        QCOMPARE(state.isTimerRunning(), running);
        QCOMPARE(int(state.timerGeneration() - first) + 1, starts);
    }

    void comingOnScreenWhileInactiveRunsAnyway()
    {
        GlowState state;
        // The first argument says whether the app is active. Coming on screen starts the timer
        // even when it is not.
        state.comeOnScreen(false, true);
        QVERIFY(state.isTimerRunning());
        QVERIFY(!state.isAppActive());
        state.appDidResignActive(); // already inactive: keeps turning
        QVERIFY(state.isTimerRunning());
        const quint64 generation = state.timerGeneration();
        state.appDidBecomeActive();
        // The timer was already running, yet becoming active starts it anew, because the state
        // changes from inactive to active. With the app already active, a further "become" leaves
        // the generation alone.
        QCOMPARE(state.timerGeneration(), generation + 1);
        state.windowDidHide();
        QVERIFY(!state.isTimerRunning());
    }

    void glowTicksThroughTheSchedulerAndStopsOnHide()
    {
        // Installed before the glow exists, so that its very first tick is already scheduled on
        // the manual clock.
        ManualScheduler& scheduler = installScheduler();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The margins leave room around the field, as the glow reaches past it by the outset on
        // all four sides.
        layout->setContentsMargins(40, 40, 40, 40);
        auto* field = new QWidget;
        field->setFixedSize(200, 40);
        layout->addWidget(field);
        auto* glow = new GradientGlow(field, 8);
        window.show();
        QVERIFY(glow->isVisible());
        QVERIFY(glow->state().isTimerRunning());
        QCOMPARE(glow->geometry(), field->geometry().adjusted(-GlowRenderer::outset, -GlowRenderer::outset,
                                       GlowRenderer::outset, GlowRenderer::outset));

        for (int tick = 0; tick < 3; ++tick)
            scheduler.advance(std::chrono::milliseconds(GradientGlow::tickIntervalMs));
        QCOMPARE(glow->state().phaseIndex(), 3);

        // A restart replaces the running chain: it never ticks twice as fast.
        glow->handleApplicationStateChanged(Qt::ApplicationInactive);
        glow->handleApplicationStateChanged(Qt::ApplicationActive);
        // One interval must move the index from 3 to 4. If the chain from before the restart were
        // still alive, it would tick as well and give 5.
        scheduler.advance(std::chrono::milliseconds(GradientGlow::tickIntervalMs));
        QCOMPARE(glow->state().phaseIndex(), 4);

        Q_EMIT PanelEvents::shared().windowDidHide();
        scheduler.advance(1s);
        QCOMPARE(glow->state().phaseIndex(), 4);
        // The unchanged index alone would not show that the chain has ended; an empty queue shows
        // that no tick is left waiting.
        QCOMPARE(scheduler.pendingCount(), 0);

        Q_EMIT PanelEvents::shared().windowDidShow(false);
        scheduler.advance(std::chrono::milliseconds(GradientGlow::tickIntervalMs));
        QCOMPARE(glow->state().phaseIndex(), 5);
        QVERIFY(!glow->grab().isNull());
        Platform::setMainScheduler(nullptr);
    }

    // The gradient runs clockwise from its phase: at phase 0 the first colour (blue) is at three
    // o'clock and the second (purple) a quarter turn clockwise, at six o'clock.
    void gradientRunsClockwiseFromThePhase_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("bottomHue");
        QTest::addColumn<double>("topHue");
        // The hues are fractions: 0.6 is the blue and 0.8 the purple. Turning the phase by 90
        // moves blue from three o'clock to six o'clock, so the bottom goes from 0.8 to 0.6.
        QTest::newRow("phase 0") << 0.0 << 0.8 << 0.15;
        QTest::newRow("phase 90") << 90.0 << 0.6 << 0.95;
    }

    void gradientRunsClockwiseFromThePhase()
    {
        QFETCH(double, phase);
        QFETCH(double, bottomHue);
        QFETCH(double, topHue);
        const QSizeF field(200, 200);
        const QImage frame = GlowRenderer::renderFrame(field, 8, phase, true);
        // The frame includes the outset on each side, so the middle of the 200 wide field lies at
        // the outset plus 100. Image y grows downwards, which makes centre + 60 the bottom sample.
        const double centre = GlowRenderer::outset + 100;
        QVERIFY(qAbs(hueAt(frame, { centre, centre + 60 }) - bottomHue) < 0.04);
        QVERIFY(qAbs(hueAt(frame, { centre, centre - 60 }) - topHue) < 0.04);
    }

    // Frames are kept small; drawn scaled up they look as frames drawn at full scale do.
    void smallFramesLookLikeFullScaleOnes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("phase");
        QTest::newRow("light") << false << 0.0;
        // The turned phases are ones the animation really reaches: 136 is 17 steps of 8 degrees
        // and 264 is 33.
        QTest::newRow("light, turned") << false << 136.0;
        QTest::newRow("dark") << true << 0.0;
        QTest::newRow("dark, turned") << true << 264.0;
    }

    void smallFramesLookLikeFullScaleOnes()
    {
        QFETCH(bool, dark);
        QFETCH(double, phase);
        const QSizeF field(700, 64);
        const QSize widget = (field + QSizeF(2 * GlowRenderer::outset, 2 * GlowRenderer::outset)).toSize();
        const QImage small = GlowRenderer::renderFrame(field, 8, phase, dark);
        // All 45 frames of a turn together must stay below one mebibyte, which leaves about 23,300
        // bytes for one frame.
        QVERIFY(small.sizeInBytes() * 45 < 1024 * 1024);
        const QImage full = GlowRenderer::renderFrame(field, 8, phase, dark, 1.0);
        const int difference = largestChannelDifference(onScreen(small, widget, dark), onScreen(full, widget, dark));
        // Scaling may shift a channel by at most 3 of 255 levels. The message carries the measured
        // value when the check fails.
        QVERIFY2(difference <= 3, qPrintable(QString::number(difference)));
    }

    void schemeColours()
    {
        // QColor::rgb() reports full opacity whatever the colour's alpha, so these lines compare
        // the hue only and the alpha is checked separately below.
        QCOMPARE(GlassStyle::cardBorderColor(true).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(GlassStyle::cardBorderColor(false).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(GlassStyle::cardBorderColor(true).alphaF(), GlassStyle::cardBorderColor(false).alphaF());
        QCOMPARE(GlassStyle::glowOpacity(true), 0.18);
        QCOMPARE(GlassStyle::glowOpacity(false), 0.22);
        QVERIFY(GlassStyle::backdropColor(QPalette(Qt::black), false).alphaF() == 1.0);
    }
};

QTEST_MAIN(tst_GlowState)
#include "tst_GlowState.moc"
