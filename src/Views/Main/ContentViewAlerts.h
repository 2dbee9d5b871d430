#pragma once

#include "MainWindowAlerts.h"
#include "ShowHideWatcher.h"
#include "Views/Components/DialogPresenter.h"

#include <QList>
#include <QObject>
#include <optional>

class ContentView;
class ContentViewModel;

// The alerts of one main view. Each is presented while its flag holds, the view's mode carries
// it, the panel is on screen and no sheet is up, one at a time in the order of `MainWindowAlerts::Alert`; a
// button runs its action and lowers the flag. An alert both panels carry is asked once, by the
// panel with the keyboard, else by the detail panel, and moves to the other panel when its own
// goes off screen. The view owns it and outlives it.
class ContentViewAlerts : public QObject {
    Q_OBJECT
public:
    using Alert = MainWindowAlerts::Alert;

    explicit ContentViewAlerts(ContentView& view);
    ~ContentViewAlerts() override;

    // The alert on screen in this view, if any.
    std::optional<Alert> shown() const { return m_shown; }
    // Whether the alert's flag holds: the shared view model's, or this view's own for the error
    // and the updates question.
    bool isRaised(Alert alert) const;

private:
    void sync();
    void present(Alert alert);
    void dismiss();
    QString variableText(Alert alert) const;
    void answer(Alert alert, int button);
    void lower(Alert alert);
    // Of the views over this view model, the one that asks a shared alert.
    const ContentViewAlerts* sharedAlertPresenter(Alert alert) const;
    QList<ContentViewAlerts*> siblings() const;

    ContentView& m_view;
    ContentViewModel& m_viewModel;
    std::optional<Alert> m_shown;
    QString m_shownText;
    DialogPresenter::Ticket m_ticket = 0;
    quint64 m_presentations = 0;
    ShowHideWatcher m_showHideWatcher;
};
