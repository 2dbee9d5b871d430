/*
 * Swaps in the dark palette when asked and sets the saved one again on destruction. addRows gives
 * a test its two passes, and suffix keeps their pictures apart by name.
 */
#include "ScreenshotTheme.h"

#include "DarkPalette.h"

#include <QApplication>
#include <QTest>

ScreenshotTheme::ScreenshotTheme(bool dark)
    : m_original(QApplication::palette())
    , m_dark(dark)
{
    if (dark)
        QApplication::setPalette(darkPalette());
}

ScreenshotTheme::~ScreenshotTheme()
{
    QApplication::setPalette(m_original);
}

QString ScreenshotTheme::suffix() const
{
    return m_dark ? QStringLiteral("-dark") : QString();
}

void ScreenshotTheme::addRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}
