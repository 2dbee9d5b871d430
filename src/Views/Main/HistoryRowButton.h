#pragma once

// The icon buttons of a history row: the source in the detail line, then the four actions.
enum class HistoryRowButton { source, note, edit, star, remove };
