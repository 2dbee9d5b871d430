/*
 * Builds a popup form once and afterwards only shows, hides and refills its parts. Data comes in
 * through setInputs(), which copies the inputs, updates the controls and fits the window to them;
 * the user's choices go out as signals and change nothing in the stored inputs, so the owner has
 * to answer a choice with new inputs. Programmatic updates must not look like choices, which is
 * why the code listens to signals of user actions and blocks signals while it refills menus.
 * Showing, placing and hiding the window are separate from its contents.
 */
#include "AIProviderPopover.h"

#include "KeyPress.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/SegmentedControl.h"
#include "Views/Components/SymbolColor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

using namespace AIProviderPopoverPresentation;

namespace {

constexpr int sectionSpacing = 14;
constexpr int rowSpacing = 10;
constexpr int controlSpacing = 8;

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    // Plain text keeps markup in a caption from being rendered; the add-key line switches its own
    // label to rich text afterwards.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(label, 11);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, GlassStyle::secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

// The lead, the underlined "Settings" link in the accent colour (made readable), the tail.
QString addKeyLineHtml(Vendor vendor, const QColor& accent)
{
    // The lead and tail are escaped because the joined string is shown as rich text. The arg()
    // call belongs to the middle literal alone, so a percent sign in the lead or tail is not taken
    // for a placeholder.
    return AIProviderPopoverPresentation::addKeyLead(vendor).toHtmlEscaped()
        + QStringLiteral("<a href=\"settings\" style=\"color: %1; text-decoration: underline;\">%2</a>")
              .arg(accent.name(), QString::fromUtf8(settingsLinkText))
        + QString::fromUtf8(addKeyTail).toHtmlEscaped();
}

// Rebuilds a menu and selects the entry whose tag equals the selected id. An id that is not in the
// list gives -1 from findData(), which becomes 0, so the menu then shows its first entry although
// the inputs hold another id. The blocker keeps the clearing and refilling from reporting index
// changes.
void fillMenu(QComboBox* menu, const QList<MenuItem>& items, const QString& selected)
{
    const QSignalBlocker blocker(menu);
    menu->clear();
    for (const MenuItem& item : items)
        menu->addItem(item.text, item.tag);
    menu->setCurrentIndex(std::max(0, menu->findData(selected)));
}

} // namespace

