#pragma once

#include "App/ShellHost.h"
#include "Workflow/PanelFocus.h"

#include <QObject>
#include <QStringList>

class ManualScheduler;

// Records what the shell is asked to do, in one log shared with the view model and the
// notifications the test watches.
class FakeViewModel : public RoadViewModel {
public:
    explicit FakeViewModel(QStringList& log)
        : m_log(log)
    {
    }
    void applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText) override;
    QString grabbedText() const override { return m_grabbedText; }
    void dismissPromptsAndAlerts(bool clearQueryOnly) override;
    void selectDefaultClipboardItem(bool force) override;

    std::optional<ClipboardRichText> richText;

private:
    QStringList& m_log;
    QString m_grabbedText;
};

class FakeShellHost : public ShellHost {
public:
    explicit FakeShellHost(QStringList& log)
        : m_log(log)
    {
    }

    bool isPanelVisible(Panel panel) const override { return panel == Panel::main ? mainVisible : detailVisible; }
    bool isPanelActive(Panel panel) const override { return active == panel && isPanelVisible(panel); }
    bool takesTypedText(Panel panel) const override { return isPanelActive(panel) && textFocus; }
    bool hasFreeKeyboard() const override { return freeKeyboard; }
    void makeKeyAndOrderFront(Panel panel) override;
    bool isPreferencesWindowVisible() const override { return preferencesVisible; }
    void closePreferencesWindow() override { m_log << "closePreferencesWindow"; }
    bool isDialogUp() const override { return dialogUp; }
    void setMainPanelPresented(bool presented) override { mainPanelPresented = presented; }
    void rememberPasteTarget() override { m_log << "rememberPasteTarget"; }
    bool ensureMainPanel() override { return viewModel() != nullptr; }
    void positionPanels() override { m_log << "positionPanels"; }
    void applyScreenCaptureSharing() override { m_log << "applyScreenCaptureSharing"; }
    // The detail panel shows while the view model holds a grab.
    void updateDetailPanel() override;
    RoadViewModel* viewModel() override { return model; }

    bool mainVisible = false;
    bool detailVisible = false;
    std::optional<Panel> active;
    // Off: a panel brought to the front becomes active only when the test says so.
    bool windowManagerActivates = true;
    // The active panel takes typed text where it wants it.
    bool textFocus = false;
    bool preferencesVisible = false;
    bool dialogUp = false;
    bool freeKeyboard = true;
    bool mainPanelPresented = false;
    FakeViewModel* model = nullptr;

private:
    QStringList& m_log;
};

// A fake shell with its view model on a manual main scheduler; the log also records the panels'
// events once watched.
struct ShellFixture {
    ShellFixture();
    ~ShellFixture();
    void watchPanelEvents();
    // Logs the focus `focus` gives, and keeps the side editors' last request.
    void watchFocus();

    QStringList log;
    ManualScheduler* scheduler;
    FakeViewModel viewModel { log };
    FakeShellHost host { log };
    // Whether the panels were already on screen, for each showing.
    QList<bool> shows;
    int hotkeyRepeats = 0;
    PanelFocus focus;
    std::optional<SideEditorFocusRequest> lastEditorFocus;
    QObject observer;
};
