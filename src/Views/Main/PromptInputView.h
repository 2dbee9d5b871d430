#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class ContentView;
class ContentViewModel;
class CustomTextEditor;
class GradientGlow;
class LiquidGlassCard;
class PromptBar;
class PromptSuggestionPillButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The prompt area under the detail column: the prompt field on a glass card with the turning glow,
// its two-line placeholder while empty, up to four suggestion pills at the bottom left and the
// prompt bar at the bottom right. Its text, suggestions and processing state are the view model's;
// the focus and the pill highlight are the owning view's state.
class PromptInputView : public QWidget {
    Q_OBJECT
public:
    // The field's height at the desktop's usual font; a larger font makes it taller.
    static constexpr int fieldHeight = 64;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal processingOpacity = 0.6;
    static constexpr int refocusDelayMs = 100;
    static constexpr int pillSpacing = 6;
    static constexpr int pillPadding = 8;

    static QString placeholderText();

    PromptInputView(ContentView& owner, QWidget* parent);

    CustomTextEditor* editor() const { return m_editor; }
    QLabel* placeholder() const { return m_placeholder; }
    PromptBar* bar() const { return m_bar; }
    GradientGlow* glow() const;
    const QList<PromptSuggestionPillButton*>& pills() const { return m_pills; }
    qreal editorOpacity() const;
    bool containsFocus() const;

    // The prompt field's keys.
    void commitPrompt();
    void handlePromptTab(ulong eventTimestamp);
    void requestHideFromPrompt();
    void deleteSelectionFromPrompt();
    void removeSuggestion(const QString& suggestion);

protected:
    bool event(QEvent* event) override;

private:
    void connectEditor();
    void inputTextChanged();
    void processingChanged();
    void showProcessing(bool processing);
    void rebuildPills();
    void updatePillHighlight();
    void fitToFont();
    int pillBandHeight() const;
    int heightWithHint(int pills) const;
    void fitPillRow();
    void fitPlaceholder();

    ContentView& m_owner;
    ContentViewModel& m_viewModel;
    LiquidGlassCard* m_card;
    QVBoxLayout* m_cardLayout;
    CustomTextEditor* m_editor;
    QLabel* m_placeholder;
    QWidget* m_pillRow;
    QHBoxLayout* m_pillLayout;
    QList<PromptSuggestionPillButton*> m_pills;
    PromptBar* m_bar;
    QPointer<GradientGlow> m_glow;
    bool m_wasProcessing = false;
};
