#pragma once

#include <QImage>
#include <QWidget>

// The floating bubble that shows a suggestion pill's whole text: plain text on the regular
// material with a soft shadow, as wide as the text's length asks and as tall as its lines. The
// pointer passes through it.
class DelayedPromptSuggestionTooltipBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 8;
    static constexpr qreal cornerRadius = 8;

    explicit DelayedPromptSuggestionTooltipBubble(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The text column's width for a text of that many characters: 100, 150, 200 or 250.
    static int textWidth(const QString& text);
    // The bubble itself inside the widget, which also holds the shadow around it.
    QRect bubbleRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize bubbleSize() const;
    const QImage& shadow();

    QString m_text;
    QImage m_shadow;
};
