/*
 * Builds a dialog from a request and reports which button ended it, as an index into the request's
 * buttons. The constructor lays out icon, texts and button box; a click goes through pick and
 * other dismissals through reject, and both set m_pickedIndex before the dialog finishes, for
 * answer to read. m_buttons and m_takesReturn run in step, one entry per button in request order,
 * so whatever empties one must empty the other. restate swaps texts, icon and buttons while
 * keeping the rest of the widgets.
 */
#include "MessageDialog.h"

#include "DialogKeyGuard.h"
#include "PanelFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

namespace {

QStyle::StandardPixmap styleIcon(DialogRequest::Style style)
{
    switch (style) {
    case DialogRequest::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case DialogRequest::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case DialogRequest::Style::informational:
    case DialogRequest::Style::plain:
        break;
    }
    // For the plain style this is only a fallback: setIcon shows an icon there only if the request
    // brings its own, which then wins.
    return QStyle::SP_MessageBoxInformation;
}

// The role settles how the box arranges the button, not what a click means: the result comes from
// the index given to pick.
QDialogButtonBox::ButtonRole boxRole(DialogRequest::ButtonRole role)
{
    switch (role) {
    case DialogRequest::ButtonRole::cancel:
    case DialogRequest::ButtonRole::defaultCancel:
        return QDialogButtonBox::RejectRole;
    case DialogRequest::ButtonRole::destructive:
        return QDialogButtonBox::DestructiveRole;
    case DialogRequest::ButtonRole::defaultAction:
    case DialogRequest::ButtonRole::normal:
        break;
    }
    return QDialogButtonBox::AcceptRole;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // With the format fixed to plain text, markup in a request is shown literally instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden label takes no room in the layout, so an empty text leaves no gap.
    label->setVisible(!text.isEmpty());
    return label;
}

} // namespace

