#pragma once

#include "Views/Components/IconButtonLabel.h"

// The prompt bar's round provider button: the sparkles symbol on a filled circle with a thin
// border, in the accent colour while the pointer is over it.
class AIProviderButton : public IconButtonLabel {
    Q_OBJECT
public:
    static constexpr int hitSize = 22;

    explicit AIProviderButton(QWidget* parent = nullptr);

    bool isHovering() const { return m_isHovering; }

    // The colours of a state: the symbol, the circle and its border.
    struct Look {
        QColor symbol;
        QColor fill;
        QColor border;
    };
    static Look look(const QPalette& palette, bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_isHovering = false;
};
