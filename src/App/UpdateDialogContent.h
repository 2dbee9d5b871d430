#pragma once

#include "Platform/UpdateCheck.h"

#include <QString>
#include <QUrl>

// What the update dialog says for the answer of a check, and what its buttons do.
struct UpdateDialogContent {
    QString heading;
    QString message;
    // The default button; it opens `page` when there is one.
    QString acceptTitle;
    // The button that puts the update off; empty when the dialog has only the default button.
    QString laterTitle;
    QUrl page;
    bool isError = false;

    static UpdateDialogContent forCheck(const UpdateCheck& check, const QString& currentVersion);

    static constexpr auto windowTitle = "Software Update";
};
