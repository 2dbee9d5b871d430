#pragma once

// The layout of a main view: both columns side by side, the history column alone (the main
// panel) or the detail column alone (the detail panel).
enum class ContentViewMode { combined, historyOnly, detailOnly };
