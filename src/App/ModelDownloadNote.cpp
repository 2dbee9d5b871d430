/*
 * Mirrors the state of a model download into the tray menu and the status item, and turns its end
 * into a notification. The indicator's signals drive both, and the menu's stop signal runs the
 * callback given at construction. The note keeps only references, so the indicator, menu, item and
 * notification centre must outlive it.
 */
#include "ModelDownloadNote.h"

#include "StatusItem.h"
#include "StatusMenu.h"
#include "Platform/UserNotificationCenter.h"
#include "Workflow/LocalModelDownloadText.h"

ModelDownloadNote::ModelDownloadNote(LocalModelIndicator& indicator, std::function<void()> stop, StatusMenu& menu,
                                     StatusItem& item, UserNotificationCenter& notifications,
                                     std::function<bool()> panelsShown, QObject* parent)
    : QObject(parent)
    , m_indicator(indicator)
    , m_menu(menu)
    , m_item(item)
    , m_notifications(notifications)
    , m_panelsShown(std::move(panelsShown))
{
    connect(&indicator, &LocalModelIndicator::downloadProgressChanged, this, &ModelDownloadNote::showProgress);
    connect(&indicator, &LocalModelIndicator::downloadEnded, this, &ModelDownloadNote::downloadEnded);
    // Stops the whole request, as the panel's Cancel does.
    connect(&menu, &StatusMenu::stopDownloadRequested, this, std::move(stop));
    // Picks up a download already under way, which would otherwise stay unseen until the next
    // progress signal.
    showProgress();
}

void ModelDownloadNote::showProgress()
{
    const OptionalDownloadProgress& progress = m_indicator.downloadProgress();
    // Without progress the line is empty but still passed on, so both places get it in place of
    // the last progress text.
    const QString line = progress ? LocalModelDownloadText::progressLine(*progress) : QString();
    m_menu.setDownloadProgress(line);
    m_item.setStatusLine(line);
}

void ModelDownloadNote::downloadEnded(const QString& modelId, const std::optional<QString>& failure)
{
    // On screen, the panels say it themselves: the request goes on, or the error alert shows.
    if (m_panelsShown())
        return;
    // Success and failure share one identifier, as both report on the same thing: how the latest
    // download ended.
    const QString id = QString::fromLatin1(identifier);
    if (failure)
        m_notifications.add(id, { LocalModelDownloadText::failedTitle(), *failure });
    else
        m_notifications.add(id, { LocalModelDownloadText::readyTitle(),
                                  LocalModelDownloadText::readyBody(LocalModelDownloadText::modelName(modelId)) });
}
