/*
 * Stacks four pages in one column: the result with the prompt area below it, and a separate editor
 * for each of the three editing modes. showMode turns a mode into a page number, while editor
 * gives access to the widget behind it. Switching pages hides an editor without destroying it.
 */
#include "DetailColumn.h"

#include "OriginalUpdatedView.h"
#include "SidePanelEditor.h"

#include <QVBoxLayout>

using Mode = SidePanelPresentation::Mode;

DetailColumn::DetailColumn(QWidget* parent)
    : QStackedWidget(parent)
    , m_resultAndPrompt(new QWidget(this))
    , m_resultAndPromptLayout(new QVBoxLayout(m_resultAndPrompt))
    , m_originalUpdated(new OriginalUpdatedView(m_resultAndPrompt))
    , m_note(new SidePanelEditor(this))
    , m_clipboardEditor(new SidePanelEditor(this))
    , m_updatedResult(new SidePanelEditor(this))
{
    setObjectName(QStringLiteral("detailColumn"));
    m_resultAndPromptLayout->setContentsMargins(0, 0, 0, 0);
    m_resultAndPromptLayout->setSpacing(resultAndPromptSpacing);
    m_originalUpdated->setMinimumHeight(originalUpdatedMinimumHeight);
    m_resultAndPromptLayout->addWidget(m_originalUpdated, 1);
    // In the order of the modes, so a mode's page is its value.
    addWidget(m_resultAndPrompt);
    addWidget(m_note);
    addWidget(m_clipboardEditor);
    addWidget(m_updatedResult);
    m_note->setObjectName(QStringLiteral("notePanel"));
    m_clipboardEditor->setObjectName(QStringLiteral("clipboardEditorPanel"));
    m_updatedResult->setObjectName(QStringLiteral("updatedResultPanel"));
}

void DetailColumn::showMode(Mode mode) { setCurrentIndex(SidePanelPresentation::page(mode)); }

// Null in the detail mode, which has no editor, so callers must check.
SidePanelEditor* DetailColumn::editor(Mode mode) const
{
    switch (mode) {
    case Mode::note:
        return m_note;
    case Mode::clipboardEditor:
        return m_clipboardEditor;
    case Mode::updatedResult:
        return m_updatedResult;
    case Mode::detail:
        break;
    }
    return nullptr;
}

void DetailColumn::setPromptArea(QWidget* promptArea)
{
    // Stretch 0 against the result's 1 leaves spare height to the result; the layout also makes
    // the page the parent of promptArea.
    m_resultAndPromptLayout->addWidget(promptArea, 0);
}
