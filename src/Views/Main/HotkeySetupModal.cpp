/*
 * Builds the sheet from a starting hot key and keeps its texts in step with its controls. A change
 * to a box or the key list runs refresh(), which reads the controls through choice(), updates
 * notes and the Save button and then fits the height. Save may first put a question through the
 * presenter; it and Use Default both end in complete(), which calls the completion and then
 * accepts the dialog. reject() presses a button instead of closing, so Escape also takes that
 * path.
 */
#include "HotkeySetupModal.h"

#include "Model/EditingChords.h"
#include "Platform/HotkeyRegistrar.h"
#include "Platform/Platform.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/WidgetDialogPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps any markup characters in a message literal, and wrapping lets long texts fit
// the sheet's fixed width.
QLabel* label(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The desktop's font scaled by `factor`.
void scaleFont(QWidget* widget, qreal factor, bool bold)
{
    PanelFont::keepSystem(widget, 13 * factor, bold ? QFont::Bold : QFont::Normal);
}

void setRole(QLabel* label, QPalette::ColorRole role)
{
    label->setForegroundRole(role);
}

// The palette read here is a copy, so it must be set back on the label; from then on the red is
// the label's own.
void setRed(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x2c, 0x2c));
    label->setPalette(palette);
}

} // namespace

HotkeySetupModal::HotkeySetupModal(const GlobalHotkey& initial, Completion onComplete, QWidget* parent)
    : QDialog(parent)
    , m_onComplete(std::move(onComplete))
    , m_presenter(std::make_unique<WidgetDialogPresenter>(this))
{
    setObjectName(QStringLiteral("hotkeySetupModal"));
    setWindowTitle(QStringLiteral("Choose Global Hotkey"));
    setWindowModality(Qt::WindowModal);
    // A dialog's frame: a title and a close button, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedWidth(500);
    const HotkeySetupChoice start = HotkeySetupChoice::from(initial);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* title = label(QStringLiteral("Choose Global Hotkey"), QStringLiteral("title"), this);
    scaleFont(title, 1.5, true);
    layout->addWidget(title);
    auto* intro = label(HotkeySetupChoice::introText(), QStringLiteral("intro"), this);
    setRole(intro, QPalette::PlaceholderText);
    layout->addWidget(intro);

    // The combination's controls; where the session lets no program take a key, the text says
    // how to make a shortcut of the desktop's own instead.
    m_chooser = new QWidget(this);
    // The controls are created with the sheet as parent, but Qt's layouts move them under
    // m_chooser once they are nested in its layout. That is why hiding m_chooser later hides all
    // of them together.
    auto* chooser = new QVBoxLayout(m_chooser);
    chooser->setContentsMargins(0, 0, 0, 0);
    chooser->setSpacing(16);
    auto* modifiers = new QVBoxLayout;
    modifiers->setSpacing(10);
    auto* modifiersHeading = label(QStringLiteral("Modifiers"), QStringLiteral("modifiersHeading"), this);
    scaleFont(modifiersHeading, 1.0, true);
    modifiers->addWidget(modifiersHeading);
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(14);
    // The captions and the field names differ: Ctrl ticks useCommand, Alt useOption and Super
    // useControl. The same order is used in choice(), where the values are matched by position.
    m_command = addModifierBox(QStringLiteral("Ctrl"), start.useCommand, QStringLiteral("useCommand"));
    m_option = addModifierBox(QStringLiteral("Alt"), start.useOption, QStringLiteral("useOption"));
    m_control = addModifierBox(QStringLiteral("Super"), start.useControl, QStringLiteral("useControl"));
    m_shift = addModifierBox(QStringLiteral("Shift"), start.useShift, QStringLiteral("useShift"));
    for (QCheckBox* box : { m_command, m_option, m_control, m_shift })
        boxes->addWidget(box);
    boxes->addStretch();
    modifiers->addLayout(boxes);
    chooser->addLayout(modifiers);

    auto* keyRow = new QHBoxLayout;
    auto* keyHeading = label(QStringLiteral("Key"), QStringLiteral("keyHeading"), this);
    scaleFont(keyHeading, 1.0, true);
    keyHeading->setWordWrap(false);
    keyRow->addWidget(keyHeading);
    m_key = new QComboBox(this);
    m_key->setObjectName(QStringLiteral("key"));
    m_key->setAccessibleName(QStringLiteral("Key"));
    m_key->setFixedWidth(120);
    for (const GlobalHotkey::Key& key : GlobalHotkey::supportedKeys())
        m_key->addItem(QString::fromLatin1(key.name), key.keyCode);
    // findData() gives -1 for a key that is not in the list, and max() turns that into row 0, so
    // the first key is shown. The signal is connected only afterwards, because refresh() needs
    // labels that do not exist yet.
    m_key->setCurrentIndex(std::max(0, m_key->findData(start.keyCode)));
    connect(m_key, &QComboBox::currentIndexChanged, this, &HotkeySetupModal::refresh);
    keyRow->addWidget(m_key);
    keyRow->addStretch();
    chooser->addLayout(keyRow);

    m_selected = label({}, QStringLiteral("selected"), this);
    setRole(m_selected, QPalette::PlaceholderText);
    chooser->addWidget(m_selected);
    m_terminalNote = label(QString::fromLatin1(HotkeySetupChoice::terminalText), QStringLiteral("terminalNote"), this);
    setRole(m_terminalNote, QPalette::PlaceholderText);
    chooser->addWidget(m_terminalNote);
    m_modifierWarning = label(QString::fromLatin1(HotkeySetupChoice::modifierWarningText), QStringLiteral("modifierWarning"), this);
    scaleFont(m_modifierWarning, 0.9, false);
    setRed(m_modifierWarning);
    chooser->addWidget(m_modifierWarning);
    m_refusal = label({}, QStringLiteral("refusal"), this);
    setRed(m_refusal);
    chooser->addWidget(m_refusal);

    layout->addWidget(m_chooser);

    auto* buttons = new QHBoxLayout;
    m_useDefault = new QPushButton(QStringLiteral("Use Default"), this);
    m_useDefault->setObjectName(QStringLiteral("useDefault"));
    // Buttons in a dialog are auto-default, so a focused one would take Return. Switched off here,
    // Return keeps going to Save.
    m_useDefault->setAutoDefault(false);
    // Hands over a fresh default hot key whatever the controls show, and without the question that
    // save() may ask.
    connect(m_useDefault, &QPushButton::clicked, this, [this] { complete(GlobalHotkey()); });
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &HotkeySetupModal::save);
    buttons->addWidget(m_useDefault);
    buttons->addStretch();
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    // The controls are hidden, not left out: refresh() and save() still read them, and they keep
    // the values set from `initial`, which OK then passes on.
    if (!Platform::hotkeyRegistrar().offersGlobalHotkeys()) {
        intro->setText(QString::fromLatin1(GlobalHotkey::desktopShortcutText));
        intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_chooser->hide();
        m_useDefault->hide();
        m_save->setText(QStringLiteral("OK"));
    }
    // Fills the labels created empty, sets which notes show and fixes the first height. It has to
    // come last, as it touches nearly every widget built above.
    refresh();
}

