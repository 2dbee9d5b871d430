#pragma once

#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>

class QVariantAnimation;

// The "Copied" capsule that slides in at the top of a panel after a copy and goes away by itself
// 2 s after it came on screen. The owner holds the flag that shows it and hands every change to
// setPresented(); the toast writes false back through `writeBack` when its time is up. Clicks
// pass through it to the panel beneath. The overlay fills its parent and draws the capsule
// centred at its top.
class CopiedToastOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds dismissDelay { 2000 };
    static constexpr int topInset = 10;

    CopiedToastOverlay(std::function<void(bool)> writeBack, QWidget* parent = nullptr);

    // How far below the top of its parent the capsule sits; `topInset` unless the owner moves it
    // clear of its controls.
    void setTopInset(int inset);
    void setPresented(bool presented);
    bool isPresented() const { return m_presented; }
    // (Re)starts the dismiss timer.
    void scheduleDismiss();
    // Where the capsule is drawn once it has slid in.
    QRect capsuleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void cancelDismiss();
    void animateTo(double end);
    QFont captionFont() const;
    const QImage& shadow(QSize capsule);

    std::function<void(bool)> m_writeBack;
    int m_topInset = topInset;
    bool m_presented = false;
    bool m_dismissRunning = false;
    quint64 m_dismissGeneration = 0;
    double m_progress = 0;
    QVariantAnimation* m_animation;
    QImage m_shadow;
};
