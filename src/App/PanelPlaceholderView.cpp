#include "PanelPlaceholderView.h"

#include "Model/ClipboardImage.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QString firstLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.left(trimmed.indexOf(QLatin1Char('\n'))).simplified();
}

} // namespace

PanelPlaceholderView::PanelPlaceholderView(Mode mode, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // Room for the close button in the top-left corner.
    layout->setContentsMargins(16, 34, 16, 16);
    layout->setSpacing(8);
    if (mode == Mode::historyOnly) {
        layout->addWidget(heading(tr("Clipboard History"), this));
        m_list = new QListWidget(this);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setUniformItemSizes(true);
        layout->addWidget(m_list);
    } else {
        layout->addWidget(heading(tr("Original"), this));
        m_text = new QPlainTextEdit(this);
        m_text->setReadOnly(true);
        m_text->setFrameShape(QFrame::NoFrame);
        layout->addWidget(m_text);
    }
}

void PanelPlaceholderView::setHistory(const std::vector<ClipboardItem>& history)
{
    if (!m_list)
        return;
    m_list->clear();
    m_list->addItems(historyLines(history, shownEntries));
}

void PanelPlaceholderView::setOriginalText(const QString& text)
{
    if (m_text)
        m_text->setPlainText(text);
}

QStringList PanelPlaceholderView::historyLines(const std::vector<ClipboardItem>& history, int limit)
{
    QStringList lines;
    for (auto it = history.rbegin(); it != history.rend() && lines.size() < limit; ++it) {
        if (it->isText()) {
            lines << firstLine(it->text());
        } else {
            const QString recognized = it->image() ? firstLine(it->image()->recognizedText()) : QString();
            lines << (recognized.isEmpty() ? tr("Image") : recognized);
        }
    }
    return lines;
}
