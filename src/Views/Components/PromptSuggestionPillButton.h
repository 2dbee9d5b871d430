#pragma once

#include <QAbstractButton>
#include <QPointer>

class DelayedPromptSuggestionTooltipBubble;
class IconButtonLabel;
class QGraphicsOpacityEffect;

// One suggestion under the prompt field: its text on one line (a click uses it) and a small
// remove button. Resting on it, or highlighting it, for 0.2 s shows the whole text in a bubble 8
// above it, drawn over its neighbours. Disabled (a request runs) it is dimmed, inert and bubble-free.
class PromptSuggestionPillButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tooltipDelayMs = 200;
    static constexpr int tooltipFadeMs = 120;
    static constexpr int bubbleGap = 8;
    // The widest text, in ems of the pill's font: 100 points at the caption size, wider alike
    // with a larger desktop font.
    static constexpr int maximumTextEms = 10;
    static constexpr qreal disabledOpacity = 0.6;

    explicit PromptSuggestionPillButton(const QString& suggestion, QWidget* parent = nullptr);
    ~PromptSuggestionPillButton() override;

    QString suggestion() const { return m_suggestion; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_isHovering; }
    bool showsTooltip() const { return m_showTooltip; }
    bool hasTooltipTask() const { return m_tooltipTaskGeneration != 0; }
    // The bubble while it shows; it lives in the pill's window, above everything else there.
    DelayedPromptSuggestionTooltipBubble* bubble() const;
    IconButtonLabel* removeButton() const { return m_removeButton; }

    // Starts or stops the delayed bubble from the current inputs and state.
    void updateTooltipVisibility();
    // Forgets a running delay.
    void cancelTooltipTask();

    QSize sizeHint() const override;
    // Narrower than its text where the row has no room for it: the text is then cut.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void setHovering(bool hovering);
    void setShowTooltip(bool show);
    void placeBubble();
    int textWidth() const;
    int maximumTextWidth() const;

    const QString m_suggestion;
    bool m_isSelected = false;
    bool m_isHovering = false;
    bool m_showTooltip = false;
    // Non-zero while a delay runs; a delay that finds another value was cancelled.
    quint64 m_tooltipTaskGeneration = 0;
    quint64 m_lastTooltipTaskGeneration = 0;
    IconButtonLabel* m_removeButton;
    QPointer<DelayedPromptSuggestionTooltipBubble> m_bubble;
};
