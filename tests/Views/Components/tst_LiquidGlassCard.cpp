#include "Views/Components/GlassShadowEffect.h"
#include "Views/Components/LiquidGlassCard.h"

#include <QPainter>
#include <QTest>

namespace {

// A card of 180 × 100 at (60, 50) on a white window, shown.
struct CardOnWhite {
    explicit CardOnWhite(QSize size)
    {
        window.resize(size);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        card = new LiquidGlassCard(12, &window);
        card->setGeometry(60, 50, 180, 100);
        window.show();
    }

    QWidget window;
    LiquidGlassCard* card = nullptr;
};

} // namespace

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

    // A card under an animation repaints on every frame: its body is drawn once for its size and
    // palette, as it is drawn in place.
    void bodyIsDrawnOnce()
    {
        const QSize size(180, 100);
        const QPixmap first = LiquidGlassCard::body(size, 12, false, 1.0);
        QCOMPARE(LiquidGlassCard::body(size, 12, false, 1.0).cacheKey(), first.cacheKey());
        QVERIFY(LiquidGlassCard::body(size, 12, true, 1.0).cacheKey() != first.cacheKey());
        QVERIFY(LiquidGlassCard::body(size + QSize(0, 1), 12, false, 1.0).cacheKey() != first.cacheKey());
        QCOMPARE(LiquidGlassCard::body(size, 12, false, 2.0).size(), size * 2);
        QImage direct(size, QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::transparent);
        {
            QPainter painter(&direct);
            LiquidGlassCard::paint(painter, QRectF(QPointF(), size), 12, false);
        }
        QCOMPARE(first.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), direct);
    }

    // The region the shadow may darken is kept between frames: a card that moves or grows takes
    // its shadow along, and none is left where it was.
    void shadowFollowsTheCard_data()
    {
        QTest::addColumn<QRect>("moved");
        QTest::newRow("moved") << QRect(90, 70, 180, 100);
        QTest::newRow("grown") << QRect(60, 50, 200, 120);
    }
    void shadowFollowsTheCard()
    {
        QFETCH(QRect, moved);
        CardOnWhite white(QSize(360, 260));
        const QImage before = white.window.grab().toImage();
        white.card->setGeometry(moved);
        const QImage after = white.window.grab().toImage();
        const QPoint belowLeft(64, 152);
        const QPoint shift = moved.bottomLeft() - QPoint(60, 149);
        QCOMPARE(after.pixel(belowLeft + shift), before.pixel(belowLeft));
        QVERIFY(qGray(before.pixel(belowLeft)) < 255);
        if (!moved.contains(belowLeft))
            QCOMPARE(after.pixel(belowLeft), QColor(Qt::white).rgb());
    }

    // A hidden card lets go of its shadow; shown again, it draws the same shadow.
    void shadowComesBackAfterHiding()
    {
        CardOnWhite white(QSize(300, 200));
        QWidget& window = white.window;
        LiquidGlassCard* card = white.card;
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
