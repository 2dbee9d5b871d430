#pragma once

#include "DiffSegmentText.h"

#include <QTextEdit>
#include <memory>
#include <optional>

// The read-only, selectable text of a difference pane. While it shows segments, a selection
// copied by hand gives the segments' own text (tabs, hyphens, line breaks as they are), not the
// arrows and non-breaking hyphens drawn for them.
class DiffPaneTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit DiffPaneTextEdit(QWidget* parent = nullptr);

    // Draws the segments in the widget's font into a fresh document.
    void showSegments(const DiffSegmentText& segments);
    // Shows a document of its own (a rich text), copied by hand as it is.
    void showDocument(std::unique_ptr<QTextDocument> document);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    // Segments shown are drawn again in a new font.
    void changeEvent(QEvent* event) override;

private:
    std::optional<DiffSegmentText> m_segments;
};
