#pragma once

#include "Model/ClipboardItem.h"
#include "Model/ClipboardItemDisplay.h"
#include "Model/ClipboardSourceContext.h"
#include "HistoryRowButton.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <optional>
#include <vector>

class ContentViewModel;
class HistoryRichPreviews;

// What one row of the history list shows, worked out from the view model: pure functions that
// the row delegate paints and the tests check.
namespace HistoryRowPresentation {

inline constexpr qsizetype previewCharacterLimit = 100;
inline constexpr double richPreviewMaxFontSize = 40;

// The preview of a text entry: its first 100 characters, their count and the rich rendering of
// that beginning when there is one.
ClipboardItemDisplay makeDisplay(const ClipboardItem& item, std::optional<AttributedString> richPreview = std::nullopt);
// The row's display from the view model's cache, made and stored there on a miss. With rich text
// on, its rich preview is the one `richPreviews` has ready: rich text never renders here.
const ClipboardItemDisplay& cachedDisplay(ContentViewModel& viewModel, int index, bool rendersRichText, HistoryRichPreviews& richPreviews);

// The detail line's texts: "#12", and "42 chars" or "Image".
QString numberText(int displayNumber);
QString sizeText(const ClipboardItem& item, const ClipboardItemDisplay& display);
QString characterCountText(qsizetype count);

enum class Tint { secondary, accent, orange };

// One icon button of the row: its symbol, size in points, colour and opacity, state and tooltip.
struct IconLook {
    QString symbol;
    double size = 10;
    Tint tint = Tint::secondary;
    double opacity = 1;
    bool enabled = true;
    QString toolTip;
    friend bool operator==(const IconLook&, const IconLook&) = default;
};

// The facts about a row its buttons depend on.
struct RowState {
    bool isImage = false;
    bool isPinned = false;
    bool hasNote = false;
    bool isNoteOpen = false;
    bool isEditorOpen = false;
    // The row is the only selected one and nothing is grabbed: the key commands act on it.
    bool isCommandTarget = false;
    // The row belongs to a selection of two or more entries.
    bool isInMultiSelection = false;
};
RowState rowState(const ContentViewModel& viewModel, int index, bool isPinned);

IconLook noteButton(const RowState& row);
IconLook editButton(const RowState& row);
IconLook starButton(const RowState& row);
IconLook deleteButton();
QString starHelpText(bool isPinned, bool isInMultiSelection);

// The source button: dimmed without a context, its tooltip the context's details.
double sourceButtonOpacity(bool hasContext);
QString sourceButtonToolTip(const ClipboardSourceContext* context);

// What a screen reader says for the row: the start of its text on one line (an image: "Image: "
// with the text read in it, else its labels), then ", starred" and ", has note" where they apply.
QString accessibleName(const ClipboardItem& item, const RowState& row);

// One entry of the row's actions menu (the menu key or Shift+F10): what its icon button does.
struct MenuEntry {
    HistoryRowButton button;
    QString text;
    bool enabled = true;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
// The row's icon buttons as menu entries, in the row's order, named as their tooltips without
// the shortcut hints.
std::vector<MenuEntry> menuEntries(const RowState& row);

// The row's background: the accent colour for a selected row, else white, at an opacity that
// is higher while the list has the focus.
struct Background {
    bool isAccent = false;
    double opacity = 0;
    friend bool operator==(const Background&, const Background&) = default;
};
Background rowBackground(bool isSelected, bool isListFocused);
// The colour laid over the history's card for a row background.
QColor rowFill(const QPalette& palette, const Background& background);
// What a row can be drawn on: the card under each of the row backgrounds, opaque.
QList<QColor> rowColours(const QPalette& palette);
// The colour of an icon button's symbol. A usable one keeps its contrast on every row, whether
// selected or not, so a star or a note mark stays visible; an unusable one steps back.
QColor symbolColor(const QPalette& palette, const IconLook& look);

} // namespace HistoryRowPresentation
