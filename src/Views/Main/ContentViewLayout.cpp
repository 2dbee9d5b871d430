/*
 * Answers, for a given layout mode, which columns a panel has, where the model-activity overlay
 * goes, whether the panel shows the copy toast and what a screen reader calls it. The functions
 * keep no state, so equal arguments give equal answers.
 */
#include "ContentViewLayout.h"

namespace ContentViewLayout {

Parts partsFor(ContentViewMode mode)
{
    switch (mode) {
    case ContentViewMode::combined:
        return { true, true };
    case ContentViewMode::historyOnly:
        return { true, false };
    case ContentViewMode::detailOnly:
        return { false, true };
    }
    // Each enumerator returns above, so a new mode needs its own case here and in the other
    // switches; reaching this point is undefined behaviour.
    Q_UNREACHABLE();
}

OverlayPlacement overlayPlacement(ContentViewMode mode)
{
    switch (mode) {
    case ContentViewMode::combined:
        return OverlayPlacement::detailColumn;
    case ContentViewMode::historyOnly:
        return OverlayPlacement::none;
    case ContentViewMode::detailOnly:
        return OverlayPlacement::wholePanel;
    }
    Q_UNREACHABLE();
}

bool showsCopiedToast(ContentViewMode mode)
{
    return mode != ContentViewMode::detailOnly;
}

QString panelName(ContentViewMode mode)
{
    switch (mode) {
    case ContentViewMode::combined:
        return QStringLiteral("Quorvel");
    case ContentViewMode::historyOnly:
        return QStringLiteral("Clipboard history panel");
    case ContentViewMode::detailOnly:
        return QStringLiteral("Text and prompt panel");
    }
    Q_UNREACHABLE();
}

ModelActivity modelActivity(bool hasDownloadProgress, bool isLoading)
{
    if (hasDownloadProgress)
        return ModelActivity::downloading;
    return isLoading ? ModelActivity::loading : ModelActivity::none;
}

} // namespace ContentViewLayout
