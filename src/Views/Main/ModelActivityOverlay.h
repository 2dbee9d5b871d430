#pragma once

#include "ContentViewLayout.h"

#include <QWidget>

class QVBoxLayout;

// The dimmed cover over the detail column (or the whole detail panel) while the on-device model
// downloads or loads. It follows the size of the widget it covers and stays on top of it; the
// download and loading panels go into its centred layout.
class ModelActivityOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ModelActivityOverlay(QWidget* covered);

    ContentViewLayout::ModelActivity activity() const { return m_activity; }
    void setActivity(ContentViewLayout::ModelActivity activity);
    QVBoxLayout* panelLayout() const { return m_panelLayout; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ContentViewLayout::ModelActivity m_activity = ContentViewLayout::ModelActivity::none;
    QVBoxLayout* m_panelLayout;
};
