#pragma once

#include "SidePanelPresentation.h"
#include "TextSideEditor.h"
#include "Views/Components/LiquidGlassCard.h"
#include "Views/Components/WindowDragRegions.h"

#include <functional>

class QLabel;
class SidePanelButton;

// One text side editor of the detail column on its glass card: a header with the title, the
// entry's row number and a notice, the editor filling the card, and Revert and Save. The header
// and the button row drag the window; a click on a button while that drag runs does nothing.
class SidePanelEditor : public LiquidGlassCard {
    Q_OBJECT
public:
    struct Configuration {
        SidePanelPresentation::Editor texts;
        TextSideEditor::Configuration editor;
        bool canSave = false;
        std::function<void()> onRevert;
        std::function<void()> onSave;
    };

    explicit SidePanelEditor(QWidget* parent = nullptr);

    void apply(const Configuration& configuration);
    const Configuration& configuration() const { return m_configuration; }

    TextSideEditor* editor() const { return m_editor; }
    SidePanelButton* revertButton() const { return m_revert; }
    SidePanelButton* saveButton() const { return m_save; }
    QWidget* header() const { return m_header; }
    QWidget* buttonRow() const { return m_buttonRow; }
    QLabel* numberLabel() const { return m_number; }
    QWidget* notice() const { return m_notice; }
    bool isDragging() const { return m_windowDrag.isDragging(); }

private:
    QWidget* makeHeader();
    QWidget* makeButtonRow();

    Configuration m_configuration;
    WindowDragRegions m_windowDrag;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_number = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    TextSideEditor* m_editor = nullptr;
    QWidget* m_buttonRow = nullptr;
    SidePanelButton* m_revert = nullptr;
    SidePanelButton* m_save = nullptr;
};