HotkeySetupModal::~HotkeySetupModal() = default;

void HotkeySetupModal::setPresenter(std::unique_ptr<DialogPresenter> presenter) { m_presenter = std::move(presenter); }

QCheckBox* HotkeySetupModal::addModifierBox(const QString& text, bool checked, const QString& name)
{
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    box->setChecked(checked);
    // Connected after setChecked(), so a box that starts ticked does not run refresh() while the
    // constructor has yet to create the other controls that choice() reads.
    connect(box, &QCheckBox::toggled, this, &HotkeySetupModal::refresh);
    return box;
}

// Read from the controls on every call, with no copy kept. The key code is the data stored with
// each list row, not the row number.
HotkeySetupChoice HotkeySetupModal::choice() const
{
    return { m_key->currentData().toUInt(), m_command->isChecked(), m_option->isChecked(), m_control->isChecked(),
             m_shift->isChecked() };
}

// The refusal stays stored: its message goes when another chord is chosen and comes back when the
// refused one is chosen again.
void HotkeySetupModal::setRefusedHotkey(const GlobalHotkey& hotkey, const QString& message)
{
    m_refused = hotkey;
    m_refusalMessage = message;
    refresh();
}

// Safe to call as often as needed, since everything is derived anew from the controls. Notes that
// do not apply are hidden so that they take up no room, and the height is fitted last because it
// depends on which of them show.
void HotkeySetupModal::refresh()
{
    const HotkeySetupChoice current = choice();
    m_selected->setText(current.selectedText());
    m_terminalNote->setVisible(current.takesTerminalPaste());
    m_modifierWarning->setVisible(current.needsModifier());
    const QString refusal = current.refusalText(m_refused, m_refusalMessage);
    m_refusal->setText(refusal);
    m_refusal->setVisible(!refusal.isEmpty());
    m_save->setEnabled(!current.needsModifier());
    fitHeight();
}

// As tall as its texts, and fixed so: a window manager offers no maximising for it.
void HotkeySetupModal::fitHeight()
{
    // Lifts the limits the previous call fixed. Without this, adjustSize() would be held to the
    // old height and the sheet could not grow for a new note or shrink after one goes.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    adjustSize();
    setFixedHeight(height());
}

// The texts wrap anew at a new desktop font.
void HotkeySetupModal::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

// Where no key can be chosen, "OK" passes the stored one on unasked.
void HotkeySetupModal::save()
{
    const GlobalHotkey chosen = choice().hotkey();
    const QString question = EditingChords::question(chosen);
    // isVisibleTo() asks whether m_chooser itself was hidden, even if the sheet is not on screen.
    // With no chooser the user picked nothing, so there is nothing to ask about.
    if (question.isEmpty() || !m_chooser->isVisibleTo(this)) {
        complete(chosen);
        return;
    }
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.message = question;
    request.buttons = { { QStringLiteral("Use Anyway"), DialogRequest::ButtonRole::destructive },
                        { QStringLiteral("Cancel"), DialogRequest::ButtonRole::cancel } };
    // The answer may come after the sheet is gone, which the QPointer detects. `chosen` is a copy,
    // so the answer applies to the chord the question named. Index 0 is "Use Anyway"; any other
    // answer leaves the sheet open.
    m_presenter->present(request, [self = QPointer(this), chosen](const DialogAnswer& answer) {
        if (self && answer.buttonIndex == 0)
            self->complete(chosen);
    });
}

// The completion runs while the sheet is still open, and accept() closes it afterwards. With no
// completion set, the sheet just closes.
void HotkeySetupModal::complete(const GlobalHotkey& hotkey)
{
    if (m_onComplete)
        m_onComplete(hotkey);
    accept();
}

// Escape and the close button (QDialog's close turns into a reject).
void HotkeySetupModal::reject()
{
    (m_useDefault->isVisibleTo(this) ? m_useDefault : m_save)->click();
}
