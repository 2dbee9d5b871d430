/*
 * Turns history entries and view model state into plain values for drawing and for screen readers.
 * Text takes one path: `cachedDisplay` fills the view model's cache through `makeDisplay`, and
 * `sizeText` reads the resulting count. The icons take another: `rowState` gathers the facts, the
 * button functions turn them into an `IconLook`, and `symbolColor` picks its colour against the
 * fills from `rowColours`. `menuEntries` reuses the same button functions, so menu and tooltips
 * share their wording.
 */
#include "HistoryRowPresentation.h"

#include "HistoryRichPreviews.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "Model/Plurals.h"
#include "Text/Graphemes.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/SymbolColor.h"
#include "Workflow/ContentViewModel.h"

namespace HistoryRowPresentation {

ClipboardItemDisplay makeDisplay(const ClipboardItem& item, std::optional<AttributedString> richPreview)
{
    ClipboardItemDisplay display;
    if (!item.isText())
        return display;
    const QString& text = item.text();
    display.characterCount = Graphemes::count(text);
    // The limit itself still fits: 100 characters are kept whole, while 101 are cut to the first
    // 100. `characterCount` keeps the full count either way.
    display.isTruncated = display.characterCount > previewCharacterLimit;
    display.previewText = display.isTruncated ? Graphemes::prefix(text, previewCharacterLimit) : text;
    display.richPreviewText = std::move(richPreview);
    return display;
}

const ClipboardItemDisplay& cachedDisplay(ContentViewModel& viewModel, int index, bool rendersRichText, HistoryRichPreviews& richPreviews)
{
    auto& cache = viewModel.clipboardDisplayCache();
    // The key holds a position, not an entry's ID, so a stored display holds good only while the
    // same entry stays at that index. The rich-text flag keeps the two renderings apart.
    const ContentViewModel::ClipboardDisplayCacheKey key { index, rendersRichText };
    auto found = cache.find(key);
    if (found == cache.end()) {
        const auto& history = viewModel.clipboardHistorySnapshot();
        const auto& ids = viewModel.clipboardHistoryIDSnapshot();
        ClipboardItemDisplay display;
        if (index >= 0 && index < int(history.size())) {
            const ClipboardItem& item = history[std::size_t(index)];
            const bool asksRich = rendersRichText && index < int(ids.size());
            // The display is stored even if no rich preview came back, and later hits return it
            // unchanged; a preview that becomes ready afterwards needs this cache entry removed
            // first. An index outside the history skips this and stores a default display.
            display = makeDisplay(item, asksRich ? richPreviews.preview(ids[std::size_t(index)], item) : std::nullopt);
        }
        found = cache.insert(key, std::move(display));
    }
    // This refers to the value inside the cache, so use it before the cache is changed again.
    return *found;
}

QString numberText(int displayNumber) { return QStringLiteral("#%1").arg(displayNumber); }

QString sizeText(const ClipboardItem& item, const ClipboardItemDisplay& display)
{
    return item.isText() ? characterCountText(display.characterCount) : QStringLiteral("Image");
}

QString characterCountText(qsizetype count) { return Plurals::counted("%Ln char(s)", count); }

RowState rowState(const ContentViewModel& viewModel, int index, bool isPinned)
{
    using Mode = ContentViewModel::SidePanelMode;
    const auto& history = viewModel.clipboardHistorySnapshot();
    const auto& selected = viewModel.selectedClipboardIndicesInOrder();
    RowState row;
    // The range check must come before the element access; an index outside the history counts as
    // not an image.
    row.isImage = index >= 0 && index < int(history.size()) && !history[std::size_t(index)].isText();
    row.isPinned = isPinned;
    // A note of nothing but whitespace counts as no note.
    row.hasNote = !viewModel.noteText(index).trimmed().isEmpty();
    row.isNoteOpen = viewModel.sideEditors().mode() == Mode::note && viewModel.sideEditors().noteDraftIndex() == index;
    row.isEditorOpen = viewModel.sideEditors().mode() == Mode::clipboardEditor && viewModel.sideEditors().clipboardEditorIndex() == index;
    // Compares the whole selection: for index 3, a selection of {3} matches, but {3, 5} or an
    // empty one does not. Grabbed text that is only whitespace doesn't count as grabbed.
    row.isCommandTarget = viewModel.grabbedText().trimmed().isEmpty() && selected == std::vector<int> { index };
    row.isInMultiSelection = viewModel.selectedClipboardIndexSet().contains(index) && selected.size() >= 2;
    return row;
}

IconLook noteButton(const RowState& row)
{
    IconLook look { QStringLiteral("note.text"), 12, Tint::secondary, 0.7, true, QStringLiteral("Add note") };
    // The open state is tested first, so a row with a saved note that is open for editing reads
    // "Save note", not "Edit note".
    if (row.isNoteOpen) {
        look.tint = Tint::orange;
        look.opacity = 1;
        look.toolTip = QStringLiteral("Save note");
    } else if (row.hasNote) {
        look.tint = Tint::accent;
        look.opacity = 1;
        look.toolTip = QStringLiteral("Edit note");
    }
    // Appended after the state has chosen the wording, so the hint follows whichever text won, as
    // in "Save note (Ctrl+Shift+N)".
    if (row.isCommandTarget)
        look.toolTip += QStringLiteral(" (Ctrl+Shift+N)");
    return look;
}

IconLook editButton(const RowState& row)
{
    // Being open outranks being an image: such a row would show the orange symbol yet stay
    // disabled. Neither this look nor the image one carries the shortcut hint.
    if (row.isEditorOpen)
        return { QStringLiteral("pencil.line"), 12, Tint::orange, 1, !row.isImage, QStringLiteral("Save clipboard item") };
    if (row.isImage)
        return { QStringLiteral("pencil.line"), 12, Tint::secondary, 0.35, false, QStringLiteral("Images can't be edited") };
    QString toolTip = QStringLiteral("Edit clipboard item");
    if (row.isCommandTarget)
        toolTip += QStringLiteral(" (Ctrl+E)");
    return { QStringLiteral("pencil.line"), 12, Tint::secondary, 0.7, true, toolTip };
}

IconLook starButton(const RowState& row)
{
    const QString toolTip = starHelpText(row.isPinned, row.isInMultiSelection);
    if (row.isPinned)
        return { QStringLiteral("star.fill"), 10, Tint::accent, 1, true, toolTip };
    return { QStringLiteral("star"), 10, Tint::secondary, 0.7, true, toolTip };
}

IconLook deleteButton()
{
    return { QStringLiteral("xmark.circle.fill"), 10, Tint::secondary, 0.7, true, QStringLiteral("Delete this item") };
}

QString starHelpText(bool isPinned, bool isInMultiSelection)
{
    // The wording follows this row's own star, even when other selected rows differ.
    if (isInMultiSelection)
        return isPinned ? QStringLiteral("Unstar selected items") : QStringLiteral("Star selected items");
    return isPinned ? QStringLiteral("Unstar this item") : QStringLiteral("Star this item");
}

QString accessibleName(const ClipboardItem& item, const RowState& row)
{
    // Only what could show is counted: a copied text may be megabytes, and names are asked often.
    const auto oneLine = [](const QString& text) {
        // One character beyond the limit is enough to tell whether anything was cut: a text of
        // 5,000 gives a head of 101, so 100 and an ellipsis are kept; a text of exactly 100 stays
        // whole. Whitespace is collapsed last, so it still counts towards the limit.
        const QString head = Graphemes::prefix(text, previewCharacterLimit + 1);
        const bool cut = Graphemes::count(head) > previewCharacterLimit;
        return (cut ? Graphemes::prefix(head, previewCharacterLimit) + QStringLiteral("\u2026") : head).simplified();
    };
    QString name;
    if (item.isText()) {
        name = oneLine(item.text());
    } else {
        const ClipboardImage& image = *item.image();
        const QString read = oneLine(image.recognizedText());
        // `read` is already simplified, so recognized text of only whitespace is empty here and
        // gives way to the labels.
        const QString described = read.isEmpty() ? image.detectedLabels().join(QStringLiteral(", ")) : read;
        name = described.isEmpty() ? QStringLiteral("Image") : QStringLiteral("Image: ") + described;
    }
    if (row.isPinned)
        name += QStringLiteral(", starred");
    if (row.hasNote)
        name += QStringLiteral(", has note");
    return name;
}

std::vector<MenuEntry> menuEntries(const RowState& row)
{
    // Clearing this flag on a copy is what drops the shortcut hints; the other facts still shape
    // the texts. For an image, the edit entry stays listed but disabled, reading "Images can't be
    // edited".
    RowState withoutHints = row;
    withoutHints.isCommandTarget = false;
    const IconLook edit = editButton(withoutHints);
    return {
        { HistoryRowButton::note, noteButton(withoutHints).toolTip, true },
        { HistoryRowButton::edit, edit.toolTip, edit.enabled },
        { HistoryRowButton::star, starButton(withoutHints).toolTip, true },
        { HistoryRowButton::remove, deleteButton().toolTip, true },
        { HistoryRowButton::source, sourceButtonToolTip(nullptr), true },
    };
}

double sourceButtonOpacity(bool hasContext) { return hasContext ? 1 : 0.65; }

QString sourceButtonToolTip(const ClipboardSourceContext* context)
{
    return context ? context->helpText() : QStringLiteral("Show source context");
}

Background rowBackground(bool isSelected, bool isListFocused)
{
    if (isSelected)
        return { true, isListFocused ? 0.32 : 0.22 };
    return { false, isListFocused ? 0.14 : 0.08 };
}

QColor rowFill(const QPalette& palette, const Background& background)
{
    QColor fill = background.isAccent ? palette.color(QPalette::Highlight) : QColor(Qt::white);
    fill.setAlphaF(float(background.opacity));
    return fill;
}

QList<QColor> rowColours(const QPalette& palette)
{
    const QColor card = SymbolColor::cardBackground(palette);
    QList<QColor> colours;
    // Gives four colours, unselected before selected and unfocused before focused, from fills at
    // 0.08, 0.14, 0.22 and 0.32 opacity.
    for (const bool selected : { false, true }) {
        for (const bool focused : { false, true })
            colours << SymbolColor::composited(rowFill(palette, rowBackground(selected, focused)), card);
    }
    return colours;
}

QColor symbolColor(const QPalette& palette, const IconLook& look)
{
    QColor wanted;
    switch (look.tint) {
    case Tint::secondary:
        // A disabled secondary symbol leaves here with its faint colour; raising its contrast
        // would make it look usable.
        if (!look.enabled)
            return GlassStyle::secondaryColor(palette, look.opacity);
        wanted = SymbolColor::secondary(palette, look.opacity);
        break;
    case Tint::accent:
    case Tint::orange:
        wanted = look.tint == Tint::accent ? palette.color(QPalette::Highlight) : QColor(255, 149, 0);
        wanted.setAlphaF(float(look.opacity));
        break;
    }
    // The colour is matched against all four row fills at once rather than the current one, so a
    // symbol doesn't change colour as its row is selected or the list gains focus.
    return look.enabled ? SymbolColor::readableOn(wanted, palette, rowColours(palette), SymbolColor::minimumMarkContrast)
                        : wanted;
}

} // namespace HistoryRowPresentation
