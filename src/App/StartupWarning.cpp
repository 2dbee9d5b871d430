/*
 * Fills in a warning-style dialog request with a single OK button and gives it to the presenter.
 */
#include "StartupWarning.h"

#include "Views/Components/DialogPresenter.h"

namespace StartupWarning {

void show(DialogPresenter& presenter, const char* objectName, const QString& text)
{
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.informativeText = text;
    request.buttons = { { QStringLiteral("OK") } };
    request.objectName = QString::fromLatin1(objectName);
    // Not modal, so the app's other windows stay usable meanwhile.
    request.modal = false;
    request.look = DialogRequest::Look::messageBox;
    presenter.present(request, {});
}

} // namespace StartupWarning
