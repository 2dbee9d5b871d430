/*
 * Makes the labels, lines and layouts the settings sections are built from, so that they share one
 * look. The label makers return widgets without a parent, which the caller places in a layout.
 * formRow() and fitFormLabels() work as a pair: the first marks each field with a property, and
 * the second finds the labels by that mark and gives them a common width.
 */
#include "SettingsStyle.h"

#include "Views/Components/PanelFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace SettingsStyle {

namespace {

QLabel* smallLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text keeps markup characters in a message from being read as formatting.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    PanelFont::keepSystem(label, 11);
    return label;
}

} // namespace

QLabel* title(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The placeholder role steps back from the text colour and follows a change of the palette.
QLabel* caption(const QString& text)
{
    QLabel* label = smallLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* warning(const QString& text)
{
    QLabel* label = smallLabel(text);
    QPalette palette = label->palette();
    // A fixed red, so unlike a caption it doesn't follow a change of the palette.
    palette.setColor(QPalette::WindowText, QColor(0xE0, 0x3C, 0x31));
    label->setPalette(palette);
    return label;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QHBoxLayout* formRow(const QString& label, QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new QLabel(label);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(formLabelWidth);
    // The buddy is also how fitFormLabels() gets from a label to its field.
    name->setBuddy(field);
    field->setProperty(formFieldProperty, true);
    row->addWidget(name);
    row->addWidget(field);
    row->addStretch();
    return row;
}

// Call it once the rows are in the form, as only labels already among its descendants are found.
// It measures first and sets widths afterwards: size hints of 90 and 130 give both labels 130,
// unless formLabelWidth is larger.
void fitFormLabels(QWidget* form)
{
    QList<QLabel*> labels;
    int width = formLabelWidth;
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (label->buddy() && label->buddy()->property(formFieldProperty).toBool()) {
            labels << label;
            // The size hint comes from the text, so the fixed width set by formRow() doesn't hide
            // that a longer label needs more room.
            width = std::max(width, label->sizeHint().width());
        }
    }
    for (QLabel* label : std::as_const(labels))
        label->setFixedWidth(width);
}

QVBoxLayout* sectionLayout(QWidget* section, int spacing)
{
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Keeps the content at the top when the section is given more height than it needs.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

} // namespace SettingsStyle
