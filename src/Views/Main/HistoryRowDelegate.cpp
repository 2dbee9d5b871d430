/*
 * Measures, paints and hit-tests the rows of the history list. sizeHint and paintEntry both build
 * on preview() and availableWidth(), so a row gets just the height that its painting fills. The
 * rectangles of icons and page buttons come from static functions of the row's rectangle, which
 * painting, mouse events and tooltips share. Contents are read from the view model's snapshots by
 * history index, while documents, glyphs and application icons are cached here. Mouse events leave
 * as buttonPressed or pageButtonPressed signals; the delegate changes no history itself.
 */
#include "HistoryRowDelegate.h"

#include "ContentView.h"
#include "HistoryListModel.h"
#include "HistoryColumnPresentation.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardImageState.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/PlainToolTip.h"
#include "Views/Components/SourceAppIconButtonLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Workflow/ContentViewModel.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

using namespace HistoryRowPresentation;

namespace {

// The order is the order on screen from left to right; buttonRect computes each place from the
// position in this array.
constexpr std::array actionButtons { HistoryRowButton::note, HistoryRowButton::edit, HistoryRowButton::star,
                                     HistoryRowButton::remove };

QFont detailFont() { return PanelFont::system(9); }
QFont previewFont() { return PanelFont::monospaced(12); }
QFont pageLabelFont() { return PanelFont::system(10); }
QFont pageButtonFont() { return PanelFont::system(10, QFont::Medium); }

// A preview line break is a line separator for the text layout.
QString layoutText(QString text)
{
    // The pair has to go first: replaced singly, "\r\n" would become two separators and show an
    // empty line.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

// Lays out up to three lines of `text` in `width`; returns their height.
qreal layOutLines(QTextLayout& layout, int width)
{
    QTextOption option;
    // Lines break between words where they can, and inside a word that is wider than the row, such
    // as a long path.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (int lines = 0; lines < HistoryRowDelegate::previewMaxLines; ++lines) {
        QTextLine line = layout.createLine();
        // The text ended before the line limit.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// The height of the first three lines of a laid-out document.
qreal firstLinesHeight(const QTextDocument& document)
{
    int lines = 0;
    qreal bottom = 0;
    for (QTextBlock block = document.begin(); block.isValid() && lines < HistoryRowDelegate::previewMaxLines; block = block.next()) {
        const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        // Lines are counted across blocks: with a limit of three, a first block of two lines
        // leaves one line for the second. A line's rectangle is relative to its block, so the
        // block's top is added.
        for (int i = 0; i < layout->lineCount() && lines < HistoryRowDelegate::previewMaxLines; ++i, ++lines)
            bottom = blockRect.top() + layout->lineAt(i).rect().bottom();
    }
    return bottom;
}

HistoryListModel::Kind kindOf(const QModelIndex& index)
{
    return HistoryListModel::Kind(index.data(HistoryListModel::KindRole).toInt());
}

} // namespace

// What a row shows below its detail line. It is computed afresh for measuring and for painting, so
// both must pass the same width.
struct HistoryRowDelegate::Preview {
    enum class Kind { text, rich, image };
    Kind kind = Kind::text;
    QString text;
    // Set for rich previews only, and not owned: it points into m_richDocuments and is valid until
    // that cache is cleared.
    QTextDocument* document = nullptr;
    bool isTruncated = false;
    // Without the line that says the preview is truncated; contentHeight adds it.
    int bodyHeight = 0;
};

HistoryRowDelegate::HistoryRowDelegate(ContentViewModel& viewModel, std::function<bool()> rendersRichText,
                                       std::function<bool()> isListFocused, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_viewModel(viewModel)
    , m_rendersRichText(std::move(rendersRichText))
    , m_isListFocused(std::move(isListFocused))
    , m_richPreviews(new HistoryRichPreviews(this))
{
    // A rich preview that arrives changes its row's display and height.
    connect(m_richPreviews, &HistoryRichPreviews::ready, this, [this] {
        // The cached displays were made without the new preview. Both caches must be empty before
        // the signal, as the size hints asked for after it read them again.
        m_viewModel.clipboardDisplayCache().clear();
        m_richDocuments.clear();
        // ready() does not say which entry it was for, so the invalid index stands for no
        // particular row.
        Q_EMIT sizeHintChanged(QModelIndex());
    });
}

HistoryRowDelegate::~HistoryRowDelegate() = default;

void HistoryRowDelegate::forgetRichPreviews(const QSet<QUuid>& shownIDs)
{
    // Documents are keyed by history index, which may mean another entry once the history changes,
    // so all of them go. The previews are keyed by id and can stay for the entries still shown.
    m_richDocuments.clear();
    m_richPreviews->keepOnly(shownIDs);
}

int HistoryRowDelegate::detailLineHeight()
{
    // The line grows with the font: a font height of 16 needs at least 20 pixels.
    return std::max(usualDetailLineHeight, QFontMetrics(detailFont()).height() + 4);
}

// The hit area of one icon, from the row's rectangle alone. The source icon sits at the left
// padding and the four actions are counted back from the right edge; all are centred vertically in
// the detail line.
QRect HistoryRowDelegate::buttonRect(const QRect& row, HistoryRowButton button)
{
    const int lineTop = row.top() + topPadding;
    const int lineHeight = detailLineHeight();
    if (button == HistoryRowButton::source)
        return { row.left() + horizontalPadding, lineTop + (lineHeight - sourceHitSize) / 2, sourceHitSize, sourceHitSize };
    const int position = int(std::find(actionButtons.begin(), actionButtons.end(), button) - actionButtons.begin());
    // The number of actions from this one to the row's end, itself included. The note button has
    // position 0 and so 4: its left edge lies four hit sizes and three gaps before the padding.
    // The delete button has position 3 and so 1: one hit size and no gap.
    const int fromEnd = int(actionButtons.size()) - position;
    // QRect::right() is the last pixel inside the rectangle, so the edge is one further.
    const int left = row.right() + 1 - horizontalPadding - fromEnd * actionHitSize - (fromEnd - 1) * actionSpacing;
    return { left, lineTop + (lineHeight - actionHitSize) / 2, actionHitSize, actionHitSize };
}

// Places the texts one after another between the source icon and the note button, cutting each to
// the room that is left.
std::vector<std::pair<QRect, QString>> HistoryRowDelegate::placedDetailTexts(const QRect& row, const QStringList& texts)
{
    const QFontMetrics metrics(detailFont());
    const int right = buttonRect(row, HistoryRowButton::note).left() - 4;
    int x = buttonRect(row, HistoryRowButton::source).right() + 1 + detailSpacing;
    std::vector<std::pair<QRect, QString>> placed;
    for (const QString& text : texts) {
        // Past the right limit the room would be negative, so it stops at zero.
        const int room = std::max(right - x, 0);
        placed.emplace_back(QRect(x, row.top() + topPadding, room, detailLineHeight()),
                            metrics.elidedText(text, Qt::ElideRight, room));
        // The full width counts even for a shortened text. With the limit at 200 and x at 150, a
        // text 80 wide gets 50 pixels and moves x beyond 230, so the texts after it get no room.
        x += metrics.horizontalAdvance(text) + detailSpacing;
    }
    return placed;
}

QStringList HistoryRowDelegate::shownDetailTexts(const QRect& row, const QStringList& texts)
{
    QStringList shown;
    for (const auto& [rect, text] : placedDetailTexts(row, texts))
        shown << text;
    return shown;
}

// The reverse of placedDetailTexts: the narrowest row in which no text is shortened. With a lead
// of 40, a trail of 120, texts of 20 and 60 and a spacing of 6, it is 40 + 80 + 6 + 120 = 246.
int HistoryRowDelegate::rowWidthFor(const QStringList& texts)
{
    // The probe's own width cancels out, because the lead is measured from its left edge and the
    // trail from its right.
    const QRect probe(0, 0, 1000, 100);
    const int lead = buttonRect(probe, HistoryRowButton::source).right() + 1 + detailSpacing;
    const int trail = probe.right() + 1 - (buttonRect(probe, HistoryRowButton::note).left() - 4);
    const QFontMetrics metrics(detailFont());
    int textsWidth = 0;
    for (const QString& text : texts)
        textsWidth += metrics.horizontalAdvance(text);
    // An empty list would give -1 gaps, hence the lower bound.
    return lead + textsWidth + int(std::max<qsizetype>(texts.size() - 1, 0)) * detailSpacing + trail;
}

// The index must lie within the history, as the item is read without a check; paintEntry makes
// sure of it before it comes here.
QStringList HistoryRowDelegate::detailTexts(int historyIndex, int rowNumber) const
{
    const auto& history = m_viewModel.clipboardHistorySnapshot();
    const auto& dates = m_viewModel.clipboardHistoryDateSnapshot();
    QStringList texts { numberText(rowNumber) };
    // The dates are a snapshot of their own; when it is shorter than the history, the date is left
    // out and the other texts move up.
    if (historyIndex < int(dates.size()))
        texts << ContentView::itemDateText(dates[std::size_t(historyIndex)]);
    const ClipboardItem& item = history[std::size_t(historyIndex)];
    texts << sizeText(item, item.isText() ? cachedDisplay(m_viewModel, historyIndex, m_rendersRichText(), *m_richPreviews) : ClipboardItemDisplay());
    return texts;
}

std::optional<HistoryRowButton> HistoryRowDelegate::buttonAt(const QRect& row, const QPoint& point)
{
    for (HistoryRowButton button : { HistoryRowButton::source, HistoryRowButton::note, HistoryRowButton::edit,
                                     HistoryRowButton::star, HistoryRowButton::remove }) {
        if (buttonRect(row, button).contains(point))
            return button;
    }
    return std::nullopt;
}

// The button is as high as the bar and 4 pixels wider than its title on each side, which makes it
// easier to hit.
QRect HistoryRowDelegate::pageButtonRect(const QRect& row, bool next)
{
    const QFontMetrics metrics(pageButtonFont());
    const QString title = HistoryColumnPresentation::buttonTitle(next);
    const int width = metrics.horizontalAdvance(title) + 8;
    // The previous button starts 4 pixels before the padding, so that its centred title begins
    // exactly at the padding. The next button ends at the right padding.
    const int left = next ? row.right() + 1 - horizontalPadding - width : row.left() + horizontalPadding - 4;
    return { left, row.top(), width, row.height() };
}

// False is the previous button and true the next one; no value means neither, so callers must test
// for a value before they read it.
std::optional<bool> HistoryRowDelegate::pageButtonAt(const QRect& row, const QPoint& point)
{
    for (bool next : { false, true }) {
        if (pageButtonRect(row, next).contains(point))
            return next;
    }
    return std::nullopt;
}

int HistoryRowDelegate::availableWidth() const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    // The width comes from the viewport and not from the option, which gives measuring and
    // painting the same line breaks. It stays at least 1 without a view or in a very narrow one.
    return std::max(view ? view->viewport()->width() - 2 * horizontalPadding : 0, 1);
}

HistoryRowDelegate::Preview HistoryRowDelegate::preview(int historyIndex, int width) const
{
    Preview preview;
    const auto& history = m_viewModel.clipboardHistorySnapshot();
    // The rows may still name an entry that has left the history; such a row measures as an empty
    // text.
    if (historyIndex < 0 || historyIndex >= int(history.size()))
        return preview;
    if (!history[std::size_t(historyIndex)].isText()) {
        preview.kind = Preview::Kind::image;
        // The full thumbnail height is reserved from the start, so the row does not jump when the
        // thumbnail arrives.
        preview.bodyHeight = thumbnailMaxHeight;
        return preview;
    }
    const bool rich = m_rendersRichText();
    const ClipboardItemDisplay& display = cachedDisplay(m_viewModel, historyIndex, rich, *m_richPreviews);
    preview.isTruncated = display.isTruncated;
    // Until the rich preview is there, the entry falls through to its plain text.
    if (rich && display.richPreviewText && history[std::size_t(historyIndex)].richText()) {
        preview.kind = Preview::Kind::rich;
        preview.document = richDocument(historyIndex, display, width);
        preview.bodyHeight = qCeil(firstLinesHeight(*preview.document));
        return preview;
    }
    preview.text = layoutText(display.previewText);
    QTextLayout layout(preview.text, previewFont());
    // Rounded up, so that the last line is not cut by a part of a pixel: 43.2 becomes 44.
    preview.bodyHeight = qCeil(layOutLines(layout, width));
    return preview;
}

QTextDocument* HistoryRowDelegate::richDocument(int historyIndex, const ClipboardItemDisplay& display, int width) const
{
    // A first look-up leaves an empty slot, which is filled just below; later calls at the same
    // index reuse the document.
    std::shared_ptr<QTextDocument>& document = m_richDocuments[historyIndex];
    if (!document) {
        document = std::shared_ptr<QTextDocument>(display.richPreviewText->toDocument().release());
        // Without its default margin the rich text starts at the same left edge as a plain
        // preview.
        document->setDocumentMargin(0);
    }
    // Setting the width lays the document out again, so it is done only after a change of width.
    if (document->textWidth() != width)
        document->setTextWidth(width);
    return document.get();
}

int HistoryRowDelegate::contentHeight(const Preview& preview) const
{
    int height = preview.bodyHeight;
    if (preview.isTruncated)
        height += QFontMetrics(detailFont()).height();
    return height;
}

// The sum follows the order in which paintEntry places the parts; a change to one needs the same
// change in the other.
QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = availableWidth() + 2 * horizontalPadding;
    if (kindOf(index) != HistoryListModel::Kind::entry)
        return { width, pageBarHeight };
    const Preview shown = preview(index.data(HistoryListModel::HistoryIndexRole).toInt(), availableWidth());
    return { width, topPadding + detailLineHeight() + contentSpacing + contentHeight(shown) + bottomPadding };
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared with the other rows, so the fonts, pens and clips set below must not
    // outlast this one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (kindOf(index) == HistoryListModel::Kind::entry)
        paintEntry(painter, option, index);
    else
        paintPageBar(painter, option);
    painter->restore();
}

void HistoryRowDelegate::paintEntry(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int historyIndex = index.data(HistoryListModel::HistoryIndexRole).toInt();
    // The history may have changed since the rows were made; they follow on the next turn.
    if (historyIndex < 0 || historyIndex >= int(m_viewModel.clipboardHistorySnapshot().size()))
        return;
    const QRect row = option.rect;
    // The selection is read from the view model at each paint, not from the option's state,
    // because the view keeps none.
    const Background background = rowBackground(m_viewModel.selectedClipboardIndexSet().contains(historyIndex), m_isListFocused());
    painter->fillRect(row, rowFill(option.palette, background));
    if (index.data(HistoryListModel::DividerRole).toBool()) {
        QColor divider = option.palette.color(QPalette::WindowText);
        // The lower half of the row's last pixel line: a row from 0 with a height of 60 has
        // bottom() 59, and the line covers 59.5 to 60. It is drawn after the background, which
        // would cover it.
        divider.setAlphaF(0.2f);
        painter->fillRect(QRectF(row.left(), row.bottom() + 1 - 0.5, row.width(), 0.5), divider);
    }
    paintDetailLine(painter, option, historyIndex, index.data(HistoryListModel::RowNumberRole).toInt());
    const int width = availableWidth();
    const Preview shown = preview(historyIndex, width);
    // The body starts below the detail line and leaves out the truncation line, which paintPreview
    // draws beneath it.
    const QRect body(row.left() + horizontalPadding, row.top() + topPadding + detailLineHeight() + contentSpacing, width,
                     shown.bodyHeight);
    if (shown.kind == Preview::Kind::image)
        paintThumbnail(painter, option, body, historyIndex);
    else
        paintPreview(painter, option, body, shown);
}

void HistoryRowDelegate::paintDetailLine(QPainter* painter, const QStyleOptionViewItem& option, int historyIndex,
                                         int rowNumber) const
{
    paintSourceIcon(painter, option, historyIndex);
    painter->setFont(detailFont());
    painter->setPen(GlassStyle::secondaryColor(option.palette));
    for (const auto& [rect, text] : placedDetailTexts(option.rect, detailTexts(historyIndex, rowNumber)))
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    for (HistoryRowButton button : actionButtons)
        paintIcon(painter, option, buttonRect(option.rect, button), look(button, historyIndex));
}

void HistoryRowDelegate::paintSourceIcon(QPainter* painter, const QStyleOptionViewItem& option, int historyIndex) const
{
    const QRect hit = buttonRect(option.rect, HistoryRowButton::source);
    const bool hasContext = m_viewModel.clipboardHistoryRow(historyIndex) != nullptr;
    painter->save();
    painter->setOpacity(sourceButtonOpacity(hasContext));
    if (const std::optional<QPixmap> icon = appIcon(historyIndex)) {
        // An icon that is not square keeps its shape: 64 by 32 in a square of 16 becomes 16 by 8.
        const QSizeF fitted = icon->deviceIndependentSize().scaled(QSizeF(SourceAppIconButtonLabel::iconSize, SourceAppIconButtonLabel::iconSize), Qt::KeepAspectRatio);
        // The 1 makes up for QRect::center() rounding down: a hit area from 0 with a width of 20
        // has its centre at 9, while its true middle is 10.
        painter->drawPixmap(QRectF(QPointF(hit.center().x() + 1 - fitted.width() / 2, hit.center().y() + 1 - fitted.height() / 2), fitted),
                            *icon, QRectF(icon->rect()));
    } else {
        paintIcon(painter, option, hit, { QStringLiteral("app.dashed"), 12, Tint::secondary, 0.7, true, {} });
    }
    painter->restore();
}

void HistoryRowDelegate::paintIcon(QPainter* painter, const QStyleOptionViewItem& option, const QRect& hit,
                                   const IconLook& look) const
{
    const int side = IconButtonLabel::glyphSide(look.size);
    // The glyph is drawn at the device's pixel ratio to stay sharp on a scaled screen.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(QPointF(hit.left() + (hit.width() - side) / 2.0, hit.top() + (hit.height() - side) / 2.0),
                        glyph(look.symbol, side, symbolColor(option.palette, look), ratio));
}

