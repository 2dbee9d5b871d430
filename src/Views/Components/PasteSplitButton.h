#pragma once

#include <QWidget>

class CapsuleButtonLabel;
class IconButtonLabel;
class QMenu;

// The Paste button with formatting choices: a "Paste" part, a thin divider and a chevron that
// opens the options menu, together on one blue capsule. A secondary click anywhere on it opens the
// same menu. The split itself takes no focus; Tab reaches its two parts.
class PasteSplitButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int chevronWidth = 24;
    static constexpr int chevronHeight = 28;

    // The menu stays the caller's.
    PasteSplitButton(QMenu* menu, QWidget* parent = nullptr);

    CapsuleButtonLabel* mainPart() const { return m_main; }
    IconButtonLabel* chevron() const { return m_chevron; }
    QMenu* menu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void openMenuBelow();

    QMenu* m_menu;
    CapsuleButtonLabel* m_main;
    IconButtonLabel* m_chevron;
};
