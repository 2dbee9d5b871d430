/*
 * Drives the provider popover through its states inside a real window and saves a picture of each,
 * once per theme row. Settings and the shared in-memory provider services are written first, then
 * the popover is opened, shot and closed, so each picture shows what the popover reads at that
 * opening. The few checks between the shots confirm that the state in the picture is the intended
 * one.
 */
#include "ScreenshotTheme.h"
#include "InMemoryProviderServices.h"
#include "Screenshots.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Main/AIProviderButton.h"
#include "Views/Main/AIProviderPopover.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/PromptBar.h"
#include "Views/Main/PromptInputView.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

using Vendor = AppSettings::CustomProvider;

// Pictures of the provider popover under its button, light and dark: the on-device choice, an
// own key with its model list, and a vendor without a key.
class tst_AIProviderPopoverScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt runs popover() once per row added here; the rows must carry the bool column "dark" that
    // it fetches.
    void popover_data()
    {
        ScreenshotTheme::addRows();
    }

    void popover()
    {
        QFETCH(bool, dark);
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();
        WorkflowFixture f;
        auto owned = std::make_unique<InMemoryProviderServices>();
        // Taken before the move below, which leaves owned empty. The test keeps filling the
        // services through this reference after the shared slot holds them.
        InMemoryProviderServices& services = *owned;
        ProviderServices::setShared(std::move(owned));
        services.configured[Vendor::openAI] = true;
        services.modelLists[Vendor::openAI] = { "gpt-5-mini", "gpt-5", "gpt-4.1-nano", "gpt-4.1" };
        AppSettingsStore::shared().setOpenAIModelId("gpt-5");
        ContentViewModel& model = f.makeViewModel();
        ContentView view(ContentViewMode::detailOnly, model);
        view.resize(620, 200);
        view.move(200, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        PromptBar* bar = view.promptInput()->bar();
        AIProviderPopover* popover = bar->providerPopover();
        // The saved area is the united frame of window and popover, so the button stays visible
        // above the popover even where the popover reaches past the window.
        const auto shoot = [&](const QString& name) {
            bar->openProviderPopover();
            QVERIFY(QTest::qWaitForWindowExposed(popover));
            QVERIFY(Screenshots::save(popover, name + suffix, view.frameGeometry().united(popover->frameGeometry())));
            bar->closeProviderPopover();
        };

        shoot(QStringLiteral("provider-local"));
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        shoot(QStringLiteral("provider-byok-list"));
        // One menu entry for each of the four models given to the vendor above.
        QCOMPARE(popover->modelMenu()->count(), 4);
        // Keys moved the focus onto the close button: the popover's ring goes around it.
        bar->openProviderPopover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        // The limit of 12 Tabs ends the loop even if the close button is never reached; the ring
        // check below then fails.
        for (int step = 0; step < 12 && popover->focusWidget() != popover->closeButton(); ++step)
            QTest::keyClick(popover->windowHandle(), Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return popover->focusFrame()->ringedWidget() == popover->closeButton(); }));
        QVERIFY(Screenshots::save(popover, QStringLiteral("provider-close-focused") + suffix,
                                  view.frameGeometry().united(popover->frameGeometry())));
        bar->closeProviderPopover();
        AppSettingsStore::shared().setCustomProviderRaw("gemini");
        shoot(QStringLiteral("provider-add-key"));
        // Expects a set optional holding false; an empty optional would not match.
        QCOMPARE(popover->inputs().customProviderHasAPIKey, std::optional(false));

        // Takes the test's services out of the shared slot, so services must not be used after
        // this line.
        ProviderServices::setShared(nullptr);
    }
};

QTEST_MAIN(tst_AIProviderPopoverScreenshotsX11)
#include "tst_AIProviderPopoverScreenshotsX11.moc"
