/*
 * Checks how the state of a local model download becomes text and a panel on screen. The table
 * tests feed numbers and ids straight to the formatting functions, the panel tests call
 * showDownload and showLoading on a bare ModelActivityPanel, and one test drives the chain from
 * the view model's request state through ContentView to the overlay, and back through the Cancel
 * button. Qt Test calls a function ending in _data first and then its partner once per row, so
 * column names and types there must match the QFETCH lines.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "DarkPalette.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ModelActivityOverlay.h"
#include "Views/Main/ModelActivityPanel.h"
#include "Views/Main/ModelActivityText.h"
#include "Workflow/ContentViewModel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ModelActivityText;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so both types must be
// declared to it before the tables use them.
Q_DECLARE_METATYPE(LocalModelDownloadProgressInfo)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Passed explicitly to downloadStatsLines, so the expected decimal points and units do not depend
// on the machine's locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

} // namespace

class tst_ModelActivityPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The unit is chosen from the unrounded seconds and only then is the number rounded: 59.6 is
    // below 60 and so reads "60 s left", not "1 min left". From an hour on, leftover seconds are
    // dropped: 3659 is still "1 hr left", and 7325 = 2 × 3600 + 2 × 60 + 5 gives "2 hr 2 min
    // left".
    void remainingTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.4") << 59.4 << "59 s left";
        QTest::newRow("59.6") << 59.6 << "60 s left";
        QTest::newRow("60") << 60.0 << "1 min left";
        QTest::newRow("61") << 61.0 << "1:01 left";
        QTest::newRow("65") << 65.0 << "1:05 left";
        QTest::newRow("3599") << 3599.0 << "59:59 left";
        QTest::newRow("3600") << 3600.0 << "1 hr left";
        QTest::newRow("3659") << 3659.0 << "1 hr left";
        QTest::newRow("3660") << 3660.0 << "1 hr 1 min left";
        QTest::newRow("7325") << 7325.0 << "2 hr 2 min left";
        QTest::newRow("36000") << 36000.0 << "10 hr left";
    }

    void remainingTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatETA(seconds), text);
    }

    // The four values are bytes done, total bytes, bytes per second and seconds left. A total of 0
    // means unknown, and a speed of 0 gives no line, just as a missing one does. Units are
    // decimal: 1500000 bytes are 1.5 MB. 125 seconds become 2:05.
    void statsLines_data()
    {
        QTest::addColumn<LocalModelDownloadProgressInfo>("progress");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing known: no lines") << LocalModelDownloadProgressInfo { 0, 0, {}, {} } << QStringList();
        QTest::newRow("total unknown: the bytes alone") << LocalModelDownloadProgressInfo { 1500000, 0, {}, {} }
                                                        << QStringList { "Downloaded: 1.5 MB" };
        QTest::newRow("with a total") << LocalModelDownloadProgressInfo { 1500000, 4200000000, {}, {} }
                                      << QStringList { "Downloaded: 1.5 MB / 4.2 GB" };
        QTest::newRow("speed and time left") << LocalModelDownloadProgressInfo { 1500000, 4200000000, 2345678.9, 125.0 }
                                             << QStringList { "Downloaded: 1.5 MB / 4.2 GB", "Speed: 2.3 MB/s", "ETA: 2:05 left" };
        QTest::newRow("speed 0 and no estimate: absent") << LocalModelDownloadProgressInfo { 0, 4200000000, 0.0, {} }
                                                         << QStringList { "Downloaded: 0 bytes / 4.2 GB" };
    }

    void statsLines()
    {
        QFETCH(LocalModelDownloadProgressInfo, progress);
        QFETCH(QStringList, lines);
        QCOMPARE(downloadStatsLines(progress, english), lines);
    }

    // Equal text and image ids collapse into one line without labels; different ids get a "Text:"
    // and an "Image:" part. An id without a display name is shown unchanged, alone or inside the
    // two-part line.
    void modelLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("line");
        QTest::newRow("one model") << builtIn << builtIn << "Qwen3.5 2B 6bit (text + image)";
        QTest::newRow("two models") << builtIn << "org/vision"
                                    << QString::fromUtf8("Text: Qwen3.5 2B 6bit (text + image)  \u00B7  Image: org/vision");
        QTest::newRow("an unknown id as it is") << "org/other" << "org/other" << "org/other";
    }

    void modelLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, image);
        QFETCH(QString, line);
        QCOMPARE(localModelDisplayLine(text, image), line);
    }

    // The cover shows the download panel while there is progress, else the loading panel;
    // Cancel stops the request.
    void panelFollowsTheViewModel()
    {
        // No panel method is called to change the state here: only the view model is written to,
        // so a missing signal connection in the view would fail the test.
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);
        view.resize(600, 400);
        view.show();
        ModelActivityPanel* panel = view.modelActivityOverlay()->findChild<ModelActivityPanel*>();
        QVERIFY(panel);

        model.requests().setIsProcessing(true);
        model.requests().localModel().setLoading(true);
        // The total is 0, so just the "Downloaded" line is expected below. Its count is compared
        // rather than its text, which would depend on the default locale.
        model.requests().localModel().setDownloadProgress(LocalModelDownloadProgressInfo { 1500000, 0, {}, {} });
        QVERIFY(view.modelActivityOverlay()->isVisible());
        QCOMPARE(panel->title(), QString::fromUtf8("Downloading model\u2026"));
        QCOMPARE(panel->modelLine(), QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        QCOMPARE(panel->statsLines().size(), 1);
        QVERIFY(!panel->showsSpinner());

        // Loading stays true while the progress is cleared, which is how a finished download
        // passes to loading: the overlay remains and its panel changes title, drops the figures
        // and starts the spinner.
        model.requests().localModel().setDownloadProgress(std::nullopt);
        QCOMPARE(panel->title(), QString::fromUtf8("Loading model\u2026"));
        QVERIFY(panel->statsLines().isEmpty());
        QVERIFY(panel->showsSpinner());

        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        // Cancel has to reset the processing state as well as the model's loading state, and the
        // overlay then hides without a further call.
        QVERIFY(!model.requests().isProcessing());
        QVERIFY(!model.requests().localModel().loading());
        QVERIFY(!view.modelActivityOverlay()->isVisible());
    }

    // Once the download's size is known, a bar and the percentage show how far it came, above
    // the figures; the loading panel has neither.
    void barShowsTheShareDone_data()
    {
        // A missing percentage and 0 are different results: without a total there is no bar and an
        // empty label, while a known total with no bytes yet gives a bar at 0%. The share is
        // rounded down: 2099000000 of 2100000000 is about 99.95%, shown as 99%, so 100% does not
        // appear before the last byte.
        QTest::addColumn<LocalModelDownloadProgressInfo>("progress");
        QTest::addColumn<std::optional<int>>("percent");
        QTest::addColumn<QString>("label");
        QTest::newRow("size unknown: no bar") << LocalModelDownloadProgressInfo { 1500000, 0, {}, {} } << std::optional<int>() << QString();
        QTest::newRow("a start") << LocalModelDownloadProgressInfo { 0, 2100000000, {}, {} } << std::optional<int>(0) << "0%";
        QTest::newRow("two percent") << LocalModelDownloadProgressInfo { 42000000, 2100000000, 2000000.0, 1029.0 }
                                     << std::optional<int>(2) << "2%";
        QTest::newRow("nearly done") << LocalModelDownloadProgressInfo { 2099000000, 2100000000, {}, {} } << std::optional<int>(99) << "99%";
    }
    void barShowsTheShareDone()
    {
        QFETCH(LocalModelDownloadProgressInfo, progress);
        QFETCH(std::optional<int>, percent);
        QFETCH(QString, label);
        ModelActivityPanel panel;
        panel.showDownload(progress, QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        QCOMPARE(panel.barPercent(), percent);
        QCOMPARE(panel.percentLabel(), label);
        // The same panel is switched over, so a bar left from the download would be noticed.
        panel.showLoading(QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        QCOMPARE(panel.barPercent(), std::nullopt);
    }

    // The grey lines follow a change of the desktop's palette, dark to light or back.
    void secondaryLinesFollowThePalette()
    {
        ModelActivityPanel panel;
        panel.showDownload(LocalModelDownloadProgressInfo { 42000000, 2100000000, 2000000.0, 1029.0 }, QStringLiteral("model"));
        // The palette changes after the labels have been filled, so colours set once in
        // showDownload would stay at their old value and fail the comparison below.
        panel.setPalette(darkPalette());
        const QColor secondary = GlassStyle::secondaryColor(darkPalette());
        // The exact count keeps the loop from passing with labels missing: the title, the model
        // line, the percentage and three figures. The title is skipped below because it does not
        // use the secondary colour.
        QCOMPARE(panel.findChildren<QLabel*>().size(), 6);
        for (const QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->text() != ModelActivityText::downloadingTitle())
                QCOMPARE(label->palette().color(QPalette::WindowText), secondary);
        }
    }

    // The figures of a download under way, as the panel shows them: the share, the speed and
    // the time left.
    void aDownloadUnderWayShowsAllItsFigures()
    {
        ModelActivityPanel panel;
        // The panel takes no locale argument, so the default one is fixed before the figures are
        // made. The setting is process-wide and stays in force after this test.
        QLocale::setDefault(english);
        // 42000000 of 2100000000 bytes is exactly 2%, and 1029 seconds are 17 × 60 + 9, hence
        // 17:09.
        panel.showDownload(LocalModelDownloadProgressInfo { 42000000, 2100000000, 2000000.0, 1029.0 }, QString());
        QCOMPARE(panel.percentLabel(), QStringLiteral("2%"));
        QCOMPARE(panel.statsLines(),
                 QStringList({ "Downloaded: 42.0 MB / 2.1 GB", "Speed: 2.0 MB/s", "ETA: 17:09 left" }));
    }
};

// The class is declared in a .cpp file, so moc's output has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(tst_ModelActivityPanel)
#include "tst_ModelActivityPanel.moc"
