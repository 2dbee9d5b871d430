#pragma once

class QWindow;

// The windows that panel placement and visibility work on, as the application delegate holds
// them; null while a window does not exist.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    virtual QWindow* mainPanelWindow() const = 0;
    virtual QWindow* detailPanelWindow() const = 0;
    virtual QWindow* preferencesWindowHandle() const = 0;
    // Makes the detail panel when it does not exist yet and can be made.
    virtual void createDetailPanel() = 0;
};
