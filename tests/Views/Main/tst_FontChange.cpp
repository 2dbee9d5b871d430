/*
 * Checks that open panels follow a change of the application's font. Each row fills the model,
 * shows a ContentView in one mode, records every widget's font share, scales the application font
 * and waits until no widget is left behind. The shares must be taken before the scaling, as they
 * are what the new sizes are measured against.
 */
#include "ScaledApplicationFont.h"
#include "WorkflowFixture.h"

#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewLayout.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Workflow/ContentViewModel.h"

#include <QTest>

namespace {

using Setup = std::function<void(WorkflowFixture&, ContentViewModel&)>;

// The widgets whose font stayed behind, but for the side editors' text: it has a size of its own.
QStringList leftBehind(const QWidget* root, const ScaledApplicationFont::Shares& before)
{
    QStringList behind = ScaledApplicationFont::leftBehind(root, before);
    // Each entry describes a widget by its path, so this drops whatever lies at or below a
    // TextSideEditor.
    behind.removeIf([](const QString& widget) { return widget.contains(QLatin1String("/TextSideEditor(")); });
    return behind;
}

} // namespace

// The declarations stand outside the unnamed namespace because the macro has to be used at global
// scope.
Q_DECLARE_METATYPE(ContentViewMode)
Q_DECLARE_METATYPE(Setup)

// The desktop's font changes while the panels are open (qt6ct writes a new one): every widget
// follows it, keeping its size in proportion to the application's font.
class tst_FontChange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelsFollowTheApplicationFont_data()
    {
        QTest::addColumn<ContentViewMode>("mode");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<double>("fontScale");
        // The second entry is 400 letters without a space, far wider than the panel.
        const Setup entries = [](WorkflowFixture& f, ContentViewModel&) { f.addTexts({ "one", QString(400, QLatin1Char('x')) }); };
        const Setup nothing = [](WorkflowFixture&, ContentViewModel&) {};
        const Setup grabbed = [](WorkflowFixture& f, ContentViewModel& model) {
            f.addTexts({ "one" });
            model.applyGrabbedText(QStringLiteral("grabbed text"), std::nullopt);
        };
        const Setup note = [](WorkflowFixture& f, ContentViewModel& model) {
            f.addTexts({ "one" });
            model.openNoteEditor(0);
        };
        QTest::newRow("history, larger") << ContentViewMode::historyOnly << entries << 1.5;
        QTest::newRow("history, smaller") << ContentViewMode::historyOnly << entries << 0.8;
        QTest::newRow("empty history") << ContentViewMode::historyOnly << nothing << 1.5;
        QTest::newRow("detail, grabbed text") << ContentViewMode::detailOnly << grabbed << 1.5;
        QTest::newRow("detail, note editor") << ContentViewMode::detailOnly << note << 1.5;
        QTest::newRow("both columns") << ContentViewMode::combined << grabbed << 1.5;
    }

    void panelsFollowTheApplicationFont()
    {
        QFETCH(ContentViewMode, mode);
        QFETCH(Setup, setup);
        QFETCH(double, fontScale);
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        // The content is in place before the view is built, so its widgets exist when the shares
        // are taken.
        setup(f, model);
        ContentView view(mode, model);
        view.resize(mode == ContentViewMode::historyOnly ? 280 : 900, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.settle();
        // For example, a 12 pt label under a 10 pt application font has a share of 1.2, so at
        // scale 1.5 it should reach 18 pt.
        const ScaledApplicationFont::Shares before = ScaledApplicationFont::fontShares(&view);

        const ScaledApplicationFont font(fontScale);
        // Widgets may take the new font only as events run, so the check is repeated; a failure
        // lists those still behind.
        QTRY_VERIFY2(leftBehind(&view, before).isEmpty(), qPrintable(leftBehind(&view, before).join(QLatin1Char('\n'))));
        // Skipped when the view has no history column. The expected width is asked for after the
        // change, as it may depend on the font.
        if (auto* column = view.findChild<HistoryColumnContainer*>())
            QTRY_COMPARE(column->width(), HistoryColumnContainer::columnWidth());
    }
};

QTEST_MAIN(tst_FontChange)
#include "tst_FontChange.moc"
