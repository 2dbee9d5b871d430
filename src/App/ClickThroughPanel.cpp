/*
 * Implements a frameless top-level panel that supplies its own border, resize grips and optional
 * close button. The constructor creates the native window early and installs an event filter on
 * it, through which presses and releases reach the two mouse handlers. Content, button and grips
 * are siblings, so layoutChrome() sets both their geometry and their stacking after each resize or
 * change of parts. The level is stored at any time but reaches the window system only while the
 * panel is shown or being shown. A close request hides nothing here; it ends in closeRequested().
 */
#include "ClickThroughPanel.h"

#include "PanelCloseButton.h"
#include "Platform/wayland/WaylandLayerShell.h"
#include "Platform/x11/X11WindowState.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int gripThickness = 5;

// A thin strip along an edge or in a corner that lets the window manager resize the panel.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, QWidget* panel)
        : QWidget(panel)
        , m_edges(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }

    // Edge grips stop short of the corners, which have grips of their own. In a 300 by 480 panel
    // the top grip is 290 by 5 at (5, 0), and the top-left corner is 5 by 5 at (0, 0). Raising
    // keeps the grip above the content, which would otherwise take the press.
    void place(QSize panel)
    {
        const int w = panel.width();
        const int h = panel.height();
        const int t = gripThickness;
        const int x = (m_edges & Qt::LeftEdge) ? 0 : (m_edges & Qt::RightEdge) ? w - t : t;
        const int y = (m_edges & Qt::TopEdge) ? 0 : (m_edges & Qt::BottomEdge) ? h - t : t;
        const int width = (m_edges & (Qt::LeftEdge | Qt::RightEdge)) ? t : w - 2 * t;
        const int height = (m_edges & (Qt::TopEdge | Qt::BottomEdge)) ? t : h - 2 * t;
        setGeometry(x, y, width, height);
        raise();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWindow* handle = window()->windowHandle();
        // Where nothing resizes the panel for us (a layer of a Wayland desktop), it follows the
        // pointer itself.
        if (handle && handle->startSystemResize(m_edges))
            return;
        // Set only when the system resize did not start, so m_press also tells mouseMoveEvent()
        // that the grip must do the work. Global coordinates are needed because the grip itself
        // moves with the edge being dragged.
        m_press = event->globalPosition().toPoint();
        m_frameAtPress = window()->geometry();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_press && (event->buttons() & Qt::LeftButton))
            window()->setGeometry(dragged(event->globalPosition().toPoint() - *m_press));
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_press.reset(); }

private:
    // The frame at the press with the grip's edges moved by `offset`, the opposite edges held.
    QRect dragged(QPoint offset) const
    {
        const QSize least = window()->minimumSize();
        const QSize most = window()->maximumSize();
        // Starting from the frame at the press, not the current one, keeps the edge under the
        // pointer again after a drag went past a size limit and came back.
        QRect frame = m_frameAtPress;
        // QRect::right() is left + width - 1, hence the + 1. With left 100, width 400 and an
        // offset of 50, the width becomes 350 and the left edge 500 - 350 = 150; a minimum width
        // of 360 would stop it at 140.
        if (m_edges & Qt::LeftEdge)
            frame.setLeft(frame.right() + 1 - std::clamp(frame.width() - offset.x(), least.width(), most.width()));
        if (m_edges & Qt::RightEdge)
            frame.setWidth(std::clamp(frame.width() + offset.x(), least.width(), most.width()));
        if (m_edges & Qt::TopEdge)
            frame.setTop(frame.bottom() + 1 - std::clamp(frame.height() - offset.y(), least.height(), most.height()));
        if (m_edges & Qt::BottomEdge)
            frame.setHeight(std::clamp(frame.height() + offset.y(), least.height(), most.height()));
        return frame;
    }

    Qt::Edges m_edges;
    std::optional<QPoint> m_press;
    QRect m_frameAtPress;
};

} // namespace

