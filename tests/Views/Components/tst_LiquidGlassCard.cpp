#include "Views/Components/LiquidGlassCard.h"

#include <QTest>

class tst_LiquidGlassCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A hidden card lets go of its shadow; shown again, it draws the same shadow.
    void shadowComesBackAfterHiding()
    {
        QWidget window;
        window.resize(300, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* card = new LiquidGlassCard(12, &window);
        card->setGeometry(60, 50, 180, 100);
        window.show();
        const QPoint besideCard(56, 100);
        const QRgb before = window.grab().toImage().pixel(besideCard);
        QVERIFY(qGray(before) < 255);

        card->hide();
        QCOMPARE(window.grab().toImage().pixel(besideCard), QColor(Qt::white).rgb());
        card->show();
        QCOMPARE(window.grab().toImage().pixel(besideCard), before);
    }
};

QTEST_MAIN(tst_LiquidGlassCard)
#include "tst_LiquidGlassCard.moc"
