/*
 * Finds the first button with a cancelling role; an empty list gives -1.
 */
#include "DialogRequest.h"

int DialogRequest::cancelButtonIndex() const
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].role == ButtonRole::cancel || buttons[i].role == ButtonRole::defaultCancel)
            return int(i);
    }
    return int(buttons.size()) - 1;
}
