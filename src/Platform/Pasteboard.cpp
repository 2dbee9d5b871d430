#include "Pasteboard.h"

std::shared_ptr<const PasteboardContents> Pasteboard::contents() const
{
    // Not owned: the caller reads it at once, here.
    return { std::shared_ptr<void>(), this };
}
