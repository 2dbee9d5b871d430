/*
 * Checks a suggestion pill and the tooltip bubble it shows after a delay. A new manual scheduler
 * is installed before each test, so the 200 ms wait can be stepped to the millisecond. Hover
 * events are sent directly, and selecting the pill serves as a second way to bring up the bubble.
 * Other tests cover the pill's width, its two click targets, and the bubble's place, size and
 * deletion.
 */
#include "ManualScheduler.h"
#include "ScaledApplicationFont.h"
#include "Platform/Platform.h"
#include "Views/Components/DelayedPromptSuggestionTooltipBubble.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PromptSuggestionPillButton.h"

#include <QEnterEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// sendEvent delivers at once and does not take ownership, so the events can live on the stack. The
// real pointer plays no part, which keeps the timing tests independent of where it rests.
void hover(QWidget* pill, bool entering)
{
    if (entering) {
        QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(pill, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(pill, &event);
    }
}

// QString's own fill constructor repeats a single QChar. This also repeats units made of several,
// such as a joined emoji.
QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

class tst_PromptSuggestionPill : public QObject {
    Q_OBJECT

private:
    // Borrowed from Platform and replaced by init, so it must not be kept from one test to the
    // next.
    ManualScheduler* m_scheduler = nullptr;

private Q_SLOTS:
    void widestTextFollowsTheFont_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("usual font") << 1.0;
        QTest::newRow("larger font") << 1.25;
        QTest::newRow("half as large again") << 1.5;
    }

    // A suggestion that fits a pill at the usual font still fits with a larger one: the widest
    // text grows with the font. A long one is still cut.
    void widestTextFollowsTheFont()
    {
        QFETCH(double, fontScale);
        const ScaledApplicationFont font(fontScale);
        const QString shortText = QStringLiteral("Make it shorter");
        PromptSuggestionPillButton fitting(shortText);
        // The hint must hold the whole text and the remove button beside it, which means that the
        // short text is not cut.
        QVERIFY(fitting.sizeHint().width() >= fitting.fontMetrics().horizontalAdvance(shortText) + fitting.removeButton()->width());
        const QString longText = QStringLiteral("Rewrite this as a formal letter to the board of directors");
        PromptSuggestionPillButton cut(longText);
        // A pill narrower than its full text can only be showing a shortened one.
        QVERIFY(cut.sizeHint().width() < cut.fontMetrics().horizontalAdvance(longText));
    }

    // Qt Test calls this before every test function and again for every data row, so no row
    // inherits pending work from the one before.
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }

    // Steps: "enter", "leave", "select", "deselect", "disable", "enable", or "+N" milliseconds.
    void bubbleTiming_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("shown");
        QTest::newRow("resting 199 ms: none") << "enter +199" << false;
        QTest::newRow("resting 200 ms: shown") << "enter +200" << true;
        // 250 ms pass after entering, more than the delay, so the bubble would show if leaving did
        // not cancel the wait.
        QTest::newRow("leaving before the delay cancels") << "enter +150 leave +100" << false;
        // The two rests add up to 300 ms, but only the 150 ms since the second enter count.
        QTest::newRow("leaving and coming back starts again") << "enter +150 leave enter +150" << false;
        QTest::newRow("leaving after it shows hides at once") << "enter +200 leave" << false;
        QTest::newRow("a highlight shows it without the pointer") << "select +200" << true;
        QTest::newRow("a highlight taken away before the delay") << "select +100 deselect +200" << false;
        QTest::newRow("disabling hides it") << "enter +200 disable" << false;
        QTest::newRow("disabled: never") << "disable enter +500" << false;
        // The pointer enters while the pill is disabled and does not enter again, so the pill has
        // to remember the hover and begin the delay when it is enabled.
        QTest::newRow("enabled again while hovered: after the delay") << "disable enter enable +200" << true;
    }

    void bubbleTiming()
    {
        QFETCH(QString, steps);
        QFETCH(bool, shown);
        QWidget window;
        window.resize(400, 200);
        auto* pill = new PromptSuggestionPillButton(QStringLiteral("Make it friendlier"), &window);
        pill->move(20, 150);
        window.show();
        // Steps run from left to right. A word that matches none of the earlier branches reaches
        // setEnabled, which turns the pill on only for "enable".
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step.startsWith(QLatin1Char('+')))
                m_scheduler->advance(std::chrono::milliseconds(step.mid(1).toInt()));
            else if (step == QLatin1String("enter") || step == QLatin1String("leave"))
                hover(pill, step == QLatin1String("enter"));
            else if (step == QLatin1String("select") || step == QLatin1String("deselect"))
                pill->setSelected(step == QLatin1String("select"));
            else
                pill->setEnabled(step == QLatin1String("enable"));
        }
        QCOMPARE(pill->showsTooltip(), shown);
        // The bubble exists only while it is shown, so the pointer must be null in all the other
        // rows.
        QCOMPARE(pill->bubble() != nullptr, shown);
        if (shown)
            QVERIFY(pill->bubble()->isVisible());
    }

    // The window hides with the bubble shown: the bubble, one of the window's children, goes out of
    // sight at once and is deleted only once the window is done with its children.
    void windowHidingWithTheBubbleShown()
    {
        QWidget window;
        window.resize(400, 200);
        auto* pill = new PromptSuggestionPillButton(QStringLiteral("Make it friendlier"), &window);
        pill->move(20, 150);
        window.show();
        pill->setSelected(true);
        m_scheduler->advance(200ms);
        // A QPointer becomes null when its object is destroyed, so it can tell a hidden bubble
        // from a deleted one after the pill has let go of it.
        const QPointer<DelayedPromptSuggestionTooltipBubble> bubble = pill->bubble();
        QVERIFY(bubble && bubble->isVisible());
        window.hide();
        QVERIFY(!pill->bubble());
        QVERIFY(bubble && !bubble->isVisible());
        // Deferred deletions normally wait for the event loop, which does not run inside this
        // test. They are delivered by hand here, so the bubble goes at a known moment.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!bubble);
    }

    // The bubble floats 8 above the pill, over the neighbours, and lets the pointer through.
    void bubblePlacement()
    {
        QWidget window;
        window.resize(400, 200);
        auto* pill = new PromptSuggestionPillButton(QStringLiteral("Shorter please"), &window);
        auto* neighbour = new PromptSuggestionPillButton(QStringLiteral("Formal"), &window);
        pill->move(150, 150);
        neighbour->move(150 + pill->width() + 6, 150);
        window.show();
        pill->setSelected(true);
        m_scheduler->advance(200ms);
        DelayedPromptSuggestionTooltipBubble* bubble = pill->bubble();
        QVERIFY(bubble);
        QCOMPARE(bubble->parentWidget(), &window);
        // bubbleRect is in the bubble's own coordinates. Adding its position gives window
        // coordinates, in which the pill's geometry is also expressed.
        const QRect visible = bubble->bubbleRect().translated(bubble->pos());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the pill at
        // 150 and a gap of 8, the bubble's last row is 141.
        QCOMPARE(visible.bottom() + 1 + PromptSuggestionPillButton::bubbleGap, pill->y());
        // Centres of odd and even widths can differ by a pixel through rounding.
        QVERIFY(qAbs(visible.center().x() - pill->geometry().center().x()) <= 1);
        QVERIFY(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Siblings later in the list of children are drawn on top, so being last puts the bubble
        // over the neighbouring pill.
        QCOMPARE(window.children().last(), bubble);
        QCOMPARE(bubble->text(), pill->suggestion());
    }

    void bubbleWidthByCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        // Three emoji of two UTF-16 units each and two joiners make 8 units that are read as one
        // character. Thirty-two families are 256 units but must still get the narrowest width.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("32") << repeated(QStringLiteral("a"), 32) << 100;
        // The rows sit on both sides of each limit: up to 32 characters give 100, up to 64 give
        // 150, up to 128 give 200, and 129 gives 250.
        QTest::newRow("33") << repeated(QStringLiteral("a"), 33) << 150;
        QTest::newRow("64") << repeated(QStringLiteral("a"), 64) << 150;
        QTest::newRow("65") << repeated(QStringLiteral("a"), 65) << 200;
        QTest::newRow("128") << repeated(QStringLiteral("a"), 128) << 200;
        QTest::newRow("129") << repeated(QStringLiteral("a"), 129) << 250;
        QTest::newRow("32 emoji families count 32") << repeated(family, 32) << 100;
    }

    void bubbleWidthByCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(DelayedPromptSuggestionTooltipBubble::textWidth(text), width);
        DelayedPromptSuggestionTooltipBubble bubble(text);
        QCOMPARE(bubble.bubbleRect().width(), width + 2 * DelayedPromptSuggestionTooltipBubble::horizontalPadding);
    }

    void longTextWrapsOverSeveralLines()
    {
        const DelayedPromptSuggestionTooltipBubble shortOne(QStringLiteral("Short"));
        const DelayedPromptSuggestionTooltipBubble longOne(repeated(QStringLiteral("word "), 40));
        // 200 characters without a space offer no word boundary, so the bubble has to break inside
        // the word to stay within its width.
        const DelayedPromptSuggestionTooltipBubble link(repeated(QStringLiteral("x"), 200));
        QVERIFY(longOne.bubbleRect().height() > 2 * shortOne.bubbleRect().height());
        QVERIFY(link.bubbleRect().height() > 2 * shortOne.bubbleRect().height());
    }

    void clicks()
    {
        PromptSuggestionPillButton pill(QStringLiteral("Translate to French"));
        pill.show();
        QSignalSpy selected(&pill, &QAbstractButton::clicked);
        QSignalSpy removed(&pill, &PromptSuggestionPillButton::removeRequested);
        // Six pixels from the left edge is well away from the remove button, so this click counts
        // as choosing the suggestion.
        QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(6, pill.height() / 2));
        QTest::mouseClick(pill.removeButton(), Qt::LeftButton);
        // One each: a click on the remove button must not also count as a click on the pill around
        // it.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(pill.focusPolicy(), Qt::NoFocus);

        pill.setEnabled(false);
        QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(6, pill.height() / 2));
        QTest::mouseClick(pill.removeButton(), Qt::LeftButton);
        // The counts stay at 1, so a disabled pill reports neither kind of click.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(removed.count(), 1);
    }
};

QTEST_MAIN(tst_PromptSuggestionPill)
#include "tst_PromptSuggestionPill.moc"
