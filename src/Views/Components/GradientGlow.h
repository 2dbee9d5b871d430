#pragma once

#include "GlowState.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>

// The slowly turning rainbow glow behind a field (the prompt field). It is a sibling stacked
// under the field that follows the field's geometry; it ticks 15 times a second through the main
// scheduler while the application is active and its windows are shown.
class GradientGlow : public QWidget {
    Q_OBJECT
public:
    static constexpr int tickIntervalMs = 67;

    GradientGlow(QWidget* field, qreal cornerRadius);

    const GlowState& state() const { return m_state; }
    void handleApplicationStateChanged(Qt::ApplicationState applicationState);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followField();
    void syncTimer();
    void scheduleTick(quint64 generation);
    void tick(quint64 generation);
    const QImage& frame();

    QPointer<QWidget> m_field;
    qreal m_cornerRadius;
    GlowState m_state;
    quint64 m_scheduledGeneration = 0;
    std::array<QImage, GlowState::phaseCount> m_frames;
    QSize m_framesFieldSize;
    bool m_framesDark = false;
};
