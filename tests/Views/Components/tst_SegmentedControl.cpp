#include "DarkPalette.h"
#include "Views/Components/SegmentedControl.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

// The segmented picker of the settings form and the provider popover.
class tst_SegmentedControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A picker built in the light palette takes the dark one's colours when the desktop switches:
    // the chosen segment in the accent colour, the others in the button colour.
    void followsAChangeOfTheme()
    {
        const QPalette light = QApplication::palette();
        const auto restore = qScopeGuard([light] { QApplication::setPalette(light); });
        SegmentedControl picker({ QStringLiteral("Local"), QStringLiteral("Bring your own key") }, QStringLiteral("Provider"));
        picker.setCurrentIndex(0);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QPalette dark = darkPalette();
        QApplication::setPalette(dark);
        const QList<QPushButton*> segments = picker.findChildren<QPushButton*>();
        QCOMPARE(segments.size(), 2);
        // A point of the segment's background, inside its outline and above its text.
        const auto fill = [](QPushButton* segment) { return segment->grab().toImage().pixelColor(segment->width() / 2, 2).rgb(); };
        QTRY_COMPARE(fill(segments[0]), dark.color(QPalette::Highlight).rgb());
        QCOMPARE(fill(segments[1]), dark.color(QPalette::Button).rgb());
    }
};

QTEST_MAIN(tst_SegmentedControl)
#include "tst_SegmentedControl.moc"
