#include "ScreenshotTheme.h"
#include "Screenshots.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/MainWindowAlerts.h"

#include <QApplication>
#include <QTest>

using Alert = MainWindowAlerts::Alert;

// Pictures of the main view's alerts as the desktop shows them, in the light and the dark
// palette, for a person to look at. They go to $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_AlertScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alerts_data()
    {
        ScreenshotTheme::addRows();
    }
    void alerts()
    {
        QFETCH(bool, dark);
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();
        QWidget panel;
        panel.setGeometry(200, 200, 680, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        const std::pair<Alert, const char*> alerts[] {
            { Alert::promptPrivacyDisclosure, "OpenAI-compatible at api.openai.com" },
            { Alert::localImageModelWarning, "" },
            { Alert::localModelDownload, "Qwen3.5 2B 6bit (text + image)" },
            { Alert::clipboardTextTooLong, "This text is too long to send as a prompt (100,001 characters). Please shorten it "
                                           "to 100,000 characters or less. You can still copy or paste the full text." },
            { Alert::error, "The response was cut off at the output limit. The text so far was kept." },
            { Alert::automaticUpdates, "" },
        };
        const char* names[] { "privacy-alert", "image-model-alert", "download-alert", "text-too-long-alert", "error-alert",
                              "automatic-updates-alert" };
        for (std::size_t i = 0; i < std::size(alerts); ++i) {
            const auto dialog = WidgetDialogPresenter::build(
                MainWindowAlerts::request(alerts[i].first, QString::fromUtf8(alerts[i].second)), &panel);
            dialog->show();
            QVERIFY(Screenshots::save(dialog.get(), QString::fromLatin1(names[i]) + suffix));
            dialog->close();
        }
    }
};

QTEST_MAIN(tst_AlertScreenshotsX11)
#include "tst_AlertScreenshotsX11.moc"
