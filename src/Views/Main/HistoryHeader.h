#pragma once

#include "Views/Components/WindowDragRegions.h"

#include <QWidget>

class QLabel;
class QToolButton;

// The history column's header: the add, search, pin and preferences buttons over the title
// "Clipboard history". The whole header drags the window; a press that ends a drag clicks nothing.
class HistoryHeader : public QWidget {
    Q_OBJECT
public:
    explicit HistoryHeader(QWidget* parent = nullptr);

    // The pin button's symbol, tint and tooltip.
    void setPinned(bool pinned);
    bool isDragging() const { return m_drag.isDragging(); }
    QToolButton* button(const QString& symbol) const;
    // The bottom edge of the button row, in the header's coordinates.
    int buttonRowBottom() const;

Q_SIGNALS:
    void addClicked();
    void searchClicked();
    void pinClicked();
    void preferencesClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    static constexpr int buttonHeight = 20;

    QToolButton* addButton(const QString& symbol, const QString& toolTip, void (HistoryHeader::*clicked)());

    WindowDragRegions m_drag;
    QToolButton* m_pin = nullptr;
    QLabel* m_title = nullptr;
    bool m_pinned = false;
};
