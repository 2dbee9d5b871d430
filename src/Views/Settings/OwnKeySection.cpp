/*
 * Edits what is needed to use a remote vendor with the user's own key: vendor, key, base URL and
 * model. Input goes to the provider model, and its changed signal runs refresh, which sets the
 * fields and their visibility for the current vendor. One key field serves all vendors, since the
 * model is asked for the key text of the vendor being shown. As refresh may run while the user
 * types, text fields are rewritten only when their text differs.
 */
#include "OwnKeySection.h"

#include "SettingsStyle.h"

#include "Model/AppSettingsStore.h"
#include "Views/Components/SegmentedControl.h"
#include "Views/Components/SymbolIcons.h"
#include "Workflow/SettingsFormModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

using Vendor = AppSettings::CustomProvider;

namespace {

QStringList vendorLabels()
{
    QStringList labels;
    for (const Vendor vendor : AppSettings::allCustomProviders())
        labels << AppSettings::displayName(vendor);
    return labels;
}

QString defaultEndpoint() { return QString::fromLatin1(AppSettingsStore::defaultOpenAICompatibleBaseURL); }

} // namespace

// m_baseURLRow is missing from the initialiser list because makeBaseURLRow creates it. That call
// must come before the refresh at the end, which uses the row.
OwnKeySection::OwnKeySection(SettingsFormModel& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_model(form.provider())
    , m_missingKey(new QLabel)
    , m_vendor(new SegmentedControl(vendorLabels(), QStringLiteral("Provider")))
    , m_baseURL(new QLineEdit)
    , m_restoreDefault(new QPushButton(QStringLiteral("Restore Default")))
    , m_baseURLWarning(SettingsStyle::warning({}))
    , m_key(new QLineEdit)
    , m_keyFailure(SettingsStyle::warning({}))
    , m_showKey(new QCheckBox(QStringLiteral("Show key")))
    , m_showAll(new QCheckBox(QStringLiteral("Show all models")))
    , m_modelId(new QLineEdit)
    , m_modelMenu(new QComboBox)
    , m_status(SettingsStyle::caption({}))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(SettingsStyle::title(QStringLiteral("Bring your own key")));
    m_missingKey->setPixmap(SymbolIcons::tintedPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                      QColor(0xF0, 0x8A, 0x24), devicePixelRatioF()));
    m_missingKey->setToolTip(QStringLiteral("No API key"));
    header->addWidget(m_missingKey);
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(SettingsStyle::caption(QStringLiteral("Stored securely in your keyring.")));
    layout->addWidget(m_vendor);
    layout->addWidget(makeBaseURLRow());

    // A password field: input methods neither learn nor suggest what is typed here.
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_key->setAccessibleName(QStringLiteral("API key"));
    m_key->setMaximumWidth(560);
    layout->addWidget(m_key);
    layout->addWidget(m_keyFailure);
    layout->addWidget(m_showKey);
    layout->addWidget(m_showAll);

    m_modelId->setPlaceholderText(QStringLiteral("Model ID"));
    m_modelId->setAccessibleName(QStringLiteral("Model ID"));
    m_modelId->setMaximumWidth(560);
    m_modelMenu->setMaximumWidth(560);
    m_modelMenu->setMinimumWidth(240);
    layout->addWidget(m_modelId);
    layout->addWidget(m_modelMenu, 0, Qt::AlignLeft);
    layout->addWidget(m_status);

    // The segment index is cast straight to the enum, and refresh casts it back. The enum's values
    // must therefore count up from 0 in the order of allCustomProviders(), which gave the labels.
    connect(m_vendor, &SegmentedControl::activated, this, [this](int index) { m_model.setVendor(Vendor(index)); });
    // The vendor is read at the moment of typing, so the text is filed under the one then
    // selected.
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setKeyInput(m_model.vendor(), text); });
    // The model is not told about this switch. The checkbox alone holds the state, and unticking
    // it from the loaded handler below hides the key again through this same connection.
    connect(m_showKey, &QCheckBox::toggled, this,
            [this](bool on) { m_key->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    connect(m_showAll, &QCheckBox::toggled, this, [this](bool on) { m_model.setShowAllModels(on); });
    // The vendor is fixed here because refresh shows this field for openAI only.
    connect(m_modelId, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setModelId(Vendor::openAI, text); });
    connect(m_modelMenu, &QComboBox::activated, this, &OwnKeySection::chooseFromMenu);
    connect(&m_model, &AIProviderFormModel::changed, this, &OwnKeySection::refresh);
    // The key is shown in clear only on request, and never at the start of a showing.
    connect(&m_form, &SettingsFormModel::loaded, m_showKey, [this] { m_showKey->setChecked(false); });
    refresh();
}

