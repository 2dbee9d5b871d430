#pragma once

#include "Model/ClipboardSourceContext.h"
#include "Views/Components/DialogRequest.h"

#include <optional>

// The questions of the history rows' actions.
namespace RowActionDialogs {

// Asks before deleting `notedCount` entries with notes; button 0 deletes, the checkbox remembers
// the answer for a while.
DialogRequest notedDelete(int notedCount);
inline constexpr int deleteButton = 0;

// Where an entry was copied from (null: not known), its details in a read-only text.
DialogRequest sourceInfo(const ClipboardSourceContext* context);

} // namespace RowActionDialogs
