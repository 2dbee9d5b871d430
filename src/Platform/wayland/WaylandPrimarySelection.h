#pragma once

#include "WaylandDataControl.h"
#include "Platform/PrimarySelection.h"

#include <QObject>

class WaylandToplevels;

// The Wayland PRIMARY selection through the data-control protocol. The compositor tells that it
// changed, not who holds it: a selection is made in the active window, so the window active at the
// change is taken as its owner. Without a window list any text there counts, the latest selection
// made anywhere.
class WaylandPrimarySelection : public QObject, public PrimarySelection {
    Q_OBJECT
public:
    WaylandPrimarySelection(WaylandDataControl& control, WaylandToplevels* toplevels);

    // `window` is a window of the compositor's list (see WaylandToplevels).
    TextReader textReader(quint32 window) override;
    void setText(const QString& text) override;
    bool tellsEveryProgramsSelection() const override { return true; }

    // How long the owner may take to answer.
    static constexpr std::chrono::milliseconds ownerPatience { 350 };

private:
    WaylandDataControl& m_control;
    WaylandToplevels* m_toplevels;
    // The window active when another program last changed the selection; 0 when unknown.
    quint32 m_ownerWindow = 0;
};
