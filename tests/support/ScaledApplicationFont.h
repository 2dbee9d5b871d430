#pragma once

#include <QFont>

// The application's font scaled while this lives, as on a desktop set to a larger font.
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(double scale);
    ~ScaledApplicationFont();
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

private:
    QFont m_usual;
};