// Field, button, caption and warning share one parent widget, so refresh can show or hide them
// together.
QWidget* OwnKeySection::makeBaseURLRow()
{
    m_baseURLRow = new QWidget;
    auto* column = new QVBoxLayout(m_baseURLRow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_baseURL->setPlaceholderText(defaultEndpoint());
    m_baseURL->setAccessibleName(QStringLiteral("Base URL"));
    m_restoreDefault->setIcon(SymbolIcons::buttonIcon(QStringLiteral("arrow.counterclockwise")));
    m_restoreDefault->setToolTip(QStringLiteral("Restore OpenAI endpoint"));
    row->addWidget(m_baseURL, 1);
    row->addWidget(m_restoreDefault);
    column->addLayout(row);
    column->addWidget(SettingsStyle::caption(QStringLiteral("Base URL for any OpenAI /v1-compatible API.")));
    column->addWidget(m_baseURLWarning);
    connect(m_baseURL, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setBaseURLInput(text); });
    // Return emits returnPressed and then editingFinished, so submitBaseURL runs before
    // finishBaseURLEditing. When the focus just leaves the field, only the second can run.
    connect(m_baseURL, &QLineEdit::returnPressed, this, [this] { m_form.submitBaseURL(); });
    connect(m_baseURL, &QLineEdit::editingFinished, this, [this] { m_model.finishBaseURLEditing(); });
    connect(m_restoreDefault, &QPushButton::clicked, this, [this] { m_model.restoreDefaultBaseURL(); });
    return m_baseURLRow;
}

// The cursor is kept by not touching a field whose text already matches. A text that differs
// replaces the content and puts the cursor at the end.
void OwnKeySection::setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    if (field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
}

// The vendor and its key decide most of what is shown. For openAI without a key, for example, the
// missing-key sign, the URL row and the model ID field are visible, but the ID field is disabled
// until a key exists.
void OwnKeySection::refresh()
{
    const Vendor vendor = m_model.vendor();
    const bool keyed = m_model.hasKey(vendor);
    const bool loading = m_model.isLoading(vendor);
    const bool ownServer = vendor == Vendor::openAI;
    m_missingKey->setVisible(!keyed);
    m_vendor->setCurrentIndex(int(vendor));
    m_baseURLRow->setVisible(ownServer);
    setTextKeepingCursor(m_baseURL, m_model.baseURLInput());
    m_restoreDefault->setEnabled(m_model.canRestoreDefaultBaseURL());
    m_baseURLWarning->setText(m_model.baseURLWarning());
    // An empty warning is hidden as well as blank, so that it takes up no room in the layout.
    m_baseURLWarning->setVisible(!m_model.baseURLWarning().isEmpty());
    setTextKeepingCursor(m_key, m_model.keyInput(vendor));
    m_key->setPlaceholderText(AIProviderFormModel::keyPlaceholder(vendor));
    m_keyFailure->setText(m_model.keyFailure(vendor));
    m_keyFailure->setVisible(!m_model.keyFailure(vendor).isEmpty());
    {
        // The inner block limits the blocker to this one call; without it, toggled would send the
        // value back to the model.
        const QSignalBlocker blocker(m_showAll);
        m_showAll->setChecked(m_model.showAllModels());
    }
    m_showAll->setVisible(AIProviderFormModel::offersShowAllModels(vendor));
    m_showAll->setEnabled(keyed && !loading);
    m_modelId->setVisible(ownServer);
    m_modelId->setEnabled(keyed);
    // Reads the openAI id whichever vendor is selected, to match the edit handler, so the hidden
    // field stays current too.
    setTextKeepingCursor(m_modelId, m_model.modelId(Vendor::openAI));
    refreshModelMenu();
    m_status->setText(m_model.statusLine(vendor));
    m_status->setVisible(!m_model.statusLine(vendor).isEmpty());
}

// Claude and Gemini pick from the menu; the OpenAI-compatible vendor types an id and may take
// one of the fetched ids instead.
void OwnKeySection::refreshModelMenu()
{
    const Vendor vendor = m_model.vendor();
    const QStringList models = m_model.models(vendor);
    const std::optional<QString> placeholder = m_model.modelMenuPlaceholder(vendor);
    // The blocker covers the whole rebuild, because clearing, adding and selecting items can each
    // change the current index.
    const QSignalBlocker blocker(m_modelMenu);
    m_modelMenu->clear();
    // The placeholder carries an empty id, by which chooseFromMenu knows that it is not a model.
    if (placeholder)
        m_modelMenu->addItem(*placeholder, QString());
    for (const QString& id : models)
        m_modelMenu->addItem(id, id);
    // An id that is not in the menu falls back to the first item. With a placeholder and two
    // models, the second model's id gives index 2, while an unknown id gives -1 and so shows the
    // placeholder. The stored id is not changed by this.
    const int selected = m_modelMenu->findData(m_model.modelId(vendor));
    m_modelMenu->setCurrentIndex(selected >= 0 ? selected : 0);
    const bool ownServer = vendor == Vendor::openAI;
    m_modelMenu->setAccessibleName(ownServer ? QStringLiteral("Fetched models") : QStringLiteral("Model"));
    // For openAI the menu appears once there are ids to offer; for the other vendors it is visible
    // even with no models.
    m_modelMenu->setVisible(!ownServer || !models.isEmpty());
    m_modelMenu->setEnabled(m_model.hasKey(vendor) && !m_model.isLoading(vendor));
}

// For openAI this sets the same id that the text field edits, so the latest of the two inputs
// counts.
void OwnKeySection::chooseFromMenu(int index)
{
    const QString id = m_modelMenu->itemData(index).toString();
    if (!id.isEmpty())
        m_model.setModelId(m_model.vendor(), id);
}
