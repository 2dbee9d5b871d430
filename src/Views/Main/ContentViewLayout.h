#pragma once

#include "ContentViewMode.h"

#include <QString>

// What a main view shows in each layout mode; pure functions the view and its tests share.
namespace ContentViewLayout {

struct Parts {
    bool historyColumn;
    bool detailColumn;
};
Parts partsFor(ContentViewMode mode);

// Where the model-activity overlay goes: nowhere, over the detail column, or over the whole panel.
enum class OverlayPlacement { none, detailColumn, wholePanel };
OverlayPlacement overlayPlacement(ContentViewMode mode);

// Whether this view's panel shows the "Copied" toast itself: the panel holding the history (the main
// panel) does; the detail panel hands its copies to the main panel.
bool showsCopiedToast(ContentViewMode mode);

// What a screen reader calls the panel: its click on a bare spot gives it the focus.
QString panelName(ContentViewMode mode);

// Which model-activity overlay shows: a running download beats loading.
enum class ModelActivity { none, downloading, loading };
ModelActivity modelActivity(bool hasDownloadProgress, bool isLoading);

inline constexpr int historyColumnWidth = 268;
inline constexpr int rootPadding = 6;
inline constexpr int columnSpacing = 8;
inline constexpr int historyColumnSpacing = 2;
inline constexpr qreal cardCornerRadius = 8;

} // namespace ContentViewLayout
