#pragma once

#include "Workflow/LocalModelIndicator.h"

#include <QObject>
#include <functional>

class StatusItem;
class StatusMenu;
class UserNotificationCenter;

// A download of the on-device model where the user can follow it with the panels put away: its
// progress in the tray's tooltip and menu, with "Stop Download", and its end (the model ready, or
// the failure) in a desktop notification when no panel is on screen to show it.
class ModelDownloadNote : public QObject {
    Q_OBJECT
public:
    // `stop` ends the request the download belongs to.
    ModelDownloadNote(LocalModelIndicator& indicator, std::function<void()> stop, StatusMenu& menu, StatusItem& item,
                      UserNotificationCenter& notifications, std::function<bool()> panelsShown, QObject* parent = nullptr);

    static constexpr auto identifier = "quorvel-model-download";

private:
    void showProgress();
    void downloadEnded(const QString& modelId, const std::optional<QString>& failure);

    LocalModelIndicator& m_indicator;
    StatusMenu& m_menu;
    StatusItem& m_item;
    UserNotificationCenter& m_notifications;
    std::function<bool()> m_panelsShown;
};
