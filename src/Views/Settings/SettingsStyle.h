#pragma once

#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// The building blocks every section of the settings form shares: a headline title, captions in
// the secondary colour, and the section's vertical stack.
namespace SettingsStyle {

QLabel* title(const QString& text);
// Wraps; plain text.
QLabel* caption(const QString& text);
// A caption in the error colour.
QLabel* warning(const QString& text);
// A one-pixel line in the palette's mid colour, between sections and inside them.
QFrame* divider();
// One labelled row: the label in a column of one width across the whole form, then the field.
// The field is named a form field, so a check can find every one of them.
QHBoxLayout* formRow(const QString& label, QWidget* field);
// The label column's width at least; fitFormLabels() widens it to the longest label.
inline constexpr int formLabelWidth = 140;
// Gives every form row's label in `form` the width of the longest one in its font, so a larger
// font cuts none of them and the fields still start in one column.
void fitFormLabels(QWidget* form);
inline constexpr auto formFieldProperty = "formField";
// The stack of one section: leading alignment, `spacing` between items, no margins.
QVBoxLayout* sectionLayout(QWidget* section, int spacing);

} // namespace SettingsStyle