AIProviderPopover::AIProviderPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_provider(new SegmentedControl(providerLabels(), QStringLiteral("AI Provider")))
    , m_close(new IconButtonLabel(QStringLiteral("xmark.circle.fill"), 12, SymbolColor::secondary(palette(), 0.75), 20))
{
    setObjectName(QStringLiteral("aiProviderPopover"));
    setAccessibleName(QStringLiteral("AI provider and model"));
    PanelFont::keepSystem(this, 12);
    // The widest label sets the column width shared by the labelled rows. It has to be measured
    // after the popover's font is set and before the first row is built, because labelledRow() and
    // underControls() read it at once.
    for (const QString& label : { QStringLiteral("AI Provider"), QStringLiteral("Vendor"), QStringLiteral("Model"),
                                  QStringLiteral("Text model"), QStringLiteral("Image model") })
        m_labelWidth = std::max(m_labelWidth, fontMetrics().horizontalAdvance(label));
    PanelFont::keepSystem(m_provider, 11);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(sectionSpacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The close button shares the first row: the popover's height has no room for a row of its own.
    auto* section = new QVBoxLayout;
    section->setSpacing(rowSpacing);
    // The picker and the close button were created without a parent; adding them to the row's
    // layout hands them to the row, which then owns them.
    section->addWidget(labelledRow(QStringLiteral("AI Provider"), m_provider, false, m_close));
    section->addWidget(buildCustomKeySection());
    layout->addLayout(section);
    layout->addWidget(buildLocalSection());
    m_note = captionLabel(QString::fromUtf8(AIProviderPopoverPresentation::byokNote), this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    // The segment's index is used as the index into allAIProviders(), so providerLabels() must
    // list its labels in that same order.
    connect(m_provider, &SegmentedControl::activated, this,
            [this](int index) { Q_EMIT providerChosen(AppSettings::allAIProviders().at(std::size_t(index))); });
    connect(m_close, &QAbstractButton::clicked, this, &AIProviderPopover::closeRequested);
    // A window of its own: the panel's ring cannot reach into it.
    m_focusFrame = new FocusFrame(this);
    // Comes last, because setInputs() touches the section widgets, the note and the focus frame,
    // which must exist by then.
    setInputs(m_inputs);
}

// Puts a fixed-width title before the control. With fill the control takes the spare width;
// without it a stretch takes that width, so the control keeps its own size and a trailing widget
// still ends up at the right edge.
QWidget* AIProviderPopover::labelledRow(const QString& label, QWidget* control, bool fill, QWidget* trailing)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(controlSpacing);
    auto* title = new QLabel(label, row);
    title->setFixedWidth(m_labelWidth);
    title->setBuddy(control);
    layout->addWidget(title);
    layout->addWidget(control, fill ? 1 : 0);
    if (!fill)
        layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

// Lines up a widget with the controls of the labelled rows above it.
QWidget* AIProviderPopover::underControls(QWidget* content)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    // The indent is the title column plus the gap after it: with a label width of 80 it is 88,
    // where the controls of the labelled rows begin.
    layout->setContentsMargins(m_labelWidth + controlSpacing, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    layout->addStretch(1);
    return row;
}

QWidget* AIProviderPopover::buildCustomKeySection()
{
    m_customKey = new QWidget(this);
    auto* layout = new QVBoxLayout(m_customKey);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    m_vendor = new SegmentedControl(vendorLabels(), QStringLiteral("Vendor"));
    PanelFont::keepSystem(m_vendor, 11);
    layout->addWidget(labelledRow(QStringLiteral("Vendor"), m_vendor, false));

    m_showAll = new QCheckBox(QStringLiteral("Show all models"));
    PanelFont::keepSystem(m_showAll, 11);
    layout->addWidget(underControls(m_showAll));

    m_model = new QComboBox;
    m_model->setAccessibleName(QStringLiteral("Model"));
    // Sizes the menu for 12 characters instead of its longest entry, so that a long model name
    // does not widen the popover. The local menus do the opposite and show whole names.
    m_model->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_model->setMinimumContentsLength(12);
    m_refresh = new IconButtonLabel(QStringLiteral("arrow.clockwise"), 12, SymbolColor::secondary(palette()), 20);
    m_refresh->setToolTip(QStringLiteral("Refresh BYOK models"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh BYOK models"));
    m_refresh->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(labelledRow(QStringLiteral("Model"), m_model, true, m_refresh));
    layout->addWidget(buildStatusLine());

    // As with the provider picker, the segment order of vendorLabels() must match
    // allCustomProviders().
    connect(m_vendor, &SegmentedControl::activated, this,
            [this](int index) { Q_EMIT customProviderChosen(AppSettings::allCustomProviders().at(std::size_t(index))); });
    // The clicked signal follows a click but not setChecked(), so setInputs() can tick the box
    // without reporting a choice.
    connect(m_showAll, &QCheckBox::clicked, this, &AIProviderPopover::showAllModelsChosen);
    // The activated signal comes from the user's pick, also when the same entry is picked again,
    // and not from setCurrentIndex(). The model id is read from the entry's data, since its text
    // is only for display.
    connect(m_model, &QComboBox::activated, this,
            [this](int index) { Q_EMIT customModelChosen(m_model->itemData(index).toString()); });
    connect(m_refresh, &QAbstractButton::clicked, this, &AIProviderPopover::refreshRequested);
    return m_customKey;
}

// One text, or the add-key line with its "Settings" link.
QWidget* AIProviderPopover::buildStatusLine()
{
    m_statusLine = new QWidget;
    auto* layout = new QVBoxLayout(m_statusLine);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_status = captionLabel(QString(), m_statusLine);
    layout->addWidget(m_status);
    m_addKeyLine = captionLabel(QString(), m_statusLine);
    m_addKeyLine->setTextFormat(Qt::RichText);
    m_addKeyLine->setWordWrap(true);
    // Keyboard access to links also makes the label focusable, so Tab can reach "Settings" without
    // a mouse.
    m_addKeyLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(m_addKeyLine);
    connect(m_addKeyLine, &QLabel::linkActivated, this, &AIProviderPopover::settingsRequested);
    return m_statusLine;
}

QWidget* AIProviderPopover::buildLocalSection()
{
    m_local = new QWidget(this);
    auto* layout = new QVBoxLayout(m_local);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    m_textModel = new QComboBox;
    m_textModel->setAccessibleName(QStringLiteral("Text model"));
    m_imageModel = new QComboBox;
    m_imageModel->setAccessibleName(QStringLiteral("Image model"));
    for (QComboBox* menu : { m_textModel, m_imageModel })
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(labelledRow(QStringLiteral("Text model"), m_textModel, true));
    layout->addWidget(labelledRow(QStringLiteral("Image model"), m_imageModel, true));
    connect(m_textModel, &QComboBox::activated, this,
            [this](int index) { Q_EMIT localTextModelChosen(m_textModel->itemData(index).toString()); });
    connect(m_imageModel, &QComboBox::activated, this,
            [this](int index) { Q_EMIT localImageModelChosen(m_imageModel->itemData(index).toString()); });
    return m_local;
}

// Brings the controls in line with new inputs. The copy is stored first because refreshModelMenu()
// and refreshStatusLine() read m_inputs; fitSize() runs last because the visible sections and the
// filled menus decide how much room is needed.
void AIProviderPopover::setInputs(const Inputs& inputs)
{
    m_inputs = inputs;
    // Segment 1 stands for the custom key provider; anything else selects segment 0.
    m_provider->setCurrentIndex(inputs.isCustomKeyProvider() ? 1 : 0);
    m_customKey->setVisible(inputs.isCustomKeyProvider());
    // Here the enum's value is the segment index, while a click is translated through
    // allCustomProviders(). Both must use one order, or a click on one vendor would come back as
    // another.
    m_vendor->setCurrentIndex(int(inputs.selectedCustomProvider));
    const bool enabled = modelControlsEnabled(inputs);
    {
        // A changed tick also emits toggled; the blocker keeps that from any listener, because
        // this change is not the user's.
        const QSignalBlocker blocker(m_showAll);
        m_showAll->setChecked(inputs.showAllCustomProviderModels);
    }
    m_showAll->setVisible(offersShowAllModels(inputs.selectedCustomProvider));
    m_showAll->setEnabled(enabled);
    refreshModelMenu();
    m_model->setEnabled(enabled);
    m_refresh->setEnabled(enabled);
    refreshStatusLine();
    m_local->setVisible(inputs.isLocalProvider());
    fillMenu(m_textModel, localTextModelItems(), inputs.selectedLocalTextModelId);
    fillMenu(m_imageModel, localImageModelItems(), inputs.selectedLocalImageModelId);
    // Whole names: the popover widens for a larger font instead of cutting them.
    for (QComboBox* menu : { m_textModel, m_imageModel })
        menu->setMinimumWidth(menu->sizeHint().width());
    m_note->setVisible(inputs.isCustomKeyProvider());
    fitSize();
}

void AIProviderPopover::refreshModelMenu() { fillMenu(m_model, modelMenuItems(m_inputs), m_inputs.selectedCustomModelId); }

void AIProviderPopover::refreshStatusLine()
{
    // Both labels get their text on each call, but one at most is visible: the plain one for
    // loading and noModels, the link line for addKey. For none the whole line is hidden, so the
    // layout reserves neither a row nor its spacing for it.
    const Status current = status(m_inputs);
    m_status->setText(statusText(current));
    m_status->setVisible(current == Status::loading || current == Status::noModels);
    const QColor accent = SymbolColor::readable(palette().color(QPalette::Highlight), palette());
    m_addKeyLine->setText(addKeyLineHtml(m_inputs.selectedCustomProvider, accent));
    m_addKeyLine->setVisible(current == Status::addKey);
    m_statusLine->setVisible(current != Status::none);
}

// 360 × 240, larger only when the desktop's fonts need more room than that.
void AIProviderPopover::fitSize()
{
    // Before the first show the layouts keep the sizes they first saw (a menu's is that of its
    // names only once filled): every widget and layout is asked again.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    for (QLayout* row : findChildren<QLayout*>())
        row->invalidate();
    // Recomputes the layout now, so that the sizes read below belong to the current contents.
    layout()->activate();
    // The width is settled first, because word-wrapped labels need a height that depends on it.
    // With 240 as the least height, a needed 210 gives 240 and a needed 275 gives 275.
    const int width = std::max(popoverWidth, layout()->totalMinimumSize().width());
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    setFixedSize(width, std::max(popoverHeight, needed));
    // The focus frame is in no layout, so it has to follow each new size by hand.
    m_focusFrame->setGeometry(rect());
}

// Centres the popover under the anchor, then corrects it to the screen. If the anchor's bottom
// centre is at x = 500, a popover 360 wide starts at 500 - 180 = 320. It relies on the size last
// fixed by fitSize().
void AIProviderPopover::showBelow(QWidget* anchor)
{
    const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QRect frame(QPoint(bottomCentre.x() - width() / 2, bottomCentre.y() + gapBelowAnchor), size());
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // Above the button when there is no room below it.
        if (frame.bottom() > available.bottom())
            frame.moveBottom(anchor->mapToGlobal(QPoint(0, 0)).y() - gapBelowAnchor);
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a
        // width of 360 allows a left edge up to 1560. The inner max() keeps the upper bound from
        // falling below the lower one when the popover is wider than the screen, as std::clamp
        // requires.
        frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - width() + 1)));
        // The top edge has the last word: a popover too tall for either side of the anchor keeps
        // its upper part on the screen.
        frame.moveTop(std::max(frame.top(), available.top()));
    }
    move(frame.topLeft());
    show();
}

void AIProviderPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(GlassStyle::isDark(palette()) ? 0.28f : 0.18f);
    painter.setPen(border);
    // With a one-pixel pen drawRect() covers one pixel more than the rectangle's size, so the
    // right and bottom edges are pulled in to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AIProviderPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A click beside the popup hides it without closeRequested, so the hide event is where the
    // different ways of closing meet.
    Q_EMIT dismissed();
}

// Escape closes it as its close button does, not as a click beside it. Return clicks a focused
// symbol button at once (Space clicks on its release, as the button does it itself).
void AIProviderPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        Q_EMIT closeRequested();
        return;
    }
    const KeyPress press = KeyPress::fromEvent(*event);
    // The cast gives null when nothing has the focus or when another kind of widget has it; the
    // key then goes on to QWidget, as does Return with a modifier.
    auto* button = qobject_cast<IconButtonLabel*>(focusWidget());
    if (button && press.isReturn() && press.modifiers == Qt::NoModifier) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
