/*
 * Turns an Inputs snapshot into menu rows, labels, enabled states and status text, keeping no
 * state of its own. The key has three states here, unknown, missing and present, and the functions
 * differ in how they treat unknown.
 */
#include "AIProviderPopoverPresentation.h"

namespace AIProviderPopoverPresentation {

namespace {

QList<MenuItem> optionItems(const std::vector<AppSettings::LocalModelOption>& options)
{
    QList<MenuItem> items;
    // The tag is the raw value, which is what gets compared with a stored model id; the display
    // name is for show.
    for (const AppSettings::LocalModelOption option : options)
        items.append({ AppSettings::displayName(option), AppSettings::rawValue(option) });
    return items;
}

} // namespace

QList<MenuItem> modelMenuItems(const Inputs& inputs)
{
    QList<MenuItem> items;
    const QString& chosen = inputs.selectedCustomModelId;
    // With "a" chosen and a list of b, c the rows are a, b, c, so the choice stays visible while
    // the list is empty or lacks it. With nothing chosen the first row is the placeholder with an
    // empty tag.
    if (chosen.isEmpty())
        items.append({ inputs.customProviderModelPlaceholder, QString() });
    else if (!inputs.customProviderModels.contains(chosen))
        items.append({ chosen, chosen });
    for (const QString& id : inputs.customProviderModels)
        items.append({ id, id });
    return items;
}

QList<MenuItem> localTextModelItems() { return optionItems(AppSettings::allLocalModelOptions()); }

QList<MenuItem> localImageModelItems() { return optionItems(AppSettings::selectableLocalModelOptions()); }

QStringList providerLabels() { return { QStringLiteral("Local"), QStringLiteral("BYOK") }; }

QStringList vendorLabels()
{
    QStringList labels;
    for (const Vendor vendor : AppSettings::allCustomProviders())
        labels.append(AppSettings::displayName(vendor));
    return labels;
}

bool offersShowAllModels(Vendor vendor) { return vendor != Vendor::claude; }

bool modelControlsEnabled(const Inputs& inputs)
{
    // An unknown key counts as missing here, so the controls stay disabled until the keyring
    // answers.
    return inputs.customProviderHasAPIKey.value_or(false) && !inputs.customProviderModelsLoading;
}

QString modelPlaceholder(std::optional<bool> hasKey, bool loading)
{
    // An empty optional does not equal false, so an unknown key passes on to the texts below.
    if (hasKey == false)
        return QStringLiteral("Add key in Settings");
    return loading ? QStringLiteral("Loading models...") : QStringLiteral("Select a model");
}

Status status(const Inputs& inputs)
{
    // Loading is tested first and hides the other states. The unknown case must precede the
    // dereference below, which needs a value.
    if (inputs.customProviderModelsLoading)
        return Status::loading;
    if (!inputs.customProviderHasAPIKey)
        return Status::none;
    if (!*inputs.customProviderHasAPIKey)
        return Status::addKey;
    return inputs.customProviderModels.isEmpty() ? Status::noModels : Status::none;
}

QString statusText(Status status)
{
    switch (status) {
    case Status::loading:
        return QStringLiteral("Loading models...");
    case Status::noModels:
        return QStringLiteral("No models loaded for this key.");
    // The add-key line gives no text here because it is assembled around a link, starting with
    // addKeyLead().
    case Status::addKey:
    case Status::none:
        break;
    }
    return {};
}

QString addKeyLead(Vendor vendor) { return QStringLiteral("Add an API key for %1 in ").arg(AppSettings::displayName(vendor)); }

} // namespace AIProviderPopoverPresentation
