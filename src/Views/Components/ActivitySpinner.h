#pragma once

#include <QWidget>

// The desktop's indeterminate circular progress indicator: twelve spokes whose brightness turns
// once a second. It redraws through the main scheduler only while shown.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int regularSide = 32;
    static constexpr int spokeCount = 12;
    static constexpr int redrawIntervalMs = 1000 / spokeCount;

    // `scale` 1 is the regular indicator, 0.6 the small one of list rows.
    explicit ActivitySpinner(qreal scale = 1.0, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRedraw(quint64 generation);

    const int m_side;
    int m_step = 0;
    quint64 m_redrawGeneration = 0;
};
