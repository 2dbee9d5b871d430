#include "PermissionModal.h"

#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Platform/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/SymbolIcons.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* centredLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The desktop's font scaled by `factor`.
void keepScaledFont(QWidget* widget, qreal factor, QFont::Weight weight) { PanelFont::keepSystem(widget, 13 * factor, weight); }

} // namespace

PermissionModal::PermissionModal(Actions actions, QWidget* parent)
    : QDialog(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("permissionModal"));
    setWindowTitle(QStringLiteral("Accessibility Access Required"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SymbolIcons::tintedPixmap(QStringLiteral("exclamationmark.triangle.fill"), 50,
                                                QColor(0xff, 0x95, 0x00), devicePixelRatioF()));
    layout->addWidget(symbol);
    auto* title = centredLabel(QStringLiteral("Accessibility Access Required"), QStringLiteral("title"), this);
    keepScaledFont(title, 1.5, QFont::Bold);
    layout->addWidget(title);
    auto* explanation = centredLabel(
        QStringLiteral("Open Desktop Settings turns on accessibility support (like gsettings set "
                       "org.gnome.desktop.interface toolkit-accessibility true) and opens the desktop's "
                       "accessibility settings if it has them."),
        QStringLiteral("explanation"), this);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation);
    auto* instruction = centredLabel(
        QStringLiteral("Turn on accessibility for your desktop. Programs started before may need a restart."),
        QStringLiteral("instruction"), this);
    keepScaledFont(instruction, 1.05, QFont::DemiBold);
    layout->addWidget(instruction);
    auto* purpose = centredLabel(
        QStringLiteral("Quorvel uses Accessibility only for user-triggered copy and paste in other apps."),
        QStringLiteral("purpose"), this);
    purpose->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(purpose);
    // Where the desktop has no way for synthetic keys at all, its settings cannot help either;
    // where it asks the user itself, the button asks it.
    const QString reason = Platform::accessibility().untrustedReason();
    m_desktopAsks = Platform::accessibility().desktopAsksForTrust();
    if (!reason.isEmpty()) {
        instruction->setText(reason);
        explanation->hide();
    }

    auto* open = new QPushButton(QString::fromLatin1(m_desktopAsks ? askDesktopTitle : openSettingsTitle), this);
    open->setObjectName(QStringLiteral("openSettings"));
    open->setDefault(true);
    open->setMinimumHeight(34);
    keepScaledFont(open, 1.05, QFont::DemiBold);
    // The prominent button: the desktop's accent colour.
    QPalette prominent = open->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    open->setPalette(prominent);
    connect(open, &QPushButton::clicked, this, &PermissionModal::openSystemSettings);
    layout->addWidget(open);
    const bool wayOn = reason.isEmpty() || m_desktopAsks;
    open->setVisible(wayOn);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    // Without a way on, Cancel is the sheet's one answer, and Return gives it.
    cancel->setDefault(!wayOn);
    connect(cancel, &QPushButton::clicked, this, &PermissionModal::closeSheet);
    layout->addWidget(cancel);
    fitTexts();
}

// The height its wrapped texts take at the desktop's font: a window's layout asks only for the
// height of their unwrapped lines.
void PermissionModal::fitTexts() { setMinimumHeight(layout()->totalHeightForWidth(width())); }

void PermissionModal::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitTexts();
}

void PermissionModal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    startTrustPolling();
}

void PermissionModal::hideEvent(QHideEvent* event)
{
    stopTrustPolling();
    QDialog::hideEvent(event);
}

void PermissionModal::startTrustPolling()
{
    m_pollGeneration = ++m_lastGeneration;
    schedulePoll(m_pollGeneration);
}

void PermissionModal::schedulePoll(quint64 generation)
{
    Platform::mainScheduler().postAfter(pollInterval, [self = QPointer(this), generation] {
        if (!self || self->m_pollGeneration != generation)
            return;
        self->checkTrust();
        self->schedulePoll(generation);
    });
}

void PermissionModal::stopTrustPolling() { m_pollGeneration = 0; }

void PermissionModal::checkTrust()
{
    if (!Platform::accessibility().isTrusted())
        return;
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->closeSheet();
    });
}

void PermissionModal::openSystemSettings()
{
    closeSheet();
    if (!AppSettings::isMainWindowPinned())
        Q_EMIT PanelEvents::shared().hideMainWindowsRequested();
    // Switches the accessibility bus on; the screen-reader switch stays untouched.
    Platform::accessibility().requestTrust();
    if (m_actions.openAccessibilitySettings && !m_desktopAsks)
        m_actions.openAccessibilitySettings();
}

void PermissionModal::closeSheet()
{
    if (m_actions.close)
        m_actions.close();
}
