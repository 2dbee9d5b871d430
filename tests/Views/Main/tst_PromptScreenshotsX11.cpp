/*
 * Brings the prompt area, the model panels and the image views into chosen states and saves a
 * picture of each. The checks only make sure that a state was reached and its picture saved; how
 * it looks is left to the viewer. Within a test one view passes through several states in turn, so
 * each step has to undo what the one before it left behind. Time-dependent changes are played by
 * advancing the fixture's scheduler before a picture is taken.
 */
#include "ScreenshotTheme.h"
#include "Screenshots.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Platform/Platform.h"
#include "Views/Components/ClipboardThumbnailView.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PasteSplitButton.h"
#include "Views/Main/ClipboardMediumImageView.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewKeyboard.h"
#include "Views/Main/PromptBar.h"
#include "Views/Main/PromptInputView.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

QImage sampleImage()
{
    QImage image(QSize(480, 300), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    sky.setColorAt(1, QColor(0xf5, 0xc2, 0x6b));
    // A new QImage has undefined pixels, so the gradient must fill the whole rectangle before
    // anything is drawn on it.
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2e, 0x5e, 0x3a));
    painter.setPen(Qt::NoPen);
    // The centre lies below the 300 pixel high image. With a vertical radius of 140 the ellipse
    // begins at y = 360 - 140 = 220, so only its top 80 pixels show, as a hill.
    painter.drawEllipse(QPoint(120, 360), 260, 140);
    return image;
}

} // namespace

// Pictures of the prompt area in its states and of the image views, light and dark, for a
// person to look at.
class tst_PromptScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void promptArea_data()
    {
        ScreenshotTheme::addRows();
    }

    void promptArea()
    {
        QFETCH(bool, dark);
        // Created before the view and kept until the test returns, so every picture of the row has
        // the same theme.
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);
        view.resize(620, 200);
        view.move(200, 200);
        view.show();
        PromptInputView& input = *view.promptInput();

        QVERIFY(Screenshots::save(&view, "prompt-empty" + suffix));

        for (const char* prompt : { "Fix grammar and spelling", "Make it shorter", "Translate to German",
                                    "Rewrite this paragraph in a warmer, more personal tone for a thank-you note",
                                    "Add emoji" })
            f.prompts().add(QString::fromLatin1(prompt));
        // Lets the model refresh after the history change. The four pills come from that refresh
        // here, not from a list set by the test.
        f.scheduler().advance(1s);
        QCOMPARE(input.pills().size(), 4);
        // Different numbers count as different key presses, so these four calls move the highlight
        // on to the fourth pill. With equal numbers it would stay on the first.
        view.keyboard().cyclePromptSuggestion(1);
        view.keyboard().cyclePromptSuggestion(2);
        view.keyboard().cyclePromptSuggestion(3);
        view.keyboard().cyclePromptSuggestion(4);
        f.scheduler().advance(200ms);
        QVERIFY(Screenshots::save(&view, "prompt-pills-bubble" + suffix));

        model.setInputText(QStringLiteral("Make it friendlier and fix the typos"));
        model.setPromptSuggestions({});
        QVERIFY(Screenshots::save(&view, "prompt-send" + suffix));

        model.requests().setIsProcessing(true);
        QVERIFY(Screenshots::save(&view, "prompt-stop" + suffix));
        // The request has to end here: while it runs, the bar shows Stop whatever the prompt and
        // settings are.
        model.requests().setIsProcessing(false);

        model.setInputText({});
        model.setPromptSuggestions({});
        // An empty prompt with rich text support on brings up the split button, and the grabbed
        // text gives the menu's plain text entry something to paste.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        model.setGrabbedText(QStringLiteral("teh quick brown fox"));
        PasteSplitButton* split = input.bar()->splitButton();
        QVERIFY(split->isVisible());
        split->chevron()->click();
        QMenu* menu = split->menu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The menu is a window of its own and can reach beyond the view's frame, so the picture
        // covers the rectangle that holds both.
        QVERIFY(Screenshots::save(&view, "prompt-paste-menu" + suffix, view.frameGeometry().united(menu->geometry())));
        menu->hide();
    }

    void modelPanels()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);
        view.resize(680, 480);
        view.move(200, 200);
        view.show();
        model.requests().setIsProcessing(true);
        model.requests().localModel().setDownloadProgress(LocalModelDownloadProgressInfo { 1532000000, 4210000000, 23400000.0, 114.5 });
        QVERIFY(Screenshots::save(&view, QStringLiteral("model-download")));
        // Cleared first, so that the next picture shows the loading state without the download
        // progress.
        model.requests().localModel().setDownloadProgress(std::nullopt);
        model.requests().localModel().setLoading(true);
        QVERIFY(Screenshots::save(&view, QStringLiteral("model-loading")));
    }

    void imageViews()
    {
        WorkflowFixture f;
        const auto loaded = ClipboardImage::create(sampleImage());
        // There is no file at this path, so this image never gets its pixels and the views show
        // what they have for one that is not loaded.
        const auto waiting = ClipboardImage::create(QUrl::fromLocalFile(QStringLiteral("/nonexistent/later.png")),
                                                    QStringLiteral("ef"), {}, {}, std::nullopt);
        // The pool comes first: work finishing there may still post to the scheduler, and
        // runPending() then carries that out.
        Platform::utilityPool().waitForDone();
        f.scheduler().runPending();
        QWidget window;
        window.setWindowTitle(QStringLiteral("Image views"));
        auto* layout = new QVBoxLayout(&window);
        // Adding the views to the layout makes them children of the window, which deletes them
        // when the test returns.
        layout->addWidget(new ClipboardThumbnailView(loaded));
        layout->addWidget(new ClipboardThumbnailView(waiting));
        layout->addWidget(new ClipboardMediumImageView(loaded));
        layout->addWidget(new ClipboardMediumImageView(waiting));
        window.resize(300, 420);
        window.move(200, 200);
        window.show();
        QVERIFY(Screenshots::save(&window, QStringLiteral("image-views")));
    }
};

QTEST_MAIN(tst_PromptScreenshotsX11)
#include "tst_PromptScreenshotsX11.moc"
