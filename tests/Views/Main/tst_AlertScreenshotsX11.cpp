/*
 * Builds the main window's alerts as real dialogs over a plain panel and saves a picture of each,
 * once per theme row. Every alert takes the same path: a request from MainWindowAlerts, a dialog
 * from WidgetDialogPresenter, then show, save and close. The first group is made from alert kinds
 * with a detail text, the second from ready error requests with and without a retry. Apart from
 * waiting for the panel and saving the pictures, nothing about the dialogs is checked.
 */
#include "ScreenshotTheme.h"
#include "Screenshots.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/MainWindowAlerts.h"
#include "Workflow/LocalModelDownloadText.h"

#include <QApplication>
#include <QTest>

using Alert = MainWindowAlerts::Alert;

// Pictures of the main view's alerts as the desktop shows them, in the light and the dark
// palette, for a person to look at. They go to $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_AlertScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows must carry the bool column "dark" that alerts() fetches.
    void alerts_data()
    {
        ScreenshotTheme::addRows();
    }
    void alerts()
    {
        QFETCH(bool, dark);
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();
        // Parent of every dialog below. It is declared before them and so outlives each one.
        QWidget panel;
        panel.setGeometry(200, 200, 680, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // Set before any text is built, so that numbers formatted with the default locale read the
        // same on every machine. The default holds for the whole process, not just this row.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString model = QStringLiteral("Qwen3.5 2B 6bit (text + image)");
        const ModelStorage storage { QStringLiteral("/home/sam/.cache/Quorvel/models"), 48'300'000'000 };
        // Kept in a named variable because the table below stores only a pointer into its bytes,
        // which must stay valid until the loop has ended.
        const QByteArray question = LocalModelDownloadText::question(model, 2'150'000'000, 0, storage).toUtf8();
        const std::pair<Alert, const char*> alerts[] {
            { Alert::promptPrivacyDisclosure, "OpenAI-compatible at api.openai.com" },
            { Alert::localImageModelWarning, "" },
            { Alert::localModelDownload, question.constData() },
            { Alert::clipboardTextTooLong, "This text is too long to send as a prompt (100,001 characters). Please shorten it "
                                           "to 100,000 characters or less. You can still copy or paste the full text." },
            { Alert::error, "The response was cut off at the output limit. The text so far was kept." },
            { Alert::automaticUpdates, "" },
        };
        // Paired with alerts by index: entry i names the picture of alert i. A new alert needs its
        // name at the same position, because the loop runs over the size of alerts alone.
        const char* names[] { "privacy-alert", "image-model-alert", "download-alert", "text-too-long-alert", "error-alert",
                              "automatic-updates-alert" };
        for (std::size_t i = 0; i < std::size(alerts); ++i) {
            // Each pass owns its dialog and lets go of it at the end of the pass, so no two alerts
            // are on screen together.
            const auto dialog = WidgetDialogPresenter::build(
                MainWindowAlerts::request(alerts[i].first, QString::fromUtf8(alerts[i].second)), &panel);
            dialog->show();
            QVERIFY(Screenshots::save(dialog.get(), QString::fromLatin1(names[i]) + suffix));
            dialog->close();
        }

        // A download that failed, with Retry, and one the disk cannot hold.
        const std::pair<DialogRequest, const char*> downloadAlerts[] {
            { MainWindowAlerts::errorRequest(LocalModelDownloadText::downloadFailedTitle(),
                  QStringLiteral("Could not reach the model hub for the file list of mlx-community/Qwen3.5-2B-6bit: Host "
                                 "huggingface.co not found.\nCheck your internet connection, or choose \"Bring your own key\" in "
                                 "Preferences to use an online provider instead."), true),
              "download-failed-alert" },
            { MainWindowAlerts::errorRequest(LocalModelDownloadText::notEnoughSpaceTitle(),
                  LocalModelDownloadText::notEnoughSpaceMessage(model, 2'150'000'000, 0, { storage.folder, 812'000'000 }), false),
              "not-enough-space-alert" },
        };
        // These entries hold finished requests, so the step from alert kind to request used in the
        // first loop is not needed. The failed download passes true for the retry, the full disk
        // false.
        for (const auto& [request, name] : downloadAlerts) {
            const auto dialog = WidgetDialogPresenter::build(request, &panel);
            dialog->show();
            QVERIFY(Screenshots::save(dialog.get(), QString::fromLatin1(name) + suffix));
            dialog->close();
        }
    }
};

QTEST_MAIN(tst_AlertScreenshotsX11)
#include "tst_AlertScreenshotsX11.moc"