QPixmap HistoryRowDelegate::glyph(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio) const
{
    // The key holds everything the pixmap depends on, so a new palette colour or a move to another
    // screen makes a new glyph instead of reusing an unfit one.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(symbol).arg(side).arg(color.rgba()).arg(devicePixelRatio);
    auto found = m_glyphs.constFind(key);
    if (found == m_glyphs.constEnd())
        found = m_glyphs.insert(key, SymbolIcons::tintedPixmap(symbol, side, color, devicePixelRatio));
    return *found;
}

std::optional<QPixmap> HistoryRowDelegate::appIcon(int historyIndex) const
{
    const SharedSourceContext context = m_viewModel.clipboardHistoryRow(historyIndex);
    if (!context)
        return std::nullopt;
    // One look-up per application, whichever entries it copied.
    const QString key = context->bundleIdentifier.value_or(context->bundlePath.value_or(QString()));
    auto found = m_appIcons.constFind(key);
    // Whatever the look-up gave is kept, so repeated paints do not ask for the icon again.
    if (found == m_appIcons.constEnd())
        found = m_appIcons.insert(key, context->appIcon(SourceAppIconButtonLabel::iconSize));
    return *found;
}

void HistoryRowDelegate::paintPreview(QPainter* painter, const QStyleOptionViewItem& option, const QRect& area,
                                      const Preview& preview) const
{
    if (preview.kind == Preview::Kind::rich) {
        painter->save();
        painter->translate(area.topLeft());
        // The document holds all its lines; the clip hides those after the ones counted in the
        // body's height. It is set after the translation and therefore starts at 0, 0.
        painter->setClipRect(QRect(QPoint(0, 0), area.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        // The document layout draws text without a colour of its own in the palette's Text colour;
        // this gives it the colour of the plain previews.
        context.palette.setColor(QPalette::Text, option.palette.color(QPalette::WindowText));
        context.clip = QRectF(QPoint(0, 0), area.size());
        preview.document->documentLayout()->draw(painter, context);
        painter->restore();
    } else {
        QTextLayout layout(preview.text, previewFont());
        // Laid out again at the width used for measuring, so the lines break where the height was
        // taken from.
        layOutLines(layout, area.width());
        painter->setPen(option.palette.color(QPalette::WindowText));
        layout.draw(painter, area.topLeft());
    }
    if (!preview.isTruncated)
        return;
    painter->setFont(detailFont());
    painter->setPen(GlassStyle::secondaryColor(option.palette));
    // This line lies just below the body, in the room contentHeight added for it.
    painter->drawText(QRect(area.left(), area.bottom() + 1, area.width(), QFontMetrics(detailFont()).height()),
                      Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Preview truncated"));
}

void HistoryRowDelegate::paintThumbnail(QPainter* painter, const QStyleOptionViewItem& option, const QRect& area,
                                        int historyIndex) const
{
    const std::shared_ptr<ClipboardImage>& image = m_viewModel.clipboardHistorySnapshot()[std::size_t(historyIndex)].image();
    std::optional<QImage> thumbnail = image ? image->state().thumbnail() : std::nullopt;
    // Loading starts from painting, so a thumbnail is asked for only once its row is drawn.
    if (image && !thumbnail) {
        // The row repaints when the thumbnail arrives.
        if (auto* view = qobject_cast<QAbstractItemView*>(parent())) {
            // Every paint before the arrival comes through here; the unique connection keeps them
            // from adding up. It is made before the load starts, so that the change is not missed.
            connect(&image->state(), &ClipboardImageState::thumbnailChanged, view->viewport(),
                    qOverload<>(&QWidget::update), Qt::UniqueConnection);
        }
        image->loadThumbnailIfNeeded();
    }
    // A null image is treated like a missing one and gets the placeholder.
    if (!thumbnail || thumbnail->isNull()) {
        const QRect placeholder(area.topLeft(), QSize(thumbnailMaxHeight, thumbnailMaxHeight));
        QPainterPath path;
        path.addRoundedRect(placeholder, 6, 6);
        painter->fillPath(path, GlassStyle::secondaryColor(option.palette, 0.12));
        paintIcon(painter, option, placeholder, { QStringLiteral("photo.on.rectangle"), 18, Tint::secondary, 0.6, true, {} });
        return;
    }
    const QSizeF fitted = QSizeF(thumbnail->size()).scaled(QSizeF(area.width(), thumbnailMaxHeight), Qt::KeepAspectRatio);
    // A small image is not enlarged. With a height limit of 60 and 300 pixels of width, 400 by 100
    // shrinks to 240 by 60, while 40 by 20 would fit as 120 by 60 and therefore stays 40 by 20.
    // The shape is kept, so comparing the widths is enough.
    const QSizeF shown = fitted.width() > thumbnail->width() ? QSizeF(thumbnail->size()) : fitted;
    QPainterPath path;
    const QRectF target(area.topLeft(), shown);
    path.addRoundedRect(target, 4, 4);
    painter->setClipPath(path);
    painter->drawImage(target, *thumbnail);
    painter->setClipping(false);
}

// The bar above the entries and the one below look the same: both carry the page label and both
// buttons, whichever of them can be used.
void HistoryRowDelegate::paintPageBar(QPainter* painter, const QStyleOptionViewItem& option) const
{
    const QRect row = option.rect;
    painter->fillRect(row, QColor(255, 255, 255, 15));
    // One count serves the label and both buttons, so they agree within a paint.
    const int count = m_viewModel.historySearch().visibleCount();
    painter->setFont(pageLabelFont());
    painter->setPen(GlassStyle::secondaryColor(option.palette));
    painter->drawText(row, Qt::AlignCenter, m_viewModel.historySearch().pageLabel(count));
    painter->setFont(pageButtonFont());
    for (bool next : { false, true }) {
        const bool enabled = HistoryColumnPresentation::isButtonEnabled(next, m_viewModel.historySearch().clampedPage(count),
                                                                      m_viewModel.historySearch().hasNextPage(count));
        QColor color = option.palette.color(QPalette::WindowText);
        if (!enabled)
            color = GlassStyle::secondaryColor(option.palette, 0.5);
        painter->setPen(color);
        painter->drawText(pageButtonRect(row, next), Qt::AlignCenter, HistoryColumnPresentation::buttonTitle(next));
    }
}

IconLook HistoryRowDelegate::look(HistoryRowButton button, int historyIndex) const
{
    const auto& pinned = m_viewModel.clipboardHistoryPinnedSnapshot();
    // An entry beyond the end of the starred snapshot counts as not starred.
    const bool isPinned = historyIndex < int(pinned.size()) && pinned[std::size_t(historyIndex)];
    const RowState row = rowState(m_viewModel, historyIndex, isPinned);
    switch (button) {
    case HistoryRowButton::note:
        return noteButton(row);
    case HistoryRowButton::edit:
        return editButton(row);
    case HistoryRowButton::star:
        return starButton(row);
    case HistoryRowButton::remove:
        return deleteButton();
    case HistoryRowButton::source:
        break;
    }
    // The source icon has its own painting in paintSourceIcon; this look serves its tooltip and
    // its enabled state.
    return { {}, 0, Tint::secondary, 1, true, sourceButtonToolTip(m_viewModel.clipboardHistoryRow(historyIndex).get()) };
}

bool HistoryRowDelegate::isEnabled(HistoryRowButton button, int historyIndex) const
{
    // The look that paints the icon also decides whether it takes a press, so the two cannot
    // differ.
    return look(button, historyIndex).enabled;
}

// Returns true when the event is used up. HistoryListView relies on this to tell an icon or page
// bar from a click on the row, so a false here makes the press a row click.
bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (!press && event->type() != QEvent::MouseButtonDblClick && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mouse->position().toPoint();
    if (kindOf(index) != HistoryListModel::Kind::entry) {
        const std::optional<bool> next = pageButtonAt(option.rect, point);
        // A page bar takes every press, also beside its buttons, since it stands for no entry.
        if (!next)
            return true;
        const int count = m_viewModel.historySearch().visibleCount();
        // Asked again at the press, because the page may have changed since the bar was painted.
        const bool enabled = HistoryColumnPresentation::isButtonEnabled(*next, m_viewModel.historySearch().clampedPage(count),
                                                                      m_viewModel.historySearch().hasNextPage(count));
        if (press && mouse->button() == Qt::LeftButton && enabled)
            Q_EMIT pageButtonPressed(*next);
        return true;
    }
    const std::optional<HistoryRowButton> button = buttonAt(option.rect, point);
    if (!button)
        return false;
    const int historyIndex = index.data(HistoryListModel::HistoryIndexRole).toInt();
    // Only a first press acts. The second press of a double click arrives as MouseButtonDblClick
    // and is used up without effect, so a quick double click on the star does not set and unset
    // it.
    if (press && mouse->button() == Qt::LeftButton && isEnabled(*button, historyIndex))
        Q_EMIT buttonPressed(historyIndex, *button);
    // A disabled icon also uses up the press, so missing an action does not change the selection.
    return true;
}

QString HistoryRowDelegate::toolTip(const QModelIndex& index, const QRect& row, const QPoint& point) const
{
    if (kindOf(index) != HistoryListModel::Kind::entry) {
        const std::optional<bool> next = pageButtonAt(row, point);
        return next ? HistoryColumnPresentation::buttonToolTip(*next) : QString();
    }
    const std::optional<HistoryRowButton> button = buttonAt(row, point);
    // The tooltip does not depend on the enabled state, so a disabled icon can still have one.
    return button ? look(*button, index.data(HistoryListModel::HistoryIndexRole).toInt()).toolTip : QString();
}

bool HistoryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const QString text = toolTip(index, option.rect, event->pos());
    if (text.isEmpty()) {
        // The pointer has moved to a place without a tooltip; the one from the icon before must
        // not stay.
        QToolTip::hideText();
        return true;
    }
    // The tip hides once the pointer leaves the row's rectangle.
    QToolTip::showText(event->globalPos(), PlainToolTip::text(text), view->viewport(), option.rect);
    return true;
}
