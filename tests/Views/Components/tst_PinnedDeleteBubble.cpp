/*
 * Checks that the bubble's card has room for its text at several font sizes, by measuring the text
 * separately and comparing it with the space inside the card.
 */
#include "ScaledApplicationFont.h"
#include "Views/Components/PinnedDeleteBubble.h"

#include <QApplication>
#include <QTest>

// The bubble beside a starred row's delete button.
class tst_PinnedDeleteBubble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole text fits the bubble's card in its two lines, also at a larger font.
    void textFitsItsCard_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("usual font") << 1.0;
        QTest::newRow("larger font") << 1.6;
        QTest::newRow("twice the font") << 2.0;
    }

    void textFitsItsCard()
    {
        QFETCH(double, fontScale);
        const ScaledApplicationFont font(fontScale);
        QWidget row;
        row.resize(400, 200);
        PinnedDeleteBubble bubble(&row);
        bubble.showBeside(QRect(360, 90, 16, 16));
        // The widget is larger than its card by twice the shadow radius on each side. Removing
        // that and then the padding leaves the room for text.
        constexpr int margin = PinnedDeleteBubble::shadowRadius * 2;
        const QRect card = bubble.geometry().adjusted(margin, margin, -margin, -margin);
        const QRect room = card.adjusted(PinnedDeleteBubble::horizontalPadding, PinnedDeleteBubble::verticalPadding,
                                         -PinnedDeleteBubble::horizontalPadding, -PinnedDeleteBubble::verticalPadding);
        QFont textFont = QApplication::font();
        // The text is measured at 11/13 of the application font's size, so a 13 point font gives
        // 11.
        textFont.setPointSizeF(textFont.pointSizeF() * 11 / 13);
        const QFontMetrics metrics(textFont);
        // The height of 1000 is only a generous limit; the width decides where lines break.
        const QRect text = metrics.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap | Qt::AlignLeft,
                                                PinnedDeleteBubble::text());
        // The card holds two lines.
        QVERIFY(qRound(double(text.height()) / metrics.lineSpacing()) <= 2);
        QVERIFY(room.height() >= 2 * metrics.lineSpacing());
        QVERIFY(card.width() >= PinnedDeleteBubble::contentWidth + 2 * PinnedDeleteBubble::horizontalPadding);
    }
};

QTEST_MAIN(tst_PinnedDeleteBubble)
#include "tst_PinnedDeleteBubble.moc"