ClickThroughPanel::ClickThroughPanel(const QString& identifier, QSize minimumSize, std::optional<int> fixedWidth)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Quorvel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(minimumSize);
    if (fixedWidth)
        setMaximumWidth(*fixedWidth);
    resize(fixedWidth.value_or(minimumSize.width()), minimumSize.height());

    std::vector<Qt::Edges> edges { Qt::TopEdge, Qt::BottomEdge };
    // A fixed width leaves out the side and corner grips, since each of them would change the
    // width.
    if (!fixedWidth) {
        edges.insert(edges.end(), { Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                                    Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge });
    }
    for (Qt::Edges edge : edges)
        m_grips.push_back(new ResizeGrip(edge, this));

    // Every mouse event of the panel passes its window once, whichever child it is aimed at.
    winId();
    windowHandle()->installEventFilter(this);
    // Where the compositor lets a program place its windows, the panel stands where it is put.
    if (WaylandLayerShell* layers = WaylandLayerShell::shared())
        layers->addWindow(windowHandle());
}

void ClickThroughPanel::setContentWidget(QWidget* content)
{
    // The panel owns its content: the former widget is deleted at once, and null leaves the panel
    // empty.
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
    layoutChrome();
}

void ClickThroughPanel::setLevel(WindowLevel level)
{
    if (level == m_level)
        return;
    m_level = level;
    // While hidden, the level is only remembered; showEvent() and setVisible() apply it at the
    // next show.
    if (isVisible())
        X11WindowState::setKeptAbove(windowHandle(), m_level != WindowLevel::normal);
}

void ClickThroughPanel::setCloseButtonVisible(bool visible)
{
    if (visible && !m_closeButton) {
        m_closeButton = new PanelCloseButton(this);
        connect(m_closeButton, &QAbstractButton::clicked, this, &ClickThroughPanel::closeRequested);
    }
    if (m_closeButton)
        m_closeButton->setVisible(visible);
    layoutChrome();
}

bool ClickThroughPanel::eventFilter(QObject* watched, QEvent* event)
{
    // During the nested delivery of a release, events pass straight through, so the handlers are
    // not entered again from inside it.
    if (watched != windowHandle() || m_deliveringRelease)
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton && panelMouseDownHandler)
            panelMouseDownHandler(this);
        // The press is not consumed: after activation it falls through to the control under the
        // pointer.
        if (!isActiveWindow())
            activateWindow();
    } else if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
               && panelMouseUpHandler) {
        // The handler runs after the release reached its widget.
        m_deliveringRelease = true;
        // Calling event() directly delivers the release now, and returning true below stops Qt
        // from delivering it a second time.
        watched->event(event);
        m_deliveringRelease = false;
        panelMouseUpHandler(this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ClickThroughPanel::setVisible(bool visible)
{
    // Must be read before the base call, after which isVisible() is already true. Repeated shows
    // then skip the window-state requests.
    const bool showing = visible && !isVisible();
    QWidget::setVisible(visible);
    if (!showing)
        return;
    X11WindowState::setSkippedByTaskbarAndPager(windowHandle());
    X11WindowState::setKeptAbove(windowHandle(), m_level != WindowLevel::normal);
}

void ClickThroughPanel::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system for a window that is already mapped; the
    // preparation belongs before mapping, when Qt sends its own show event.
    if (!event->spontaneous())
        X11WindowState::prepareForMapping(windowHandle(), m_level != WindowLevel::normal);
    QWidget::showEvent(event);
}

void ClickThroughPanel::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the widget open, leaving the decision to whoever is connected to
    // the signal.
    event->ignore();
    Q_EMIT closeRequested();
}

void ClickThroughPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

void ClickThroughPanel::layoutChrome()
{
    // The one-pixel inset leaves room for the frame that paintEvent() draws. The button is raised
    // after this, then the grips, because newly parented content lies on top of its older
    // siblings.
    if (m_content)
        m_content->setGeometry(rect().adjusted(1, 1, -1, -1));
    if (m_closeButton) {
        m_closeButton->move(trafficLightsLeadingInset, closeButtonCentreY - m_closeButton->height() / 2);
        m_closeButton->raise();
    }
    for (QWidget* grip : m_grips)
        static_cast<ResizeGrip*>(grip)->place(size());
}

void ClickThroughPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline drawn by drawRect() reaches one pixel beyond the rectangle's width and
    // height, so both are reduced to keep the right and bottom lines inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
