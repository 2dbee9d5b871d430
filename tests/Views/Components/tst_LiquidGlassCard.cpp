#include "Views/Components/GlassShadowEffect.h"
#include "Views/Components/LiquidGlassCard.h"

#include <QPainter>
#include <QTest>

class tst_LiquidGlassCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ninePatchMatchesTheWholeShadow_data()
    {
        QTest::addColumn<QSize>("card");
        QTest::addColumn<qreal>("cornerRadius");
        QTest::newRow("panel card") << QSize(420, 560) << qreal(12);
        QTest::newRow("wide low field") << QSize(700, 64) << qreal(8);
        QTest::newRow("just settled") << QSize(65, 65) << qreal(8);
        QTest::newRow("one past settled") << QSize(66, 67) << qreal(8);
        QTest::newRow("smaller than a tile") << QSize(40, 30) << qreal(8);
        QTest::newRow("fractional radius") << QSize(300, 200) << qreal(6.5);
    }

    // Drawn from its small nine-patch, the shadow is the one blurred whole, wherever it shows
    // (only the card's middle, which the card covers, is left out).
    void ninePatchMatchesTheWholeShadow()
    {
        QFETCH(QSize, card);
        QFETCH(qreal, cornerRadius);
        const QImage expected = GlassShadowEffect::shadowOf(card, cornerRadius);
        const QImage tile = GlassShadowEffect::shadowTile(card, cornerRadius);
        // Small whatever the card's size.
        QVERIFY(tile.width() <= 128 && tile.height() <= 128);
        QImage drawn(expected.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            const int margin = GlassShadowEffect::margin();
            GlassShadowEffect::drawShadow(painter, QRectF(QPointF(margin, margin), QSizeF(card)), tile);
        }
        // The middle patch: from the tile's middle line to as far from the far end as the tile's rest.
        const QPoint middle(tile.width() / 2, tile.height() / 2);
        const QPoint rest(tile.width() - middle.x() - 1, tile.height() - middle.y() - 1);
        const QRect covered(middle, QSize(expected.width() - rest.x(), expected.height() - rest.y()) - QSize(middle.x(), middle.y()));
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                if (covered.contains(x, y))
                    continue;
                worst = std::max(worst, std::abs(qAlpha(expected.pixel(x, y)) - qAlpha(drawn.pixel(x, y))));
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("alpha differs by %1").arg(worst)));
    }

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
