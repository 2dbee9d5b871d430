#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QStyle;
class QWidget;

// Tells a list whether its scroll bars overlay the content (transient scroll bars) or take a
// track of their own, so it can keep a gutter free. It looks at the nearest scroll area at or
// above `host` (the application's style without one), reports one turn after it is made, again on
// every style change and on request, and announces a value only when it changed, on a later turn.
class ScrollbarStyleReporter : public QObject {
    Q_OBJECT
public:
    explicit ScrollbarStyleReporter(QWidget* host, bool isOverlayStyle = false);

    bool isOverlayStyle() const { return m_isOverlayStyle; }
    // Schedules one report for the next turn.
    void report();

    // The gutter a list keeps free beside legacy scroll bars: 0.6 of the scroll bar's width.
    static qreal gutterWidth(const QStyle* style);
    // Whether the scroll bars of `host`'s enclosing scroll area overlay its content now.
    static bool overlayStyleNow(const QWidget* host);

Q_SIGNALS:
    void overlayStyleChanged(bool isOverlayStyle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportNow();
    void watch(QWidget* widget);

    QPointer<QWidget> m_host;
    bool m_isOverlayStyle;
};
