/*
 * Builds a bold heading above a frameless, read-only text area; the constructor sets up both once,
 * and each later call only replaces the area's content.
 */
#include "PanelPlaceholderView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

PanelPlaceholderView::PanelPlaceholderView(QWidget* parent)
    : QWidget(parent)
    , m_text(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    // Room for the close button in the top-left corner.
    layout->setContentsMargins(16, 34, 16, 16);
    layout->setSpacing(8);
    auto* heading = new QLabel(tr("Original"), this);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_text);
}

void PanelPlaceholderView::setOriginalText(const QString& text)
{
    // Set as plain text, so markup in it shows as typed instead of being rendered.
    m_text->setPlainText(text);
}
