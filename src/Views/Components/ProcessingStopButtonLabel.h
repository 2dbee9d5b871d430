#pragma once

#include <QAbstractButton>

// The Stop button of a running request: a red rounded square with a stop glyph and a turning
// arc that pulses by 3.5 % once every 1.2 s. It redraws at most 30 times a second, only while
// shown; when the style asks for no animations (reduce motion) it stands still.
class ProcessingStopButtonLabel : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 24;
    static constexpr int redrawIntervalMs = 34;

    struct Frame {
        double phase; // turns of the arc, in [0, 1)
        double scale;
    };
    // The drawing at `seconds` since the reference date.
    static Frame frameAt(double seconds, bool reduceMotion);

    explicit ProcessingStopButtonLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool reducesMotion() const;
    Frame currentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRedraw(quint64 generation);

    quint64 m_redrawGeneration = 0;
};
