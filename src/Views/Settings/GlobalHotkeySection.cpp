/*
 * Lets the user put together a shortcut from modifier boxes and a key menu, with a line for the
 * current shortcut and a warning. Each choice goes straight to the form model, whose hotkeyChanged
 * signal runs refresh to redraw the controls from the model. Where no global hotkeys are offered,
 * instructions are shown and the chooser stays hidden.
 */
#include "GlobalHotkeySection.h"

#include "SettingsStyle.h"

#include "Platform/HotkeyRegistrar.h"
#include "Platform/Platform.h"
#include "Workflow/SettingsFormModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

GlobalHotkeySection::GlobalHotkeySection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_chooser(new QWidget)
    , m_key(new QComboBox)
    , m_current(SettingsStyle::caption({}))
    , m_warning(SettingsStyle::warning(QStringLiteral("Select at least one modifier key.")))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Global Hotkey")));
    layout->addWidget(SettingsStyle::caption(QStringLiteral("Choose the shortcut used to open Quorvel and grab selected text.")));

    // Where the session lets no program take a key, the desktop's own shortcut runs Quorvel.
    if (!Platform::hotkeyRegistrar().offersGlobalHotkeys()) {
        QLabel* instructions = SettingsStyle::caption(QString::fromLatin1(GlobalHotkey::desktopShortcutText));
        instructions->setObjectName(QStringLiteral("desktopShortcut"));
        instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(instructions);
        // The hidden chooser is still filled below, so refresh and the accessors have real widgets
        // to work with in both cases.
        m_chooser->hide();
    }
    auto* chooser = new QVBoxLayout(m_chooser);
    chooser->setContentsMargins(0, 0, 0, 0);
    chooser->setSpacing(12);
    // Command, Option, Control and Shift under their names on Linux keyboards.
    auto* modifiers = new QHBoxLayout;
    modifiers->setSpacing(12);
    // The order here fixes the indexes that modifierBox takes: 0 is Ctrl and 3 is Shift.
    const std::pair<const char*, quint32> names[] {
        { "Ctrl", GlobalHotkey::commandMask },
        { "Alt", GlobalHotkey::optionMask },
        { "Super", GlobalHotkey::controlMask },
        { "Shift", GlobalHotkey::shiftMask },
    };
    for (const auto& [name, mask] : names) {
        auto* box = new QCheckBox(QString::fromLatin1(name));
        m_boxes.push_back({ box, mask });
        modifiers->addWidget(box);
        // The mask is copied into the handler because the array it comes from ends with the
        // constructor.
        connect(box, &QCheckBox::toggled, this, [this, mask = mask](bool on) { m_model.setHotkeyUses(mask, on); });
    }
    modifiers->addStretch();
    chooser->addLayout(modifiers);

    m_key->setAccessibleName(QStringLiteral("Key"));
    m_key->setFixedWidth(120);
    // The key code is stored as item data. The handler and refresh both go by that code, so the
    // position in the menu has no meaning of its own.
    for (const GlobalHotkey::Key& key : GlobalHotkey::supportedKeys())
        m_key->addItem(QString::fromLatin1(key.name), key.keyCode);
    chooser->addLayout(SettingsStyle::formRow(QStringLiteral("Key:"), m_key));
    chooser->addWidget(m_current);
    chooser->addWidget(m_warning);

    layout->addWidget(m_chooser);

    connect(m_key, &QComboBox::activated, this,
            [this](int index) { m_model.setHotkeyKeyCode(m_key->itemData(index).toUInt()); });
    connect(&m_model, &SettingsFormModel::hotkeyChanged, this, &GlobalHotkeySection::refresh);
    refresh();
}

void GlobalHotkeySection::refresh()
{
    for (const ModifierBox& entry : m_boxes) {
        // Without the blocker, setChecked would emit toggled and call setHotkeyUses in the middle
        // of the refresh.
        const QSignalBlocker blocker(entry.box);
        entry.box->setChecked(m_model.hotkeyUses(entry.mask));
    }
    const QSignalBlocker blocker(m_key);
    // For a code that is not in the menu findData gives -1, which leaves the menu with nothing
    // selected.
    m_key->setCurrentIndex(m_key->findData(m_model.hotkeyKeyCode()));
    m_current->setText(m_model.currentShortcutText());
    m_warning->setVisible(m_model.showsHotkeyWarning());
}
