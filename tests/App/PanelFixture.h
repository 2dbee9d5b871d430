/*
 * One object plays both the host and the content for the docking and visibility code: they receive
 * it by reference, ask it for windows and state, and call draft operations that it records instead
 * of performing. Geometry and visibility live in the fake window system, which the constructor
 * fills before it presents the main panel.
 */
#pragma once

#include "App/PanelContent.h"
#include "App/PanelDocking.h"
#include "App/PanelHost.h"
#include "App/PanelVisibility.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWindowSystem.h"
#include "ManualScheduler.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"

#include <QStringList>
#include <QWindow>

// The two panels, the preferences window and a view model's panel content, on a fake window
// system with one 1920 × 1080 screen and a manual scheduler.
struct PanelFixture : PanelHost, PanelContent {
    InMemoryWindowSystem windows;
    ManualScheduler scheduler;
    QWindow main;
    QWindow detail;
    QWindow preferences;
    QWindow elsewhere;
    bool hasDetailPanel = true;
    std::optional<State> content = State {};
    // The view-model operations in the order they ran, each with whether the main panel was visible.
    QStringList calls;
    // Members are constructed in the order of declaration, so windows and scheduler must stay
    // above this line. The lambda reads visibility, which is constructed later, and may be called
    // only after that.
    PanelDocking docking { windows, scheduler, *this, [this] { return visibility.detailPanelNeeded(); } };
    PanelEvents events;
    PanelVisibility visibility { windows, scheduler, events, *this, *this, docking };

    // The second rectangle starts 30 down and is 1050 high, so it ends at 1080 like the first:
    // only a strip along the top is left out.
    static inline const ScreenGeometry screen { QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1050) };

    PanelFixture()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        windows.screenList = { screen };
        // The main panel spans x 308 to 588 and the detail panel 592 to 1272, a gap of 4 with
        // equal tops and heights. The window at 1300 overlaps neither.
        windows.place(&main, QRectF(308, 260, 280, 480));
        windows.place(&detail, QRectF(592, 260, 680, 480));
        windows.place(&elsewhere, QRectF(1300, 600, 300, 200));
        windows.activate(&main);
        visibility.setMainPanelPresented(true);
    }
    ~PanelFixture() override { Platform::setUserDefaults(nullptr); }

    QWindow* mainPanelWindow() const override { return const_cast<QWindow*>(&main); }
    QWindow* detailPanelWindow() const override { return hasDetailPanel ? const_cast<QWindow*>(&detail) : nullptr; }
    QWindow* preferencesWindowHandle() const override { return const_cast<QWindow*>(&preferences); }
    void createDetailPanel() override { hasDetailPanel = true; }

    std::optional<State> state() const override { return content; }
    void commitNoteDraft() override { record(QStringLiteral("commitNoteDraft")); }
    void commitClipboardEditorDraft() override { record(QStringLiteral("commitClipboardEditorDraft")); }
    void commitUpdatedResultDraft() override { record(QStringLiteral("commitUpdatedResultDraft")); }
    void discardEmptyClipboardDraft() override { record(QStringLiteral("discardEmptyClipboardDraft")); }
    // Leaves an empty State rather than no value, so state() still returns something after a
    // clear.
    void clearCurrentContext() override
    {
        record(QStringLiteral("clearCurrentContext"));
        content = State {};
    }

    // The suffix is read at the moment of the call, so "commitNoteDraft (shown)" proves that the
    // draft was committed while the main panel was still visible.
    void record(const QString& call)
    {
        calls << call + (windows.isVisible(&main) ? QStringLiteral(" (shown)") : QStringLiteral(" (hidden)"));
    }
    QRectF frame(QWindow& window) const { return windows.frame(&window); }
};
