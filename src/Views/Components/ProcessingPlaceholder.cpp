/*
 * Centres a spinner above a label between two equal stretches. A new prompt is squeezed to one
 * line, cut to length and quoted before the label gets it. The label's colour is derived from this
 * widget's palette and set again whenever that palette changes.
 */
#include "ProcessingPlaceholder.h"

#include "ActivitySpinner.h"
#include "PanelFont.h"
#include "SymbolColor.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int horizontalPadding = 18;
// Long instructions keep to a few lines; the pane is not theirs to fill.
constexpr int longestPrompt = 280;

} // namespace

ProcessingPlaceholder::ProcessingPlaceholder(QWidget* parent)
    : QWidget(parent)
    , m_spinner(new ActivitySpinner(1.0, this))
    , m_prompt(new QLabel(this))
{
    setObjectName(QStringLiteral("processingPlaceholder"));
    m_prompt->setObjectName(QStringLiteral("processingPrompt"));
    // Without this QLabel would guess the format and could render markup found in an instruction.
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PanelFont::keepSystem(m_prompt, 12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_prompt);
    layout->addStretch(1);
    applyColours();
}

void ProcessingPlaceholder::setPrompt(const QString& prompt)
{
    const QString line = prompt.simplified();
    // A prompt of 280 characters is shown whole; one of 281 becomes 279 and an ellipsis. The
    // quotation marks come on top of that limit.
    const QString shown = line.size() > longestPrompt ? line.left(longestPrompt - 1) + QChar(0x2026) : line;
    m_prompt->setText(shown.isEmpty() ? QString() : QStringLiteral("\u201C%1\u201D").arg(shown));
    // Without a prompt the label leaves the layout and the spinner is centred alone.
    m_prompt->setVisible(!shown.isEmpty());
}

QString ProcessingPlaceholder::promptText() const
{
    return m_prompt->text();
}

void ProcessingPlaceholder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void ProcessingPlaceholder::applyColours()
{
    // Only the label's palette is set, so this widget gets no further PaletteChange from it.
    QPalette palette = m_prompt->palette();
    palette.setColor(QPalette::WindowText, SymbolColor::secondary(this->palette()));
    m_prompt->setPalette(palette);
}
