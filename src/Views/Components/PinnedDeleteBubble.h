#pragma once

#include <QImage>
#include <QWidget>

class QVariantAnimation;

// The small bubble that says why a starred row's delete button did nothing. It hangs to the left
// of the button, lets every click through to the row below and fades in and out.
class PinnedDeleteBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 148;
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 8;
    static constexpr int cornerRadius = 8;
    static constexpr int leftwardOffset = 18;
    static constexpr int shadowRadius = 10;
    static constexpr int shadowDrop = 6;
    static constexpr int fadeMs = 120;

    explicit PinnedDeleteBubble(QWidget* parent);

    static QString text();
    // Shows the bubble with its right edge at `buttonTrailing` (in the parent's coordinates),
    // vertically centred on it, shifted 18 points to the left.
    void showBeside(const QRect& button);
    // Fades out; `animated` false hides at once.
    void dismiss(bool animated);
    // 0 … 1 while fading.
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize bubbleSize() const;
    QFont bubbleFont() const;
    void fadeTo(qreal target);
    const QImage& shadow();

    qreal m_opacity = 0;
    QVariantAnimation* m_fade;
    QImage m_shadow;
};
