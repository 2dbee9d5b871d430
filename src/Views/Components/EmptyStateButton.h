#pragma once

#include <QPushButton>

// "Nothing here yet": a flat button filling its pane, in small secondary text, that opens the
// matching editor. The pointer turns into a hand over it only while it is enabled.
class EmptyStateButton : public QPushButton {
    Q_OBJECT
public:
    explicit EmptyStateButton(QWidget* parent = nullptr);

    // The pointing hand while hovering an enabled control, else the arrow.
    static void setHoverCursor(QWidget* widget, bool isHovering, bool isEnabled);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int horizontalPadding = 18;

    void applySecondaryColour();

    bool m_applyingColour = false;
};
