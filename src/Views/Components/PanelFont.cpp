#include "PanelFont.h"

#include <QApplication>
#include <QFontDatabase>

namespace PanelFont {

namespace {

QFont sized(QFont font, double points, QFont::Weight weight)
{
    font.setPointSizeF(QApplication::font().pointSizeF() * points / 13);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont system(double points, QFont::Weight weight) { return sized(QApplication::font(), points, weight); }

QFont monospaced(double points, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

} // namespace PanelFont
