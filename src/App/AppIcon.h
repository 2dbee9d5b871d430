#pragma once

#include <QIcon>

// The application's icon, drawn in code so it needs no image plug-in or theme.
class AppIcon {
public:
    static QIcon icon();
};
