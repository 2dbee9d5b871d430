/*
 * Builds the tray menu once and relays its clicks as signals, leaving the work to whoever
 * connects. Later calls change the menu in place: the hot key beside the first item, the title of
 * the update item, and a group of three download entries that comes and goes with the progress
 * line. The download actions are children of this object, not of the menu, so they survive being
 * taken out and can be put in again.
 */
#include "StatusMenu.h"

#include "Model/SoftwareUpdates.h"

#include <QMenu>

namespace {

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // The key acts only while the action's own widget has the focus, so it is not caught in the
    // application's other windows.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    return action;
}

} // namespace

StatusMenu::StatusMenu(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    m_showWindowItem = addItem(m_menu.get(), QStringLiteral("Show Window"), {});
    // Only the global hot key works while the menu's owner is in the background: no other item
    // shows a shortcut it could not keep.
    QAction* preferences = addItem(m_menu.get(), QStringLiteral("Preferences\u2026"), {});
    m_checkForUpdatesItem = addItem(m_menu.get(), updateItemTitle(false), {});
    m_menu->addSeparator();
    QAction* quit = addItem(m_menu.get(), QStringLiteral("Quit"), {});

    connect(m_showWindowItem, &QAction::triggered, this, &StatusMenu::showWindowRequested);
    connect(preferences, &QAction::triggered, this, &StatusMenu::preferencesRequested);
    connect(m_checkForUpdatesItem, &QAction::triggered, this, &StatusMenu::checkForUpdatesRequested);
    connect(quit, &QAction::triggered, this, &StatusMenu::quitRequested);

    // Shows the panels, where the download has its sheet and its Cancel.
    m_downloadItem = new QAction(this);
    m_stopDownloadItem = new QAction(QStringLiteral("Stop Download"), this);
    m_downloadSeparator = new QAction(this);
    m_downloadSeparator->setSeparator(true);
    connect(m_downloadItem, &QAction::triggered, this, &StatusMenu::showWindowRequested);
    connect(m_stopDownloadItem, &QAction::triggered, this, &StatusMenu::stopDownloadRequested);
}

StatusMenu::~StatusMenu() = default;

// A hot key that cannot be converted gives an empty sequence, which clears the shortcut shown
// before.
void StatusMenu::setHotkey(const GlobalHotkey& hotkey) { m_showWindowItem->setShortcut(shortcut(hotkey)); }

void StatusMenu::setUpdatePending(bool pending) { m_checkForUpdatesItem->setText(updateItemTitle(pending)); }

void StatusMenu::setDownloadProgress(const QString& line)
{
    m_downloadItem->setText(line);
    // The menu itself tells whether the group is in. A new progress line while it is shown changes
    // only the text, and the group is never inserted twice.
    const bool shown = m_menu->actions().contains(m_downloadItem);
    if (line.isEmpty() && shown) {
        for (QAction* item : { m_downloadItem, m_stopDownloadItem, m_downloadSeparator })
            m_menu->removeAction(item);
    } else if (!line.isEmpty() && !shown) {
        // Inserted before "Show Window", so the progress line, "Stop Download" and the separator
        // stand at the top in that order.
        m_menu->insertActions(m_showWindowItem, { m_downloadItem, m_stopDownloadItem, m_downloadSeparator });
    }
}

QKeySequence StatusMenu::shortcut(const GlobalHotkey& hotkey)
{
    const QKeySequence key = QKeySequence::fromString(hotkey.keyName(), QKeySequence::PortableText);
    // A name that gives no key, several keys or an unknown one shows no shortcut.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return {};
    // Command becomes Qt's Control and control becomes Meta: a key V with the command and shift
    // masks gives Ctrl+Shift+V, with the control mask alone Meta+V.
    Qt::KeyboardModifiers modifiers;
    if (hotkey.modifiers & GlobalHotkey::commandMask)
        modifiers |= Qt::ControlModifier;
    if (hotkey.modifiers & GlobalHotkey::optionMask)
        modifiers |= Qt::AltModifier;
    if (hotkey.modifiers & GlobalHotkey::controlMask)
        modifiers |= Qt::MetaModifier;
    if (hotkey.modifiers & GlobalHotkey::shiftMask)
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, key[0].key()));
}

QString StatusMenu::updateItemTitle(bool pending)
{
    return SoftwareUpdates::actionTitle(pending);
}
