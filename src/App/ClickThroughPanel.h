#pragma once

#include "WindowLevel.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

// A frameless floating panel: skipped by taskbar and pager, resized from its edges, kept above
// other windows while its level is raised. A click into it while another window is active makes
// it active and still reaches the control under the pointer. Closing it (its own close button or
// the window manager's) only asks its owner to hide it.
class ClickThroughPanel : public QWidget {
    Q_OBJECT
public:
    // `fixedWidth`: the width never changes; only the height can be dragged.
    ClickThroughPanel(const QString& identifier, QSize minimumSize, std::optional<int> fixedWidth);

    QString identifier() const { return objectName(); }

    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }

    WindowLevel level() const { return m_level; }
    void setLevel(WindowLevel level);

    // Shows a close button in the top-left corner; otherwise the panel has none.
    void setCloseButtonVisible(bool visible);
    void setVisible(bool visible) override;
    QAbstractButton* closeButton() const { return m_closeButton; }

    // Called with the panel for each left press, before the press is delivered, and for each
    // left release, after it was delivered.
    std::function<void(ClickThroughPanel*)> panelMouseDownHandler;
    std::function<void(ClickThroughPanel*)> panelMouseUpHandler;

    static constexpr int trafficLightsLeadingInset = 20;
    // The close dot's centre lies on the middle of the history header's button row: the 1-pixel
    // frame, the content's padding of 6, the header's margin of 8 and half a 20-pixel button.
    static constexpr int closeButtonCentreY = 25;

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutChrome();

    QWidget* m_content = nullptr;
    QAbstractButton* m_closeButton = nullptr;
    std::vector<QWidget*> m_grips;
    WindowLevel m_level = WindowLevel::normal;
    bool m_deliveringRelease = false;
};
