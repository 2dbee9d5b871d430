#include "ScaledApplicationFont.h"

#include <QApplication>

ScaledApplicationFont::ScaledApplicationFont(double scale)
    : m_usual(QApplication::font())
{
    QFont scaled = m_usual;
    scaled.setPointSizeF(m_usual.pointSizeF() * scale);
    QApplication::setFont(scaled);
}

ScaledApplicationFont::~ScaledApplicationFont() { QApplication::setFont(m_usual); }
