/*
 * Shows rendered diff segments in a read-only pane, while copying yields the source text behind
 * the selection. showSegments() renders into a fresh document, passes it to showDocument() and
 * keeps the segments for later copies and font changes.
 */
#include "DiffPaneTextEdit.h"

#include "TextWrapMode.h"

#include <QEvent>
#include <QMimeData>
#include <QTextDocument>

DiffPaneTextEdit::DiffPaneTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar only when the text overflows, as in the history list.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(4);
}

void DiffPaneTextEdit::showSegments(const DiffSegmentText& segments)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font());
    segments.render(*document);
    showDocument(std::move(document));
    // Stored last, because showDocument() clears m_segments.
    m_segments = segments;
}

void DiffPaneTextEdit::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // Passes a copy: showDocument() resets m_segments, which would destroy the object the
    // reference points to before it is stored again.
    if (event->type() == QEvent::FontChange && m_segments)
        showSegments(DiffSegmentText(*m_segments));
}

void DiffPaneTextEdit::showDocument(std::unique_ptr<QTextDocument> document)
{
    // A document shown without segments is copied as ordinary text.
    m_segments.reset();
    // The margin belongs to the document, so the constructor's setting does not carry over to a
    // new one.
    document->setDocumentMargin(4);
    document->setParent(this);
    TextWrapMode::prepare(*this, document->toRawText());
    // The replaced document, a child of this editor, is deleted by it.
    setDocument(document.release());
}

QMimeData* DiffPaneTextEdit::createMimeDataFromSelection() const
{
    if (!m_segments)
        return QTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(m_segments->sourceText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}
