#pragma once

#include "Model/AppSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the provider popover shows, as pure functions of its inputs.
namespace AIProviderPopoverPresentation {

using Vendor = AppSettings::CustomProvider;

// The popover's inputs: the current choices, the current vendor's list and key.
struct Inputs {
    AppSettings::AIProvider selectedProvider = AppSettings::AIProvider::local;
    Vendor selectedCustomProvider = Vendor::openAI;
    QString selectedCustomModelId;
    QString selectedLocalTextModelId;
    QString selectedLocalImageModelId;
    QStringList customProviderModels;
    bool customProviderModelsLoading = false;
    // None while the keyring has not answered.
    std::optional<bool> customProviderHasAPIKey;
    QString customProviderModelPlaceholder;
    bool showAllCustomProviderModels = false;

    bool isCustomKeyProvider() const { return selectedProvider == AppSettings::AIProvider::customKey; }
    bool isLocalProvider() const { return !isCustomKeyProvider(); }
    friend bool operator==(const Inputs&, const Inputs&) = default;
};

// One row of a menu: the text it shows and the value it stands for.
struct MenuItem {
    QString text;
    QString tag;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The "Model" menu: the placeholder while no model is chosen, else a chosen id the list lacks,
// then the list in its order.
QList<MenuItem> modelMenuItems(const Inputs& inputs);
// The on-device options of the "Text model" and "Image model" menus.
QList<MenuItem> localTextModelItems();
QList<MenuItem> localImageModelItems();
QStringList providerLabels();
QStringList vendorLabels();

// Claude's list has no name filter to lift.
bool offersShowAllModels(Vendor vendor);
// The toggle, the menu and the refresh button: usable with a known key and no list loading.
bool modelControlsEnabled(const Inputs& inputs);
// The menu's placeholder: none known yet and no key read the same, so nothing flashes an add-key text.
QString modelPlaceholder(std::optional<bool> hasKey, bool loading);

enum class Status { none, loading, noModels, addKey };
// The line under the model row; none while the keyring has not answered.
Status status(const Inputs& inputs);
QString statusText(Status status);
// The add-key line: this text, the "Settings" link, then `addKeyTail`.
QString addKeyLead(Vendor vendor);
inline constexpr const char* addKeyTail = " to load models.";
inline constexpr const char* settingsLinkText = "Settings";
inline constexpr const char* byokNote = "Requests go directly to the selected provider using your API key. Quorvel never "
                                        "receives any part of those requests.";

} // namespace AIProviderPopoverPresentation
