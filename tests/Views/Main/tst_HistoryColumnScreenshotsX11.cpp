/*
 * Renders the history-only content view and saves it as PNG files, without comparing them to
 * anything. Each test fills a fixture, shows the view, and calls saveBoth once for each state it
 * wants pictured; saveBoth switches the application palette and has save grab the view under each
 * one. A run fails only if the window does not appear, the grab is empty, the search index is not
 * ready or a file cannot be written.
 */
#include "DarkPalette.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/HistoryColumn.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

// Pictures of the history panel for a person to look at: every kind of row, the search row and
// the empty state, in the light palette and two dark ones. They go to $QUORVEL_SCREENSHOT_DIR when set.
class tst_HistoryColumnScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows();
    void emptyState();

private:
    // Despite its name it takes three pictures: the plain name for the current palette, then the
    // name with "-dark" and with "-darker".
    void saveBoth(QWidget& view, const QString& name);
    void save(QWidget& view, const QString& name);
};

namespace {

// Draws the thumbnail in code, so the test needs no image file on disk.
QImage picture()
{
    QImage image(240, 150, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 240, 150);
    gradient.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
    gradient.setColorAt(1, QColor(0xe0, 0x6c, 0x9f));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 20, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Q3 chart"));
    return image;
}

} // namespace

void tst_HistoryColumnScreenshotsX11::save(QWidget& view, const QString& name)
{
    // Real time, not the fixture's clock: it gives Qt a chance to lay out and repaint after a
    // palette change.
    QTest::qWait(100);
    const QPixmap shot = view.grab();
    QVERIFY(!shot.isNull());
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    // Without a folder the picture is still taken and checked, just not written. The folder must
    // already exist, since saving a pixmap does not create it.
    if (!folder.isEmpty())
        QVERIFY(shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

void tst_HistoryColumnScreenshotsX11::saveBoth(QWidget& view, const QString& name)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // otherwise the next pictures would start out dark.
    const QPalette light = QApplication::palette();
    save(view, name);
    QApplication::setPalette(darkPalette());
    save(view, name + QStringLiteral("-dark"));
    // qt6ct's "darker" scheme: its accent is a dark blue, close to its rows.
    QApplication::setPalette(darkerDesktopPalette());
    save(view, name + QStringLiteral("-darker"));
    QApplication::setPalette(light);
}

void tst_HistoryColumnScreenshotsX11::rows()
{
    // The order of adding fixes the indexes used below: 0 the image, 1 the long text, 2 the rich
    // text, 3 the ssh line, 4 the meeting and 5 the code line.
    WorkflowFixture f;
    AppSettingsStore::shared().setRichTextSupportEnabled(true);
    ClipboardManager& history = f.clipboard();
    ClipboardSourceContext editor;
    editor.appName = QStringLiteral("Text Editor");
    editor.windowTitle = QStringLiteral("notes.txt — <b>not bold</b>");
    // With its thumbnail made, so that nothing runs in the background past the test.
    history.addOrBump(ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile(QStringLiteral("/nonexistent/chart.png")),
                                                           QStringLiteral("c4a27"), {}, {}, picture())),
                      std::nullopt, false, false);
    f.addTexts({ QStringLiteral("The quick brown fox jumps over the lazy dog, then keeps running past the fence and the "
                                "old barn until the sun goes down behind the hills of the valley.") });
    // The same words as in the HTML below, so the entry has a plain and a styled form of one text.
    const QString richText = QStringLiteral("Quarterly results: revenue up 12%");
    history.addOrBump(ClipboardItem(richText, ClipboardRichText::create(std::nullopt, std::nullopt,
                                                                        QByteArray("<p><b>Quarterly results:</b> revenue "
                                                                                   "<span style='color:#2a7ae2'>up 12%</span></p>"))),
                      std::nullopt, false, false);
    f.addTexts({ QStringLiteral("ssh deploy@build-02.example.org"), QStringLiteral("Meeting moved to Thursday 3 pm") });
    history.addOrBump(ClipboardItem(QStringLiteral("let total = items.reduce(0, +)")), editor, false, false);
    // Star and note both go to the ssh line, so a single row shows the two marks together.
    history.setPinned(true, { 3 });
    history.setNote(QStringLiteral("server"), 3);
    ContentView view(ContentViewMode::historyOnly, f.makeViewModel());
    ContentViewModel& model = view.viewModel();
    view.resize(280, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.setSelectedClipboardIndicesInOrder({ 4 });
    f.settle();
    saveBoth(view, QStringLiteral("history-rows"));
    // Moves the selection onto the starred row, to show the star and the note against the
    // selection colour.
    model.setSelectedClipboardIndicesInOrder({ 3 });
    f.settle();
    saveBoth(view, QStringLiteral("history-rows-starred-selected"));

    QVERIFY(f.awaitSearchIndex());
    view.showHistorySearchForShortcut();
    // All five texts contain an "e", so the list stays well filled under the search row.
    model.historySearch().setQuery(QStringLiteral("e"));
    // Lets the delayed search run; without it the picture would show the list from before the
    // query.
    f.scheduler().advance(std::chrono::milliseconds(80));
    f.settle();
    saveBoth(view, QStringLiteral("history-search"));
}

// Nothing is added to the history, so the column shows its message in place of the list.
void tst_HistoryColumnScreenshotsX11::emptyState()
{
    WorkflowFixture f;
    ContentView view(ContentViewMode::historyOnly, f.makeViewModel());
    view.resize(280, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f.settle();
    saveBoth(view, QStringLiteral("history-empty"));
}

QTEST_MAIN(tst_HistoryColumnScreenshotsX11)
#include "tst_HistoryColumnScreenshotsX11.moc"
