#pragma once

#include <QPalette>
#include <QString>

// The application palette for one pass of screenshots: the desktop's own or the dark one, put back
// when the pass ends, also when a check fails half-way.
class ScreenshotTheme {
public:
    explicit ScreenshotTheme(bool dark);
    ~ScreenshotTheme();
    ScreenshotTheme(const ScreenshotTheme&) = delete;
    ScreenshotTheme& operator=(const ScreenshotTheme&) = delete;

    // "-dark" in the dark pass, appended to each picture's name.
    QString suffix() const;

    // The rows "light" and "dark" of a screenshot test's data table (column "dark").
    static void addRows();

private:
    QPalette m_original;
    bool m_dark;
};
