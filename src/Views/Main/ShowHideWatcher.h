#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Tells its owner when a view is shown or hidden. A show is told one turn later: the panel's
// window maps after its show event, and a dialog of the panel waits for that.
class ShowHideWatcher : public QObject {
public:
    ShowHideWatcher(QWidget& view, std::function<void()> changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_changed;
};
