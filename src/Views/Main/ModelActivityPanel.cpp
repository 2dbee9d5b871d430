/*
 * Shows one of two states of the on-device model: a download with bar, percentage and figures, or
 * loading with a spinner. showDownload() and showLoading() each set every part that differs
 * between the two, so they can follow one another in any order. The getters report what is showing
 * by asking for visibility relative to the panel, so they work even while the panel itself is
 * hidden. Colours and fonts that labels keep as their own are renewed in changeEvent().
 */
#include "ModelActivityPanel.h"

#include "ModelActivityText.h"
#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/PanelFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fine steps, so that a large download's bar moves smoothly.
constexpr int barSteps = 1000;
constexpr int barWidth = 220;

// Marks the labels that were given a secondary colour, so that changeEvent() can find them and
// tint them again.
const char* const secondaryProperty = "quorvelSecondaryText";

// The secondary colour of `palette`, for a label that keeps it as its own.
void tintSecondary(QLabel* label, QPalette palette)
{
    palette.setColor(QPalette::WindowText, GlassStyle::secondaryColor(palette));
    label->setPalette(palette);
}

QLabel* plainLabel(double points, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(label, points, weight);
    label->setAlignment(Qt::AlignCenter);
    if (secondary) {
        label->setProperty(secondaryProperty, true);
        tintSecondary(label, label->palette());
    }
    return label;
}

} // namespace

// The bar and its percentage are children of m_barRow, so hiding that one widget hides both. The
// stats layout starts without a parent and is taken over by the panel's layout below.
ModelActivityPanel::ModelActivityPanel(QWidget* parent)
    : QWidget(parent)
    , m_spinner(new ActivitySpinner(1.2, this))
    , m_title(plainLabel(13, QFont::DemiBold, false, this))
    , m_modelLine(plainLabel(11, QFont::Normal, true, this))
    , m_barRow(new QWidget(this))
    , m_bar(new QProgressBar(m_barRow))
    , m_percent(plainLabel(11, QFont::Normal, true, m_barRow))
    , m_statsLayout(new QVBoxLayout)
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("modelActivityPanel"));
    // A click on Cancel leaves the keyboard focus where it was.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background: #e5372e; color: white; border: none; border-radius: 6px; padding: 4px 14px; }"
        "QPushButton:pressed { background: #c22d25; }"));
    connect(m_cancel, &QPushButton::clicked, this, &ModelActivityPanel::cancelRequested);
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_bar->setAccessibleName(tr("Download progress"));
    // Wide enough for "100%": the bar keeps its place as the figure grows.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* barLayout = new QHBoxLayout(m_barRow);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(8);
    barLayout->addWidget(m_bar);
    barLayout->addWidget(m_percent);
    // Hidden until setBar() gets progress with a percentage to show.
    m_barRow->hide();
    m_statsLayout->setSpacing(6);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addWidget(m_modelLine, 0, Qt::AlignHCenter);
    layout->addWidget(m_barRow, 0, Qt::AlignHCenter);
    layout->addLayout(m_statsLayout);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
}

void ModelActivityPanel::showDownload(const LocalModelDownloadProgressInfo& progress, const QString& modelLine)
{
    m_spinner->hide();
    m_title->setText(ModelActivityText::downloadingTitle());
    setModelLine(modelLine);
    setBar(&progress);
    setStatsLines(ModelActivityText::downloadStatsLines(progress, QLocale()));
}

// The null progress and the empty list clear what a preceding download left behind: the bar goes
// and its stats labels are deleted.
void ModelActivityPanel::showLoading(const QString& modelLine)
{
    m_spinner->show();
    m_title->setText(ModelActivityText::loadingTitle());
    setModelLine(modelLine);
    setBar(nullptr);
    setStatsLines({});
}

// The bar shows only once the download's size is known.
void ModelActivityPanel::setBar(const LocalModelDownloadProgressInfo* progress)
{
    const QString percent = progress ? ModelActivityText::percentText(*progress) : QString();
    m_barRow->setVisible(!percent.isEmpty());
    if (percent.isEmpty())
        return;
    // Needs a totalBytes above zero, and the early return on an empty percentage is the only guard
    // for it. The product is formed in 64 bits before dividing, which keeps the fraction: 300 of
    // 400 bytes gives 300 * 1000 / 400 = 750 steps. A count beyond the total is clamped, so 450 of
    // 400 fills the bar at 1000.
    m_bar->setValue(int(std::clamp<qint64>(progress->completedBytes, 0, progress->totalBytes) * barSteps / progress->totalBytes));
    m_percent->setText(percent);
}

std::optional<int> ModelActivityPanel::barPercent() const
{
    if (!m_barRow->isVisibleTo(this))
        return std::nullopt;
    // Turns steps back into whole per cent, rounding down: 750 steps give 75, and so do 759.
    return m_bar->value() * 100 / barSteps;
}

QString ModelActivityPanel::percentLabel() const { return m_barRow->isVisibleTo(this) ? m_percent->text() : QString(); }

void ModelActivityPanel::setModelLine(const QString& line)
{
    m_modelLine->setText(line);
    // An empty line is hidden, so the layout leaves no gap for it.
    m_modelLine->setVisible(!line.isEmpty());
}

// Labels are reused between updates, and only the difference in number is created or deleted.
// Going from three lines to two deletes the last label, which also takes it out of the layout, and
// then rewrites the other two.
void ModelActivityPanel::setStatsLines(const QStringList& lines)
{
    while (m_stats.size() > lines.size())
        delete m_stats.takeLast();
    while (m_stats.size() < lines.size()) {
        m_stats << plainLabel(11, QFont::Normal, true, this);
        m_statsLayout->addWidget(m_stats.last(), 0, Qt::AlignHCenter);
    }
    for (int line = 0; line < lines.size(); ++line)
        m_stats[line]->setText(lines[line]);
}

QString ModelActivityPanel::title() const { return m_title->text(); }

QString ModelActivityPanel::modelLine() const { return m_modelLine->isVisibleTo(this) ? m_modelLine->text() : QString(); }

QStringList ModelActivityPanel::statsLines() const
{
    QStringList lines;
    for (const QLabel* label : m_stats)
        lines << label->text();
    return lines;
}

bool ModelActivityPanel::showsSpinner() const { return m_spinner->isVisibleTo(this); }

// A widget with a style sheet keeps the font it had when the sheet was set; a label with a palette
// of its own keeps its colours when the desktop's change.
void ModelActivityPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_cancel->setStyleSheet(m_cancel->styleSheet());
    if (event->type() == QEvent::PaletteChange) {
        // The search covers nested children too, so it reaches the percentage label inside
        // m_barRow. The tint starts from the panel's palette because the label's own still holds
        // the old secondary colour.
        for (QLabel* label : findChildren<QLabel*>()) {
            if (label->property(secondaryProperty).toBool())
                tintSecondary(label, palette());
        }
    }
}

// Draws the panel's rounded background, slightly see-through so that what lies behind shows
// faintly. The colour is read from the palette at each paint, so it needs no renewal when the
// desktop's colours change.
void ModelActivityPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94);
    painter.fillPath(shape, material);
}
