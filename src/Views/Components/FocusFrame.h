#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard focus made visible: a ring in the palette's accent colour around the focused
// control inside the widget it covers. As desktops do, it shows once keys have moved the focus
// (Tab, F6, the arrows, the menu key) and hides at the next press of a mouse button. It lies over
// its parent's other children and lets the mouse through.
class FocusFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int ringWidth = 2;
    // Between the control and the ring, so the ring stands out on a control of the accent colour.
    static constexpr int gap = 1;
    static constexpr qreal cornerRadius = 5;

    explicit FocusFrame(QWidget* parent);

    // The ring goes around `area` while `control` (inside it) has the focus: a field's card
    // rather than the text view within.
    static void frameAround(QWidget* control, QWidget* area);
    // Whether keys have moved the focus since the last mouse press.
    static bool isKeyboardNavigating();
    // The control the ring surrounds now; none while it is hidden.
    QWidget* ringedWidget() const;
    // The ring's rectangle in this widget's coordinates, when shown.
    QRect ringRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool movesFocus(int key);
    void follow(QWidget* focus);
    void refresh();

    QPointer<QWidget> m_target;
    QRect m_shown;
};
