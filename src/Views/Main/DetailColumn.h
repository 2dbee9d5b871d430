#pragma once

#include "SidePanelPresentation.h"

#include <QStackedWidget>

class OriginalUpdatedView;
class QVBoxLayout;
class SidePanelEditor;

// The detail column: one page per side-panel mode. The detail page holds the original and updated
// view above the prompt area, which keeps its natural height; each editor page owns the whole
// column while its editor is open.
class DetailColumn : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr int resultAndPromptSpacing = 6;
    static constexpr int originalUpdatedMinimumHeight = 200;

    explicit DetailColumn(QWidget* parent = nullptr);

    void showMode(SidePanelPresentation::Mode mode);
    OriginalUpdatedView* originalUpdatedView() const { return m_originalUpdated; }
    // The editor page of a text side editor mode.
    SidePanelEditor* editor(SidePanelPresentation::Mode mode) const;
    // Puts the prompt area under the original and updated view.
    void setPromptArea(QWidget* promptArea);

private:
    QWidget* m_resultAndPrompt;
    QVBoxLayout* m_resultAndPromptLayout;
    OriginalUpdatedView* m_originalUpdated;
    SidePanelEditor* m_note;
    SidePanelEditor* m_clipboardEditor;
    SidePanelEditor* m_updatedResult;
};
