#pragma once

#include "Model/DiffSegment.h"

#include <QList>
#include <QString>
#include <vector>

class QTextDocument;

// One side's segments drawn into a document, one run per stretch of equal formatting: a tab shows
// as four blue arrows on light blue, a hyphen-minus as a non-breaking hyphen; on the updated side
// a changed cell is on green, on the original side a removed cell on red and struck through. It
// remembers which document positions each segment covers, so a selection copies the segments'
// own text rather than what is shown for it.
class DiffSegmentText {
public:
    DiffSegmentText() = default;
    DiffSegmentText(const QList<DiffSegment>& segments, bool isOriginalSide);

    // Replaces the document's contents.
    void render(QTextDocument& document) const;
    // The segments' own text behind the document positions [start, end).
    QString sourceText(qsizetype start, qsizetype end) const;

    static QString displayText(const QString& segmentText);

private:
    QList<DiffSegment> m_segments;
    bool m_isOriginalSide = false;
    // The document position where each segment starts, and the end of the last.
    std::vector<qsizetype> m_starts;
};
