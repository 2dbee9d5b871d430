/*
 * Shows a provider picker and, beneath it, the controls that belong to the chosen provider. A
 * click writes the provider to the form's provider model, whose changed signal runs refresh. That
 * reads the provider back and sets both the picker and the visibility of the parts below.
 */
#include "AIProviderSection.h"

#include "LocalModelsSection.h"
#include "OwnKeySection.h"
#include "SettingsStyle.h"
#include "Views/Components/SegmentedControl.h"
#include "Workflow/SettingsFormModel.h"

#include <QLabel>
#include <QVBoxLayout>

using Provider = AppSettings::AIProvider;

namespace {

QStringList providerLabels()
{
    QStringList labels;
    for (const Provider provider : AppSettings::allAIProviders())
        labels << AppSettings::displayName(provider);
    return labels;
}

} // namespace

AIProviderSection::AIProviderSection(SettingsFormModel& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_provider(new SegmentedControl(providerLabels(), QStringLiteral("Provider")))
    , m_local(new LocalModelsSection(form.provider()))
    , m_ownKeyCaption(SettingsStyle::caption(QStringLiteral(
          "Your API key is used to send requests directly to your chosen provider. Quorvel never receives your prompts.")))
    , m_ownKey(new OwnKeySection(form))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    layout->addWidget(SettingsStyle::title(QStringLiteral("AI Provider")));
    layout->addWidget(m_provider);
    layout->addWidget(m_local);
    layout->addWidget(m_ownKeyCaption);
    layout->addWidget(m_ownKey);
    // The index is looked up in the same list that providerLabels() walked, so segment and
    // provider match by position.
    connect(m_provider, &SegmentedControl::activated, this,
            [this](int index) { m_form.provider().setProvider(AppSettings::allAIProviders().at(size_t(index))); });
    connect(&m_form.provider(), &AIProviderFormModel::changed, this, &AIProviderSection::refresh);
    // Sets the starting state, as no changed signal has reached this section yet.
    refresh();
}

void AIProviderSection::refresh()
{
    const Provider provider = m_form.provider().provider();
    // Segment 0 stands for local here, so allAIProviders() must keep local first for this line and
    // the click handler to agree.
    m_provider->setCurrentIndex(provider == Provider::local ? 0 : 1);
    m_local->setVisible(provider == Provider::local);
    m_ownKeyCaption->setVisible(provider == Provider::customKey);
    m_ownKey->setVisible(provider == Provider::customKey);
}
