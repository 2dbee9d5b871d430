#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Names a control that shows only a symbol after its tooltip, so a screen reader says what the
// control does; the name follows each later change of the tooltip.
class ToolTipName : public QObject {
    Q_OBJECT
public:
    static void follow(QWidget* control);
    // The tooltip without the shortcut hint at its end: "Add clipboard item (Ctrl+N)" names
    // "Add clipboard item".
    static QString fromToolTip(const QString& toolTip);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void apply(QWidget* control);
};
