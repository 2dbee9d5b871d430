#include "FakeShellHost.h"
#include "WorkflowFixture.h"

#include "App/FocusRelays.h"
#include "App/PanelSwitchKeys.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Main/AIProviderButton.h"
#include "Views/Main/AIProviderPopover.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/HistoryColumn.h"
#include "Views/Main/HistoryListView.h"
#include "Views/Main/PromptBar.h"
#include "Views/Main/PromptInputView.h"
#include "Views/Components/PromptSuggestionPillButton.h"
#include "History/PromptHistoryManager.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/ContentViewSettings.h"
#include "Workflow/PasteAutomation.h"
#include "Workflow/PersistedSelectionCache.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The shell's part for two real panels: each is a window of its own that the host makes active.
class PanelsHost : public FakeShellHost {
public:
    PanelsHost(QStringList& log, QWidget& main, QWidget& detail)
        : FakeShellHost(log)
        , m_main(main)
        , m_detail(detail)
    {
    }
    bool isPanelVisible(Panel panel) const override { return widget(panel).isVisible(); }
    bool isPanelActive(Panel panel) const override { return widget(panel).isActiveWindow(); }
    void makeKeyAndOrderFront(Panel panel) override
    {
        widget(panel).raise();
        widget(panel).activateWindow();
    }
    void updateDetailPanel() override {}

private:
    QWidget& widget(Panel panel) const { return panel == Panel::main ? m_main : m_detail; }
    QWidget& m_main;
    QWidget& m_detail;
};

class PasteRecorder : public PasteAutomation {
public:
    PasteRecorder() { PasteAutomation::setShared(this); }
    ~PasteRecorder() override { PasteAutomation::setShared(nullptr); }
    void prepareForPaste() override {}
    bool pasteToTarget() override
    {
        ++pastes;
        return true;
    }
    int pastes = 0;
};

// A name a person hears for the focused control: its accessible name.
QString focusedName()
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<no focus>");
    const QString name = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(focus))->text(QAccessible::Name);
    // A control without a name shows as its class, so a failure says which one it is.
    return name.isEmpty() ? QStringLiteral("<unnamed %1>").arg(focus->metaObject()->className()) : name;
}

} // namespace

// Both panels driven by keys alone, as a person without a mouse: Tab and Shift+Tab walk each
// panel's controls in reading order, F6 and Ctrl+Tab go between the panels, and each control that
// does something is operated from the keyboard. Each step shows the focus ring around the control.
class tst_PanelKeyboardWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkflowFixture> m_workflow;
    ContentViewModel* m_model = nullptr;
    std::unique_ptr<ContentView> m_main;
    std::unique_ptr<ContentView> m_detail;
    QStringList m_log;
    std::unique_ptr<PanelsHost> m_host;
    std::unique_ptr<FocusRelays> m_relays;
    std::unique_ptr<PanelSwitchKeys> m_switchKeys;

    void settle()
    {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            m_workflow->scheduler().advance(60ms);
        }
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWindow* window = QGuiApplication::focusWindow();
        QVERIFY2(window, "no window has the keyboard");
        QTest::keyClick(window, key, modifiers);
        settle();
    }
    ContentView* activePanel() const
    {
        QWidget* active = QApplication::activeWindow();
        return active == m_main.get() ? m_main.get() : active == m_detail.get() ? m_detail.get() : nullptr;
    }
    // The ring surrounds the focused control (or the card it sits in).
    bool ringAroundFocus() const
    {
        const ContentView* panel = activePanel();
        const QWidget* focus = QApplication::focusWidget();
        if (!panel || !focus || !panel->focusFrame()->ringedWidget())
            return false;
        const QPoint centre = focus->mapTo(panel, focus->rect().center());
        return panel->focusFrame()->ringRect().contains(centre);
    }
    // The names `count` presses of Tab (or Shift+Tab) reach, each with the ring around it.
    QStringList walk(bool forward, qsizetype count)
    {
        QStringList names;
        for (qsizetype step = 0; step < count; ++step) {
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            names << (ringAroundFocus() ? focusedName() : QStringLiteral("<no ring> ") + focusedName());
        }
        return names;
    }
    // The offscreen platform hands the keyboard back to no window when a menu closes.
    void takeKeyboardBack(QWidget* panel)
    {
        if (QGuiApplication::focusWindow())
            return;
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
    }
    void focusByTab(const QString& name)
    {
        for (int step = 0; step < 40 && focusedName() != name; ++step)
            press(Qt::Key_Tab);
        QCOMPARE(focusedName(), name);
    }

