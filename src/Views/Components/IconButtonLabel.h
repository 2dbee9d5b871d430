#pragma once

#include <QAbstractButton>
#include <QColor>

// A button that is only a symbol: the glyph at a point size, in one colour, centred in a square
// of `hitSize` that takes the clicks.
class IconButtonLabel : public QAbstractButton {
    Q_OBJECT
public:
    IconButtonLabel(const QString& systemName, qreal size, const QColor& color, int hitSize, QWidget* parent = nullptr);

    QString systemName() const { return m_systemName; }
    void setSystemName(const QString& systemName);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;

    // The glyph's side in pixels for a symbol of `pointSize`: symbols overhang their font size a little.
    static int glyphSide(qreal pointSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemName;
    qreal m_size;
    QColor m_color;
    int m_hitSize;
};
