#pragma once

#include "HistoryRichPreviews.h"
#include "HistoryRowButton.h"
#include "HistoryRowPresentation.h"

#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ContentViewModel;
class QTextDocument;

// Paints the rows of the history list and finds the icon under the pointer: a detail line (source
// icon, number, date, size, four action icons), then a text preview of up to three lines or the
// image's thumbnail. Page-bar rows get the page label and the Previous and Next buttons. Presses
// on an icon or a page button are reported, never acted on here. Main thread only.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int topPadding = 4;
    static constexpr int bottomPadding = 8;
    static constexpr int usualDetailLineHeight = 22;
    static constexpr int contentSpacing = 4;
    static constexpr int sourceHitSize = 22;
    static constexpr int actionHitSize = 18;
    static constexpr int actionSpacing = 2;
    static constexpr int detailSpacing = 6;
    static constexpr int thumbnailMaxHeight = 60;
    static constexpr int previewMaxLines = 3;
    static constexpr int pageBarHeight = 26;

    // `rendersRichText` and `isListFocused` are read at each paint.
    HistoryRowDelegate(ContentViewModel& viewModel, std::function<bool()> rendersRichText,
                       std::function<bool()> isListFocused, QObject* parent = nullptr);
    ~HistoryRowDelegate() override;

    // The detail line's height: 22, or its font's line and a little where that is taller.
    static int detailLineHeight();
    // The least row width that shows the detail line's `texts` whole at the current font.
    static int rowWidthFor(const QStringList& texts);
    // The detail line's texts as they show in `row`: each after the one before, cut short with an
    // ellipsis where the action icons begin.
    static QStringList shownDetailTexts(const QRect& row, const QStringList& texts);
    // A row's detail texts whole: its number, date and size.
    QStringList detailTexts(int historyIndex, int rowNumber) const;

    // Where a row's icons lie, for the row's rectangle; the page bar's buttons likewise.
    static QRect buttonRect(const QRect& row, HistoryRowButton button);
    static std::optional<HistoryRowButton> buttonAt(const QRect& row, const QPoint& point);
    static QRect pageButtonRect(const QRect& row, bool next);
    static std::optional<bool> pageButtonAt(const QRect& row, const QPoint& point);

    // Forgets the laid-out rich previews, and the rendered ones of entries not in `shownIDs`: the
    // history, the page or the rich-text setting changed.
    void forgetRichPreviews(const QSet<QUuid>& shownIDs);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    void buttonPressed(int historyIndex, HistoryRowButton button);
    // Previous (false) or Next (true) of a page bar.
    void pageButtonPressed(bool next);

private:
    struct Preview;
    static std::vector<std::pair<QRect, QString>> placedDetailTexts(const QRect& row, const QStringList& texts);
    Preview preview(int historyIndex, int width) const;
    int contentHeight(const Preview& preview) const;
    QString toolTip(const QModelIndex& index, const QRect& row, const QPoint& point) const;
    HistoryRowPresentation::IconLook look(HistoryRowButton button, int historyIndex) const;
    bool isEnabled(HistoryRowButton button, int historyIndex) const;

    void paintEntry(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintDetailLine(QPainter* painter, const QStyleOptionViewItem& option, int historyIndex, int rowNumber) const;
    void paintSourceIcon(QPainter* painter, const QStyleOptionViewItem& option, int historyIndex) const;
    void paintIcon(QPainter* painter, const QStyleOptionViewItem& option, const QRect& hit,
                   const HistoryRowPresentation::IconLook& look) const;
    void paintPreview(QPainter* painter, const QStyleOptionViewItem& option, const QRect& area, const Preview& preview) const;
    void paintThumbnail(QPainter* painter, const QStyleOptionViewItem& option, const QRect& area, int historyIndex) const;
    void paintPageBar(QPainter* painter, const QStyleOptionViewItem& option) const;
    QPixmap glyph(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio) const;
    std::optional<QPixmap> appIcon(int historyIndex) const;
    QTextDocument* richDocument(int historyIndex, const ClipboardItemDisplay& display, int width) const;
    int availableWidth() const;

    ContentViewModel& m_viewModel;
    std::function<bool()> m_rendersRichText;
    std::function<bool()> m_isListFocused;
    mutable QHash<QString, QPixmap> m_glyphs;
    mutable QHash<QString, std::optional<QPixmap>> m_appIcons;
    mutable QHash<int, std::shared_ptr<QTextDocument>> m_richDocuments;
    HistoryRichPreviews* m_richPreviews;
};
