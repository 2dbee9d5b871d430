#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;

// Sees every key press of the application before the widget it is meant for, while it exists;
// the handler answers whether it consumed the key.
class ApplicationKeyMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(QKeyEvent*)>;

    explicit ApplicationKeyMonitor(Handler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
};