MessageDialog::MessageDialog(const DialogRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_question(request.look == DialogRequest::Look::question)
    , m_cancelIndex(request.cancelButtonIndex())
    , m_pickedIndex(request.cancelButtonIndex())
{
    setWindowTitle(request.windowTitle.value_or(QApplication::applicationDisplayName()));
    setObjectName(request.objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);

    m_iconLabel = new QLabel(this);
    setIcon(request);
    m_iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(m_iconLabel, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(buildTexts(request));
    column->addStretch(1);
    m_buttonBox = new QDialogButtonBox(this);
    addButtons(request);
    column->addWidget(m_buttonBox);
    layout->addLayout(column, 1);
    // The guard looks the cancel button up when it asks, because restate deletes the buttons and a
    // pointer captured here would dangle. A dialog that is not a question gets no guard, and its
    // layout holds it at its size hint, so it follows when the texts change.
    if (m_question)
        new DialogKeyGuard(*this, [this] { return m_buttons.empty() ? nullptr : m_buttons[std::size_t(m_cancelIndex)]; });
    else
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void MessageDialog::setIcon(const DialogRequest& request)
{
    const bool shown = request.icon || request.style != DialogRequest::Style::plain;
    if (shown)
        m_iconLabel->setPixmap(m_question ? iconPixmap(request) : messageBoxIcon(request));
    m_iconLabel->setVisible(shown);
}

// As given, or the style's own at the style's message-box size.
QPixmap MessageDialog::messageBoxIcon(const DialogRequest& request) const
{
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // value_or evaluates its argument first, so the style's icon is made even when the request has
    // its own.
    return request.icon.value_or(style()->standardIcon(styleIcon(request.style), nullptr, this).pixmap(QSize(size, size), devicePixelRatioF()));
}

// At the window's pixel ratio: scaled as pixels alone, a picture for a ratio of 2 shows at half size.
QPixmap MessageDialog::iconPixmap(const DialogRequest& request) const
{
    const qreal ratio = devicePixelRatioF();
    QPixmap icon = request.icon.value_or(
        style()->standardIcon(styleIcon(request.style), nullptr, this).pixmap(QSize(iconSize, iconSize), ratio));
    // The target is in device pixels: at a ratio of 2 it is 128 x 128. A picture of 256 x 128
    // becomes 128 x 64 and, once the ratio is set below, shows as 64 x 32.
    if (icon.size() != QSize(iconSize, iconSize) * ratio)
        icon = icon.scaled(QSize(iconSize, iconSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(ratio);
    return icon;
}

QWidget* MessageDialog::buildTexts(const DialogRequest& request)
{
    auto* texts = new QWidget(this);
    // The request's own width wins; without one a question gets textMinimumWidth and the other
    // look no minimum.
    texts->setMinimumWidth(request.textMinimumWidth.value_or(m_question ? textMinimumWidth : 0));
    auto* layout = new QVBoxLayout(texts);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_messageLabel = plainLabel(request.message, texts);
    QFont bold = m_messageLabel->font();
    bold.setBold(true);
    m_messageLabel->setFont(bold);
    layout->addWidget(m_messageLabel);
    m_informativeLabel = plainLabel(request.informativeText, texts);
    layout->addWidget(m_informativeLabel);

    if (request.accessoryText) {
        m_accessoryView = new QPlainTextEdit(texts);
        m_accessoryView->setPlainText(*request.accessoryText);
        m_accessoryView->setReadOnly(true);
        m_accessoryView->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_accessoryView->setFixedSize(accessorySize);
        m_accessoryView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_accessoryView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_accessoryView->document()->setDocumentMargin(8);
        PanelFont::keepSystem(m_accessoryView, 13);
        layout->addWidget(m_accessoryView);
    }
    if (request.checkbox) {
        m_checkBox = new QCheckBox(request.checkbox->title, texts);
        m_checkBox->setChecked(request.checkbox->checked);
        layout->addWidget(m_checkBox);
    }
    return texts;
}

void MessageDialog::addButtons(const DialogRequest& request)
{
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const auto& button = request.buttons[i];
        QPushButton* pushButton = m_buttonBox->addButton(button.title, boxRole(button.role));
        // Only the default button answers Return, or a lone button; a destructive one never does.
        pushButton->setAutoDefault(false);
        // Alone, a normal button takes Return and a destructive one does not. With a cancel and a
        // defaultAction button, only the second does.
        m_takesReturn.push_back(button.role == DialogRequest::ButtonRole::defaultAction
                                || button.role == DialogRequest::ButtonRole::defaultCancel
                                || (request.buttons.size() == 1 && button.role != DialogRequest::ButtonRole::destructive));
        pushButton->setDefault(m_takesReturn.back());
        pushButton->setEnabled(button.enabled);
        // The index is captured by value and counts in request order, whatever order the box shows
        // the buttons in.
        connect(pushButton, &QPushButton::clicked, this, [this, index = int(i)] { pick(index); });
        m_buttons.push_back(pushButton);
    }
}

// The button box makes its first accepting button the default when it shows, if none is: only
// the request's default button may take Return.
void MessageDialog::showEvent(QShowEvent* event)
{
    // The base class runs first so that the loop has the last word. It sets every button, which
    // also takes the default away from one the box chose itself.
    QDialog::showEvent(event);
    // The cast holds because addButtons stores nothing but QPushButtons.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        static_cast<QPushButton*>(m_buttons[i])->setDefault(m_takesReturn[i]);
}

void MessageDialog::pick(int index)
{
    // Stored before done, whose signals may lead a listener to call answer. Every button other
    // than cancel ends as Accepted, a destructive one included, so callers tell them apart by the
    // index.
    m_pickedIndex = index;
    done(index == m_cancelIndex ? QDialog::Rejected : QDialog::Accepted);
}

void MessageDialog::reject()
{
    // Dismissing without a click counts as the cancel button, so answer gives its index here too.
    m_pickedIndex = m_cancelIndex;
    QDialog::reject();
}

void MessageDialog::restate(const DialogRequest& request)
{
    setIcon(request);
    m_messageLabel->setText(request.message);
    m_messageLabel->setVisible(!request.message.isEmpty());
    m_informativeLabel->setText(request.informativeText);
    m_informativeLabel->setVisible(!request.informativeText.isEmpty());
    // The exchange empties m_buttons before the first delete, so the key guard's lookup finds no
    // button rather than a deleted one. Deleting a button also takes it out of the box.
    for (QAbstractButton* button : std::exchange(m_buttons, {}))
        delete button;
    // addButtons appends, so leftover entries would pair the new buttons with the old flags.
    m_takesReturn.clear();
    addButtons(request);
    // The new request may place cancel elsewhere, and an earlier pick no longer refers to these
    // buttons, so both indexes start over.
    m_cancelIndex = request.cancelButtonIndex();
    m_pickedIndex = m_cancelIndex;
}

DialogAnswer MessageDialog::answer() const
{
    // Without a checkbox the state is reported as false.
    return { m_pickedIndex, m_checkBox != nullptr && m_checkBox->isChecked() };
}