private Q_SLOTS:
    void init()
    {
        m_workflow = std::make_unique<WorkflowFixture>();
        m_workflow->setTrusted(true);
        m_workflow->addTexts({ "older entry", "entry" });
        // Two earlier results of the selected entry, as a previous run left them.
        const QJsonObject versions { { "history", QJsonArray { "one", "two" } }, { "currentIndex", 0 } };
        const QJsonObject cache { { PersistedSelectionCache::key({ ClipboardItem("entry") }), versions } };
        Platform::userDefaults().setData(QString::fromLatin1(RequestRunner::persistedSelectionCacheKey), QJsonDocument(cache).toJson());
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(true);
        // Answered before: the question about update checks stays away.
        AppSettingsStore::shared().setAutoCheckForUpdates(1);
        m_model = &m_workflow->makeViewModel();
        m_main = std::make_unique<ContentView>(ContentViewMode::historyOnly, *m_model);
        m_detail = std::make_unique<ContentView>(ContentViewMode::detailOnly, *m_model);
        m_host = std::make_unique<PanelsHost>(m_log, *m_main, *m_detail);
        m_relays = std::make_unique<FocusRelays>(*m_host);
        m_relays->follow(m_model->panelFocus());
        m_switchKeys = std::make_unique<PanelSwitchKeys>(*m_host);
        m_main->setGeometry(100, 100, 300, 520);
        m_detail->setGeometry(420, 100, 680, 520);
        m_main->show();
        m_detail->show();
        m_model->selectClipboardItem(1, false, false, false);
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_main->focusHistoryList();
        settle();
        QCOMPARE(focusedName(), QStringLiteral("Clipboard history"));
    }
    void cleanup()
    {
        m_switchKeys.reset();
        m_relays.reset();
        m_host.reset();
        m_detail.reset();
        m_main.reset();
        m_workflow.reset();
    }

    // Each panel's controls in reading order: the history panel's Tab goes on from its list (its
    // last control) to the prompt; the detail panel's comes round to where it started.
    void tabWalksEachPanel_data()
    {
        QTest::addColumn<bool>("detailPanel");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("history panel, Shift+Tab from the list")
            << false << false
            << QStringList { "Open Preferences", "Pin window", "Search clipboard history", "Add clipboard item", "Clipboard history" };
        QTest::newRow("history panel, Tab from the first control")
            << false << true
            << QStringList { "Search clipboard history", "Pin window", "Open Preferences", "Clipboard history", "Prompt" };
        QTest::newRow("detail panel, Tab from the provider")
            << true << true
            << QStringList { "Paste", "Edit clipboard item", "Copy", "Original", "Show update history", "Prompt",
                             "AI provider and model" };
        QTest::newRow("detail panel, Shift+Tab from the provider")
            << true << false
            << QStringList { "Prompt", "Show update history", "Original", "Copy", "Edit clipboard item", "Paste",
                             "AI provider and model" };
    }
    void tabWalksEachPanel()
    {
        QFETCH(bool, detailPanel);
        QFETCH(bool, forward);
        QFETCH(QStringList, names);
        if (detailPanel) {
            press(Qt::Key_F6);
            QCOMPARE(activePanel(), m_detail.get());
            m_detail->promptInput()->bar()->providerButton()->setFocus(Qt::TabFocusReason);
        } else if (forward) {
            for (int step = 0; step < 4; ++step)
                press(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedName(), QStringLiteral("Add clipboard item"));
        }
        QCOMPARE(walk(forward, names.size()), names);
    }

    // From the history list Tab goes on to the prompt; F6 and Ctrl+Tab go back and forth, each
    // panel keeping the control it had.
    void keysGoBetweenThePanels()
    {
        press(Qt::Key_Tab);
        QCOMPARE(activePanel(), m_detail.get());
        QCOMPARE(focusedName(), QStringLiteral("Prompt"));
        press(Qt::Key_F6);
        QCOMPARE(activePanel(), m_main.get());
        QCOMPARE(focusedName(), QStringLiteral("Clipboard history"));
        QVERIFY(ringAroundFocus());
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(activePanel(), m_detail.get());
        QCOMPARE(focusedName(), QStringLiteral("Prompt"));
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(activePanel(), m_main.get());
        // A mouse press hides the ring until keys move the focus again.
        QTest::mouseClick(m_main->historyContent()->list()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!m_main->focusFrame()->ringedWidget());
    }

    // The popover's close button: Tab reaches it inside the popover, with the popover's own ring
    // around it, and Space or Return closes the popover, the keyboard back in the prompt.
    void popoverCloseByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void popoverCloseByKeys()
    {
        QFETCH(int, key);
        press(Qt::Key_F6);
        focusByTab(QStringLiteral("AI provider and model"));
        press(Qt::Key_Return);
        AIProviderPopover* popover = m_detail->promptInput()->bar()->providerPopover();
        QVERIFY(popover->isVisible());
        // An open popup has the keyboard to itself, as its grab gives it on the desktop.
        for (int step = 0; step < 12 && QApplication::focusWidget() != popover->closeButton(); ++step) {
            QTest::keyClick(popover->windowHandle(), Qt::Key_Tab);
            settle();
        }
        QCOMPARE(focusedName(), QStringLiteral("Close"));
        QCOMPARE(popover->focusFrame()->ringedWidget(), static_cast<QWidget*>(popover->closeButton()));
        QTest::keyClick(popover->windowHandle(), Qt::Key(key));
        settle();
        QVERIFY(!popover->isVisible());
        takeKeyboardBack(m_detail.get());
        QCOMPARE(focusedName(), QStringLiteral("Prompt"));
    }

    // A highlighted suggestion leaves the prompt history by Delete, the highlight on the next.
    void suggestionRemovedByKeys()
    {
        const QStringList prompts { "shorter", "friendlier", "formal" };
        for (const QString& prompt : prompts)
            PromptHistoryManager::shared().add(prompt);
        settle();
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("Prompt"));
        QTRY_COMPARE(m_detail->promptInput()->pills().size(), 3);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        const QString highlighted = m_detail->promptInput()->pills()[1]->suggestion();
        QVERIFY(m_detail->promptInput()->pills()[1]->isSelected());
        press(Qt::Key_Delete);
        QVERIFY(!PromptHistoryManager::shared().history().contains(highlighted));
        QCOMPARE(m_detail->promptInput()->pills().size(), 2);
        QVERIFY(m_detail->promptInput()->pills()[1]->isSelected());
        QCOMPARE(focusedName(), QStringLiteral("Prompt"));
    }

    // Star, pin, provider, versions, regenerate and paste, each by keys alone.
    void everyActionByKeys()
    {
        // The row's menu stars the entry.
        press(Qt::Key_Menu);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (int step = 0; step < 6 && (!menu->activeAction() || menu->activeAction()->text() != "Star this item"); ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        settle();
        QVERIFY(m_model->isPinned(1));
        takeKeyboardBack(m_main.get());
        // Shift+F10 opens it too; Escape closes it and leaves the list the keyboard.
        press(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        settle();
        takeKeyboardBack(m_main.get());
        QCOMPARE(focusedName(), QStringLiteral("Clipboard history"));

        // The header's pin, by Space.
        const bool pinned = m_main->settings().isMainWindowPinned();
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), QStringLiteral("Pin window"));
        press(Qt::Key_Space);
        QCOMPARE(m_main->settings().isMainWindowPinned(), !pinned);

        // A prompt sent from the field (without a key for the provider it stops at the settings).
        press(Qt::Key_F6);
        focusByTab(QStringLiteral("Prompt"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fix it"));
        press(Qt::Key_Return);
        QTRY_VERIFY(m_model->requests().lastPrompt().has_value());
        QTRY_VERIFY(!m_model->requests().isProcessing());
        // The versions of the result, by Return.
        focusByTab(QStringLiteral("Show update history"));
        press(Qt::Key_Return);
        QCOMPARE(m_model->requests().updatedTextVersionLabel(), QStringLiteral("2 of 2"));
        focusByTab(QStringLiteral("Previous version"));
        press(Qt::Key_Return);
        QCOMPARE(m_model->requests().updatedTextVersionLabel(), QStringLiteral("1 of 2"));
        focusByTab(QStringLiteral("Next version"));
        press(Qt::Key_Space);
        QCOMPARE(m_model->requests().updatedTextVersionLabel(), QStringLiteral("2 of 2"));

        // The prompt runs again with Regenerate.
        int settingsAsked = 0;
        QObject watch;
        for (ContentView* view : { m_main.get(), m_detail.get() })
            QObject::connect(view, &ContentView::preferencesRequested, &watch, [&] { ++settingsAsked; });
        focusByTab(QStringLiteral("Regenerate"));
        press(Qt::Key_Return);
        QTRY_COMPARE(settingsAsked, 1);

        // The provider's popover, by Return.
        focusByTab(QStringLiteral("AI provider and model"));
        press(Qt::Key_Return);
        QVERIFY(m_detail->promptInput()->bar()->providerPopover()->isVisible());
        m_detail->promptInput()->bar()->closeProviderPopover();
        settle();

        // Paste, by Space.
        PasteRecorder target;
        m_detail->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_detail.get()));
        focusByTab(QStringLiteral("Paste"));
        press(Qt::Key_Space);
        QTRY_COMPARE(target.pastes, 1);
    }
};

QTEST_MAIN(tst_PanelKeyboardWalk)
#include "tst_PanelKeyboardWalk.moc"
