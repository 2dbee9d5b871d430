/*
 * Builds the card once, as a header, a text editor and a button row, and then refills it through
 * apply() whenever the state changes. The stored configuration is the shared state: apply()
 * replaces it, and the button handlers read their callbacks from it when clicked. The widgets are
 * created in the constructor, so apply() can rely on all of them.
 */
#include "SidePanelEditor.h"

#include "SidePanelButton.h"
#include "Views/Components/PaneHeader.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int regionPadding = 8;
const QColor noticeOrange(255, 149, 0);

// A little smaller than the header's captions.
QLabel* noticeLabel()
{
    // Created without a parent; the layout it is added to gives it one.
    auto* label = new QLabel;
    // Plain text keeps a notice containing markup characters from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(label, 10.0 * 11 / 13, QFont::DemiBold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, noticeOrange);
    label->setPalette(palette);
    return label;
}

} // namespace

SidePanelEditor::SidePanelEditor(QWidget* parent)
    : LiquidGlassCard(8, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeHeader());
    m_editor = new TextSideEditor({}, this);
    auto* editorArea = new QVBoxLayout;
    editorArea->setContentsMargins(4, 4, 4, 4);
    editorArea->addWidget(m_editor);
    // The stretch gives all spare height to the editor, while the header and buttons keep theirs.
    layout->addLayout(editorArea, 1);
    layout->addWidget(makeButtonRow());
}

QWidget* SidePanelEditor::makeHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("sidePanelHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(regionPadding, regionPadding, regionPadding, regionPadding);
    row->setSpacing(8);
    m_title = PaneHeader::caption({}, true);
    m_number = PaneHeader::caption({}, true);
    row->addWidget(m_title);
    row->addWidget(m_number);

    m_notice = new QWidget(m_header);
    auto* notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(4);
    auto* icon = new QLabel(m_notice);
    // Sized to the title font's ascent, so the icon is as tall as the text beside it and follows a
    // larger font at construction.
    const int side = QFontMetrics(m_title->font()).ascent();
    icon->setPixmap(SymbolIcons::tintedPixmap(QStringLiteral("exclamationmark.triangle.fill"), side, noticeOrange,
                                              devicePixelRatioF()));
    m_noticeText = noticeLabel();
    notice->addWidget(icon);
    notice->addWidget(m_noticeText);
    row->addWidget(m_notice);
    // Takes up the spare width, keeping the title, number and notice together at the left.
    row->addStretch(1);
    m_windowDrag.add(m_header);
    return m_header;
}

QWidget* SidePanelEditor::makeButtonRow()
{
    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("sidePanelButtons"));
    auto* row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(regionPadding, regionPadding, regionPadding, regionPadding);
    row->setSpacing(8);
    row->addStretch(1);
    m_revert = new SidePanelButton(SidePanelButton::Kind::revert, QStringLiteral("Revert"),
                                   SidePanelPresentation::revertKeyHint(), m_buttonRow);
    m_save = new SidePanelButton(SidePanelButton::Kind::save, QStringLiteral("Save"),
                                 SidePanelPresentation::saveKeyHint(), m_buttonRow);
    row->addWidget(m_revert);
    row->addWidget(m_save);
    // The handler captures the editor and not the callback, so a click runs the onRevert of the
    // latest apply() and the connection is made only once.
    connect(m_revert, &SidePanelButton::clicked, this,
            m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onRevert); }));
    connect(m_save, &SidePanelButton::clicked, this,
            m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onSave); }));
    m_windowDrag.add(m_buttonRow);
    return m_buttonRow;
}

void SidePanelEditor::apply(const Configuration& configuration)
{
    m_configuration = configuration;
    const SidePanelPresentation::Editor& texts = configuration.texts;
    m_title->setText(texts.title);
    m_editor->textView()->setEditorName(texts.title);
    m_number->setVisible(texts.number.has_value());
    // Row number 3 shows as "#3"; without a number the label is both hidden and emptied, so no old
    // number lingers.
    m_number->setText(texts.number ? QStringLiteral("#%1").arg(*texts.number) : QString());
    m_notice->setVisible(!texts.notice.isEmpty());
    m_noticeText->setText(texts.notice);
    // The tooltip repeats the notice for when the header is too narrow to show it whole.
    m_notice->setToolTip(texts.notice);
    m_revert->setToolTip(texts.revertToolTip);
    m_save->setToolTip(texts.saveToolTip);
    // A disabled button emits no click, so onSave cannot run from it while canSave is false.
    m_save->setEnabled(configuration.canSave);
    m_editor->apply(configuration.editor);
}
