#pragma once

#include "AIProviderPopoverPresentation.h"
#include "Model/AppSettings.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <array>
#include <optional>

class ContentViewSettings;

// The provider popover's side of a main view: the choices it writes into the settings, one model
// list per vendor fetched on demand, the "Show all models" switch and whether each vendor's key is
// in the keyring. Every list load remembers the switch it asked with; an answer that no longer
// fits the switch is dropped and the fitting load starts instead. Main thread only.
class AIProviderPopoverModel : public QObject {
    Q_OBJECT
public:
    using Vendor = AppSettings::CustomProvider;

    explicit AIProviderPopoverModel(const ContentViewSettings& settings, QObject* parent = nullptr);

    AIProviderPopoverPresentation::Inputs inputs() const;

    bool isCustomKeyProviderSelected() const;
    Vendor currentVendor() const;
    QStringList customProviderModels(Vendor vendor) const { return state(vendor).models; }
    bool isLoadingCustomProviderModels(Vendor vendor) const { return state(vendor).loading; }
    // None until the keyring answers the read made when the popover opened or the vendor changed.
    std::optional<bool> hasAPIKey(Vendor vendor) const { return state(vendor).hasKey; }
    bool showAllCustomProviderModels() const { return m_showAll; }
    QString selectedCustomModelId() const;
    QString selectedLocalTextModelId() const;
    QString selectedLocalImageModelId() const;
    QString customProviderModelPlaceholder() const;

    // Before the popover shows: "Show all models" starts off; with the own-key provider the key is
    // read again and the filtered list loaded when it is due.
    void prepareForOpening();
    void selectAIProvider(AppSettings::AIProvider provider);
    void selectCustomProvider(Vendor vendor);
    void selectCustomModel(const QString& modelId);
    // Ids that are no offered option are ignored.
    void selectLocalTextModel(const QString& modelId);
    void selectLocalImageModel(const QString& modelId);
    void setShowAllCustomProviderModels(bool on);
    void refreshCustomProviderModels();
    // Loads the vendor's list when it has a key, and the list is empty or `force`, and no load of
    // it runs.
    void loadCustomProviderModels(Vendor vendor, bool force);

Q_SIGNALS:
    void changed();

private:
    struct VendorState {
        QStringList models;
        bool loading = false;
        std::optional<bool> hasKey;
        quint64 keyReads = 0;
    };
    VendorState& state(Vendor vendor) { return m_vendors[std::size_t(vendor)]; }
    const VendorState& state(Vendor vendor) const { return m_vendors[std::size_t(vendor)]; }

    QCoro::Task<> load(Vendor vendor, bool force);
    QCoro::Task<bool> readKey(Vendor vendor);
    QCoro::Task<> fetch(Vendor vendor, bool showAll);
    // The switch a list of this vendor must have been fetched with to be shown.
    bool wantedShowAll(Vendor vendor) const;
    void forgetKey(Vendor vendor);
    void storeCustomProviderModelId(const QString& modelId, Vendor vendor);
    QString storedModelId(Vendor vendor) const;

    const ContentViewSettings& m_settings;
    std::array<VendorState, 3> m_vendors;
    bool m_showAll = false;
};
