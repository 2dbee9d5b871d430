#pragma once

#include <QAbstractButton>
#include <QMargins>

// The prompt bar's blue capsule: a title and the "↩" hint in white on solid blue with rounded
// corners. Without its own background it is the main part of a split button, which paints the blue.
class CapsuleButtonLabel : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 8;
    static constexpr int spacing = 6;

    CapsuleButtonLabel(const QString& title, bool drawsBackground, QMargins padding, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QSize sizeHint() const override;

    // The solid blue of the capsules, a touch brighter on a dark palette.
    static QColor blue(bool dark);
    static QString returnGlyph();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont glyphFont() const;

    bool m_drawsBackground;
    QMargins m_padding;
};
