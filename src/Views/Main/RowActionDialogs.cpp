/*
 * Fills in the dialog requests for two row actions: deleting entries that have notes, and showing
 * where an entry came from. Each function only builds and returns the request; showing it and
 * acting on the answer is left to the caller.
 */
#include "RowActionDialogs.h"

#include "Model/Plurals.h"

namespace RowActionDialogs {

DialogRequest notedDelete(int notedCount)
{
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    if (notedCount == 1) {
        request.message = QStringLiteral("Delete clipboard item with note?");
        request.informativeText = QStringLiteral("This item has a note. Deleting it will also delete the note.");
    } else {
        // Every count other than 1 lands here, and the number appears only in the informative
        // text.
        request.message = QStringLiteral("Delete clipboard items with notes?");
        request.informativeText
            = Plurals::counted("%Ln selected item(s) have notes. Deleting them will also delete their notes.", notedCount);
    }
    request.checkbox = DialogRequest::Checkbox { QStringLiteral("Remember this action for 15 minutes"), true };
    // Delete must stay first, because deleteButton in the header is index 0.
    request.buttons = { { QStringLiteral("Delete"), DialogRequest::ButtonRole::destructive },
                        { QStringLiteral("Cancel"), DialogRequest::ButtonRole::cancel } };
    return request;
}

DialogRequest sourceInfo(const ClipboardSourceContext* context)
{
    static const QString noDetails = QStringLiteral("No source details are available for this item.");
    DialogRequest request;
    request.style = DialogRequest::Style::informational;
    request.message = context ? context->headerText() : QStringLiteral("Clipboard Source");
    request.informativeText = context ? QStringLiteral("Source details for this clipboard item.") : noDetails;
    request.accessoryText = context ? context->detailText() : noDetails;
    // Without a context the request keeps its default icon.
    if (context)
        request.icon = context->appIcon(64);
    request.buttons = { { QStringLiteral("OK"), DialogRequest::ButtonRole::defaultAction } };
    return request;
}

} // namespace RowActionDialogs
