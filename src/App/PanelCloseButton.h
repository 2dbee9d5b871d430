#pragma once

#include <QAbstractButton>

// The round close button in a panel's top-left corner.
class PanelCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelCloseButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
