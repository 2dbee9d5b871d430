#pragma once

#include <QWidget>

// The window-filling backdrop the panel's content stands on. It is translucent only when its
// window is (the window is made so only where a compositing manager runs); otherwise it paints
// the palette's window colour opaquely.
class LiquidGlassBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit LiquidGlassBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
