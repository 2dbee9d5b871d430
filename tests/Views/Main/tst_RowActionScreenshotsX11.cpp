#include "Views/Components/MessageDialog.h"
#include "ScreenshotTheme.h"
#include "Views/Components/PinnedDeleteBubble.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/RowActionDialogs.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

// Pictures of the row actions' questions and bubble as the desktop shows them, in the light and
// dark palettes, for a person to look at. They go to $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_RowActionScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictures_data()
    {
        ScreenshotTheme::addRows();
    }

    void pictures()
    {
        QFETCH(bool, dark);
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();

        QWidget panel;
        panel.setGeometry(200, 200, 420, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        const auto notedDelete = WidgetDialogPresenter::build(RowActionDialogs::notedDelete(3), &panel);
        save(notedDelete.get(), QStringLiteral("noted-delete-alert") + suffix);
        notedDelete->close();

        ClipboardSourceContext context;
        context.appName = QStringLiteral("Text Editor");
        context.windowTitle = QStringLiteral("<b>report.txt</b> – Text Editor");
        context.document = QStringLiteral("/home/sam/report.txt");
        context.pasteboardTypes = { QStringLiteral("text/plain"), QStringLiteral("text/html") };
        const auto source = WidgetDialogPresenter::build(RowActionDialogs::sourceInfo(&context), &panel);
        save(source.get(), QStringLiteral("source-details-alert") + suffix);
        source->close();

        auto* bubble = new PinnedDeleteBubble(&panel);
        bubble->showBeside(QRect(380, 40, 18, 18));
        QTRY_COMPARE_WITH_TIMEOUT(bubble->opacity(), 1.0, PinnedDeleteBubble::fadeMs + 5000);
        save(&panel, QStringLiteral("pinned-delete-bubble") + suffix);
    }

private:
    void save(QWidget* window, const QString& name)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200); // let the window manager finish placing it before the picture
        const QRect frame = window->frameGeometry();
        const QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        QVERIFY(!picture.isNull());
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
};

QTEST_MAIN(tst_RowActionScreenshotsX11)
#include "tst_RowActionScreenshotsX11.moc"
