#pragma once

#include "Views/Components/LiquidGlassCard.h"

#include <QPointer>

class ContentViewModel;
class QVBoxLayout;

// The history column's frame: a glass card 268 wide (wider at a larger font) that takes keyboard
// focus (handing it to its list while the list shows; Tab reaches the list, not the card), reports presses anywhere inside it, and answers the delete keys while entries are
// selected and no request runs. Every other key travels on to the main view.
class HistoryColumnContainer : public LiquidGlassCard {
    Q_OBJECT
public:
    explicit HistoryColumnContainer(const ContentViewModel& viewModel, QWidget* parent = nullptr);

    // Where the history column's content goes.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    // The control that takes the focus given to the card while it shows.
    void setFocusTarget(QWidget* target) { m_focusTarget = target; }
    bool containsFocus() const;

    // 268, or wider where the font needs more for a row's detail line with a three-digit number,
    // a long date and a four-digit size beside a scroll bar.
    static int columnWidth();

    // Ctrl+Backspace, or Delete with any modifiers, while entries are selected and no request runs.
    static bool takesDeleteKey(int key, Qt::KeyboardModifiers modifiers, bool isProcessing, bool hasSelection);

Q_SIGNALS:
    void pressed();
    void deleteSelectionRequested();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPresses(QObject* object);

    const ContentViewModel& m_viewModel;
    QVBoxLayout* m_contentLayout;
    QPointer<QWidget> m_focusTarget;
};
