/*
 * Wraps the settings form in a window that never closes itself. The close button, through
 * closeEvent, and the closing keys, through an application-wide event filter, both end in
 * closeRequested, which the constructor connects to the model's saveSettings(true). The filter
 * sees keys only while the escape monitor is installed. The window level is remembered while the
 * window is hidden and applied on show.
 */
#include "PreferencesWindow.h"

#include "Platform/x11/X11WindowState.h"
#include "Views/Settings/SettingsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// Escape, and the desktop's key for closing a window (Ctrl+W).
bool closesWindow(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier) || key.matches(QKeySequence::Close);
}

} // namespace

PreferencesWindow::PreferencesWindow(SettingsFormModel::Environment environment)
    : QWidget(nullptr, Qt::Window)
    , m_model(new SettingsFormModel(std::move(environment), this))
    , m_view(new SettingsView(*m_model))
{
    setObjectName(QStringLiteral("preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(minimumContentSize);
    resize(initialSize);
    connect(this, &PreferencesWindow::closeRequested, m_model, [this] { m_model->saveSettings(true); });
}

PreferencesWindow::~PreferencesWindow() { setEscapeMonitorInstalled(false); }

void PreferencesWindow::fitToScreen()
{
    const QRect available = screen()->availableGeometry();
    // Null margins count as not yet known, so the fallback reserves 40 px at the top.
    const QMargins frame = windowHandle() && !windowHandle()->frameMargins().isNull() ? windowHandle()->frameMargins()
                                                                                      : unknownFrame;
    const QSize room = available.marginsRemoved(frame).size();
    // The minimum is lowered before resizing, since a widget cannot shrink below it. With 1280x600
    // available and the fallback frame, the room is 1280x560: the minimum becomes 680x560, and a
    // 680x700 window shrinks to that.
    setMinimumSize(minimumContentSize.boundedTo(room));
    resize(size().boundedTo(room));
    // Where the window was, moved back onto the screen where its frame stuck out.
    const QRect framed(pos(), frameSize());
    // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires; a frame larger than the screen then
    // sits at its top-left.
    move(std::clamp(framed.x(), available.left(), std::max(available.left(), available.right() + 1 - framed.width())),
         std::clamp(framed.y(), available.top(), std::max(available.top(), available.bottom() + 1 - framed.height())));
}

void PreferencesWindow::setLevel(WindowLevel level)
{
    if (level == m_level)
        return;
    m_level = level;
    // While hidden, only the stored level changes; showEvent applies it.
    if (isVisible())
        X11WindowState::setKeptAbove(windowHandle(), level != WindowLevel::normal);
}

void PreferencesWindow::setEscapeMonitorInstalled(bool installed)
{
    if (installed == m_escapeMonitorInstalled)
        return;
    m_escapeMonitorInstalled = installed;
    if (installed)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_level != WindowLevel::normal)
        X11WindowState::setKeptAbove(windowHandle(), true);
}

void PreferencesWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open until the form's save has had its say.
    event->ignore();
    Q_EMIT closeRequested();
}

bool PreferencesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
        m_popupJustClosed = true;
        // Queued, so the flag outlasts the event being handled now and is cleared on a later turn
        // of the loop.
        QMetaObject::invokeMethod(this, [this] { m_popupJustClosed = false; }, Qt::QueuedConnection);
    }
    // Shortcut overrides come first: taking the key there keeps a focused field from claiming it.
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!keyEvent || !watched->isWidgetType() || QApplication::activeWindow() != this)
        return QWidget::eventFilter(watched, event);
    if (!closesWindow(*static_cast<QKeyEvent*>(event)))
        return QWidget::eventFilter(watched, event);
    // An open popup (a combo box's list) takes its own Escape and closes only itself; the key
    // goes on to the window's widgets after the popup has closed.
    if (QApplication::activePopupWidget() || m_popupJustClosed || static_cast<QWidget*>(watched)->window() != this)
        return QWidget::eventFilter(watched, event);
    // The override comes before the press for the same key, so asking on the press alone avoids
    // two requests.
    if (event->type() == QEvent::KeyPress)
        Q_EMIT closeRequested();
    event->accept();
    return true;
}
