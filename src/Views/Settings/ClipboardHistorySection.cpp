/*
 * Builds the clipboard history settings and ties the controls to the form model. What the user
 * types, ticks or clicks goes to the model at once. Signals from the model come back through
 * refresh, or through showMaxItemsText for the limit field alone, and rewrite the controls from
 * the model's values.
 */
#include "ClipboardHistorySection.h"

#include "SettingsStyle.h"

#include "Workflow/SettingsFormModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

ClipboardHistorySection::ClipboardHistorySection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_maxItems(new QLineEdit)
    , m_richText(new QCheckBox(QStringLiteral("Preserve rich text formatting (Beta)")))
    , m_clear(new QPushButton(QStringLiteral("Clear Clipboard History\u2026")))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Clipboard History")));
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Maximum number of clipboard items to keep. Oldest items are removed when the limit is reached.")));

    m_maxItems->setFixedWidth(100);
    // This is a hint for input methods such as on-screen keyboards, not a check. Letters can still
    // be typed, and the text is handed to the model as it stands.
    m_maxItems->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addLayout(SettingsStyle::formRow(QStringLiteral("Max items:"), m_maxItems));

    layout->addWidget(m_richText);
    layout->addWidget(SettingsStyle::caption(QStringLiteral(
        "Beta: keep styling like bold text, links, and lists when Quorvel saves and pastes text. "
        "Some apps may handle formatting differently.")));
    layout->addWidget(SettingsStyle::divider());
    m_clear->setObjectName(QStringLiteral("clearClipboardHistory"));
    layout->addWidget(m_clear, 0, Qt::AlignLeft);
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Removes all unstarred saved clipboard entries. Starred entries stay in history.")));

    connect(m_maxItems, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setMaxItemsText(text); });
    // Unlike clicked, toggled is also emitted when code calls setChecked, which is why refresh
    // blocks the box's signals first.
    connect(m_richText, &QCheckBox::toggled, this, [this](bool on) { m_model.setRichTextSupportEnabled(on); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.requestClearHistory(); });
    connect(&m_model, &SettingsFormModel::maxItemsTextChanged, this, &ClipboardHistorySection::showMaxItemsText);
    connect(&m_model, &SettingsFormModel::loaded, this, &ClipboardHistorySection::refresh);
    connect(&m_model, &SettingsFormModel::richTextSupportEnabledChanged, this, &ClipboardHistorySection::refresh);
    // Whether clearing is possible is read from the model in refresh, so a change in the count has
    // to lead there for the button to follow.
    connect(&m_model, &SettingsFormModel::historyCountChanged, this, &ClipboardHistorySection::refresh);
    refresh();
}

// A write-back of the filtered text must not run the edit handler again.
void ClipboardHistorySection::showMaxItemsText()
{
    // Equal text is left alone because setText moves the cursor to the end and clears the
    // selection and undo history, which would disturb someone typing in the middle of the number.
    if (m_maxItems->text() == m_model.maxItemsText())
        return;
    const QSignalBlocker blocker(m_maxItems);
    m_maxItems->setText(m_model.maxItemsText());
}

void ClipboardHistorySection::refresh()
{
    showMaxItemsText();
    const QSignalBlocker blocker(m_richText);
    m_richText->setChecked(m_model.richTextSupportEnabled());
    m_clear->setEnabled(m_model.canClearHistory());
}
