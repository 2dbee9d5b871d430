/*
 * Drives two button labels with hand-operated platform services and checks what they compute and
 * draw. A test hands its scheduler, clock or workspace to Platform before it builds the label, and
 * keeps a plain reference where it has to move time itself. The stop label is checked as a pure
 * function of the seconds and as a shown widget that schedules its own redraws. The icon label is
 * checked by its state and by a pixel of its grabbed picture.
 */
#include "Model/ClipboardSourceContext.h"
#include "InMemoryWorkspace.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/ProcessingStopButtonLabel.h"
#include "Views/Components/SourceAppIconButtonLabel.h"

#include <QProxyStyle>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class NoAnimationStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        // A duration of zero is how a Qt style says that widgets should not animate; other hints
        // pass through unchanged.
        if (hint == SH_Widget_Animation_Duration)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

class tst_ButtonLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // Qt Test runs this after each test function and data row, failed ones included, so
        // nothing installed here reaches the next test.
        Platform::setMainScheduler(nullptr);
        Platform::setClock(nullptr);
        Platform::setWorkspace(nullptr);
    }

    void stopLabelFrames_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("scale");

        QTest::newRow("start of a period") << 1200.0 << false << 0.0 << 1.0;
        // The rows fit a period of 1.2 s and a swing of 0.035: 1200 s is 1000 whole periods, so
        // 1200.3 leaves 0.3 / 1.2 = 0.25, where the sine is 1 and the scale 1.035.
        QTest::newRow("quarter: largest") << 1200.3 << false << 0.25 << 1.035;
        QTest::newRow("half") << 1200.6 << false << 0.5 << 1.0;
        QTest::newRow("three quarters: smallest") << 1200.9 << false << 0.75 << 0.965;
        QTest::newRow("reduce motion stands still") << 1200.3 << true << 0.0 << 1.0;
        QTest::newRow("reduce motion, later") << 1200.9 << true << 0.0 << 1.0;
    }

    void stopLabelFrames()
    {
        QFETCH(double, seconds);
        QFETCH(bool, reduceMotion);
        QFETCH(double, phase);
        QFETCH(double, scale);
        const auto frame = ProcessingStopButtonLabel::frameAt(seconds, reduceMotion);
        QVERIFY(qAbs(frame.phase - phase) < 1e-9);
        QVERIFY(qAbs(frame.scale - scale) < 1e-9);
    }

    void stopLabelRedrawsAtMost30TimesASecondWhileShown()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // The reference is taken before the move; ownership passes to Platform, but the object
        // stays at its address.
        ManualScheduler& manual = *scheduler;
        Platform::setMainScheduler(std::move(scheduler));
        auto clock = std::make_unique<ManualClock>();
        ManualClock& time = *clock;
        Platform::setClock(std::move(clock));

        ProcessingStopButtonLabel label;
        QCOMPARE(manual.pendingCount(), 0);
        label.show();
        int redraws = 0;
        for (int ms = 0; ms < 1000; ms += 1) {
            redraws += manual.advance(1ms);
            time.advance(1ms);
        }
        QVERIFY(redraws <= 30);
        QVERIFY(redraws >= 25);
        const double phaseBefore = label.currentFrame().phase;
        // 300 ms is a quarter of the period. A phase of 0.9 would wrap to 0.15, a difference of
        // -0.75, hence the second alternative.
        time.advance(300ms);
        QVERIFY(qAbs(label.currentFrame().phase - phaseBefore - 0.25) < 1e-6
            || qAbs(label.currentFrame().phase - phaseBefore + 0.75) < 1e-6);

        label.hide();
        // A frame scheduled before hide() may still come due in this second, but it must not
        // schedule another.
        manual.advance(1s);
        QCOMPARE(manual.pendingCount(), 0);
    }

    void stopLabelWithReduceMotionIsStatic()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        ManualScheduler& manual = *scheduler;
        Platform::setMainScheduler(std::move(scheduler));
        // setStyle() takes no ownership, so the style is declared before the label and outlives
        // it.
        NoAnimationStyle style;
        ProcessingStopButtonLabel label;
        label.setStyle(&style);
        label.show();
        QVERIFY(label.reducesMotion());
        QCOMPARE(manual.pendingCount(), 0);
        QCOMPARE(label.currentFrame().phase, 0.0);
        QCOMPARE(label.currentFrame().scale, 1.0);
        QVERIFY(!label.grab().isNull());
    }

    void sourceIconOrDashedSymbol()
    {
        auto workspace = std::make_unique<InMemoryWorkspace>();
        QPixmap red(64, 64);
        red.fill(Qt::red);
        workspace->icons.insert(QStringLiteral("/opt/editor/editor.desktop"), QIcon(red));
        workspace->applications.insert(QStringLiteral("org.example.Editor"), QStringLiteral("/opt/editor/editor.desktop"));
        Platform::setWorkspace(std::move(workspace));

        SourceAppIconButtonLabel label(22);
        QVERIFY(!label.showsAppIcon());
        ClipboardSourceContext known;
        known.bundleIdentifier = QStringLiteral("org.example.Editor");
        label.setContext(&known);
        QVERIFY(label.showsAppIcon());
        const QImage shown = label.grab().toImage();
        // The centre pixel lies well inside the solid red icon, away from edges that scaling could
        // blend.
        QCOMPARE(shown.pixelColor(shown.rect().center()), QColor(Qt::red));

        ClipboardSourceContext unknown;
        unknown.bundleIdentifier = QStringLiteral("org.example.Gone");
        label.setContext(&unknown);
        QVERIFY(!label.showsAppIcon());
        label.setContext(nullptr);
        QVERIFY(!label.showsAppIcon());
        QVERIFY(!label.grab().isNull());
    }
};

QTEST_MAIN(tst_ButtonLabels)
#include "tst_ButtonLabels.moc"
