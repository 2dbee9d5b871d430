/*
 * Keeps the provider popover's state and loads the vendors' model lists asynchronously. Choices go
 * out through the settings store or AppSettings, while most current values are read back from the
 * ContentViewSettings given at construction. A list passes through three coroutines: load() waits
 * for readKey(), decides whether a fetch is due and starts fetch(), which stores the answer or
 * discards it when the switch no longer matches. They share one state per vendor, so a late answer
 * lands with the vendor it was asked for, even if another is selected by then.
 */
#include "AIProviderPopoverModel.h"

#include "ContentViewSettings.h"
#include "AI/ProviderServices.h"
#include "Model/AppSettingsStore.h"

#include <QPointer>
#include <algorithm>
#include <utility>

using namespace AIProviderPopoverPresentation;
using Vendor = AppSettings::CustomProvider;

namespace {

bool isOffered(const QList<MenuItem>& options, const QString& modelId)
{
    return std::any_of(options.begin(), options.end(), [&modelId](const MenuItem& item) { return item.tag == modelId; });
}

} // namespace

AIProviderPopoverModel::AIProviderPopoverModel(const ContentViewSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Passes settings changes on as the model's own signal, so a listener needs one connection for
    // both the settings and the lists.
    connect(&m_settings, &ContentViewSettings::changed, this, &AIProviderPopoverModel::changed);
}

Inputs AIProviderPopoverModel::inputs() const
{
    const Vendor vendor = currentVendor();
    Inputs inputs;
    inputs.selectedProvider = isCustomKeyProviderSelected() ? AppSettings::AIProvider::customKey : AppSettings::AIProvider::local;
    inputs.selectedCustomProvider = vendor;
    inputs.selectedCustomModelId = selectedCustomModelId();
    inputs.selectedLocalTextModelId = selectedLocalTextModelId();
    inputs.selectedLocalImageModelId = selectedLocalImageModelId();
    inputs.customProviderModels = state(vendor).models;
    inputs.customProviderModelsLoading = state(vendor).loading;
    inputs.customProviderHasAPIKey = state(vendor).hasKey;
    inputs.customProviderModelPlaceholder = customProviderModelPlaceholder();
    inputs.showAllCustomProviderModels = m_showAll;
    return inputs;
}

bool AIProviderPopoverModel::isCustomKeyProviderSelected() const
{
    return m_settings.aiProviderRaw() == AppSettings::rawValue(AppSettings::AIProvider::customKey);
}

// "claude" and "gemini" name their vendor; any other text is the OpenAI-compatible one.
Vendor AIProviderPopoverModel::currentVendor() const
{
    return AppSettings::customProvider(m_settings.customProviderRaw()).value_or(Vendor::openAI);
}

QString AIProviderPopoverModel::selectedCustomModelId() const { return storedModelId(currentVendor()); }

// Reads a separate setting for each vendor, so switching vendors leaves the other vendors' chosen
// models alone.
QString AIProviderPopoverModel::storedModelId(Vendor vendor) const
{
    switch (vendor) {
    case Vendor::claude:
        return m_settings.claudeModelId();
    case Vendor::gemini:
        return m_settings.geminiModelId();
    case Vendor::openAI:
        break;
    }
    return m_settings.openAIModelId();
}

QString AIProviderPopoverModel::selectedLocalTextModelId() const
{
    const QString stored = m_settings.localTextModelIdRaw();
    // A stored id that is not among the offered options, such as an empty one, falls back to the
    // id AppSettings reports, so the menu is not left pointing at a missing row.
    return isOffered(localTextModelItems(), stored) ? stored : AppSettings::currentLocalTextModelId();
}

QString AIProviderPopoverModel::selectedLocalImageModelId() const
{
    const QString stored = m_settings.localImageModelIdRaw();
    return isOffered(localImageModelItems(), stored) ? stored : AppSettings::currentLocalImageModelId();
}

QString AIProviderPopoverModel::customProviderModelPlaceholder() const
{
    const VendorState& current = state(currentVendor());
    return modelPlaceholder(current.hasKey, current.loading);
}

void AIProviderPopoverModel::prepareForOpening()
{
    const bool wasShowingAll = std::exchange(m_showAll, false);
    if (!isCustomKeyProviderSelected()) {
        Q_EMIT changed();
        return;
    }
    const Vendor vendor = currentVendor();
    // A list fetched with the switch on does not fit the switch now being off. Emptying it also
    // lets the unforced load below fetch again; a filtered list is kept and that load skips it.
    if (wasShowingAll)
        state(vendor).models.clear();
    // The key may have been added or removed since the last read. Going back to "unknown" before
    // the signal keeps an outdated add-key text from showing while the keyring is asked.
    forgetKey(vendor);
    Q_EMIT changed();
    loadCustomProviderModels(vendor, false);
}

void AIProviderPopoverModel::selectAIProvider(AppSettings::AIProvider provider)
{
    AppSettingsStore::shared().setAiProviderRaw(AppSettings::rawValue(provider));
    if (provider != AppSettings::AIProvider::customKey)
        return;
    forgetKey(currentVendor());
    Q_EMIT changed();
    loadCustomProviderModels(currentVendor(), false);
}

void AIProviderPopoverModel::selectCustomProvider(Vendor vendor)
{
    AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(vendor));
    m_showAll = false;
    // The load below is unforced and would stop at a list that is already filled, so choosing a
    // vendor empties its list first.
    state(vendor).models.clear();
    forgetKey(vendor);
    Q_EMIT changed();
    loadCustomProviderModels(vendor, false);
}

void AIProviderPopoverModel::selectCustomModel(const QString& modelId) { storeCustomProviderModelId(modelId, currentVendor()); }

void AIProviderPopoverModel::selectLocalTextModel(const QString& modelId)
{
    if (isOffered(localTextModelItems(), modelId))
        AppSettings::setLocalTextModelId(modelId);
}

void AIProviderPopoverModel::selectLocalImageModel(const QString& modelId)
{
    if (isOffered(localImageModelItems(), modelId))
        AppSettings::setLocalImageModelId(modelId);
}

void AIProviderPopoverModel::setShowAllCustomProviderModels(bool on)
{
    m_showAll = on;
    // Cleared at once so rows fetched under the other switch position are not shown while the new
    // list is on its way.
    state(currentVendor()).models.clear();
    Q_EMIT changed();
    loadCustomProviderModels(currentVendor(), true);
}

// Unlike the switch, a refresh leaves the old list in place until the answer replaces it.
void AIProviderPopoverModel::refreshCustomProviderModels() { loadCustomProviderModels(currentVendor(), true); }

// The returned task is dropped on purpose: a QCoro task starts running when called and goes on to
// its end without its handle.
void AIProviderPopoverModel::loadCustomProviderModels(Vendor vendor, bool force) { load(vendor, force); }

QCoro::Task<> AIProviderPopoverModel::load(Vendor vendor, bool force)
{
    // Guards the wait below: the model can be destroyed before the keyring answers, and `this`
    // would then dangle.
    QPointer self(this);
    const bool keyed = co_await readKey(vendor);
    if (!self || !keyed)
        co_return;
    VendorState& vendorState = state(vendor);
    // Checked after the wait, not before it. If two loads wait for the key together, the first to
    // resume sets `loading` and the second stops here, so one fetch runs per vendor. Force
    // overrides a filled list but not a running fetch.
    if ((!force && !vendorState.models.isEmpty()) || vendorState.loading)
        co_return;
    vendorState.loading = true;
    Q_EMIT changed();
    // Passes the switch by value, so fetch() can later compare what it asked for with what is
    // wanted by then.
    fetch(vendor, m_showAll);
}

// Only the newest read of a vendor's key is shown; the caller gets its own read's answer.
QCoro::Task<bool> AIProviderPopoverModel::readKey(Vendor vendor)
{
    QPointer self(this);
    // Numbers the reads of this vendor's key. If read 1 answers after read 2 has started, 1 no
    // longer equals the counter of 2 and its answer is not stored, though its caller still
    // receives it.
    const quint64 read = ++state(vendor).keyReads;
    const bool keyed = co_await ProviderServices::shared().isConfigured(vendor);
    // An unknown key differs from both true and false, so the first answer after forgetKey() is
    // stored and signalled, even when it is false.
    if (self && read == state(vendor).keyReads && state(vendor).hasKey != keyed) {
        state(vendor).hasKey = keyed;
        Q_EMIT changed();
    }
    co_return keyed;
}

void AIProviderPopoverModel::forgetKey(Vendor vendor) { state(vendor).hasKey.reset(); }

// For a vendor that is not selected the wanted value is false, since the switch belongs to the
// current one.
bool AIProviderPopoverModel::wantedShowAll(Vendor vendor) const { return vendor == currentVendor() && m_showAll; }

QCoro::Task<> AIProviderPopoverModel::fetch(Vendor vendor, bool showAll)
{
    QPointer self(this);
    std::optional<QStringList> models;
    try {
        models = co_await ProviderServices::shared().fetchAvailableModels(vendor, showAll);
    } catch (...) {
        // Any failure leaves the list empty: "No models loaded for this key."
    }
    // Must come before any use of members, on the failure path as well, because the model may have
    // gone during the request.
    if (!self)
        co_return;
    VendorState& vendorState = state(vendor);
    // Reset before the mismatch branch, as the load started there would otherwise see a running
    // fetch and stop.
    vendorState.loading = false;
    // Example: the filtered list is being fetched (showAll false) when the user turns the switch
    // on. The load from the switch can stop at `loading`, so this answer finds false against a
    // wanted true, is dropped, and a new load asks with true. A vendor without the switch keeps
    // its answer either way.
    if (offersShowAllModels(vendor) && showAll != wantedShowAll(vendor)) {
        vendorState.models.clear();
        Q_EMIT changed();
        if (vendor == currentVendor())
            loadCustomProviderModels(vendor, true);
        co_return;
    }
    // A failed fetch stores an empty list, so a later unforced load tries again instead of
    // treating the failure as a result.
    vendorState.models = models.value_or(QStringList());
    // Picks a model just when none is stored, so a refresh does not replace the user's choice.
    // Both the check and the write use the fetched vendor, which may no longer be the current one.
    if (storedModelId(vendor).isEmpty()) {
        if (const QString chosen = ProviderServices::firstChatModel(vendor, vendorState.models); !chosen.isEmpty())
            storeCustomProviderModelId(chosen, vendor);
    }
    Q_EMIT changed();
}

void AIProviderPopoverModel::storeCustomProviderModelId(const QString& modelId, Vendor vendor)
{
    // Surrounding spaces are dropped, so " model-a " is stored as "model-a" and blank text as an
    // empty id, which stands for no choice.
    const QString trimmed = modelId.trimmed();
    AppSettingsStore& store = AppSettingsStore::shared();
    switch (vendor) {
    case Vendor::claude:
        store.setClaudeModelId(trimmed);
        return;
    case Vendor::gemini:
        store.setGeminiModelId(trimmed);
        return;
    case Vendor::openAI:
        store.setOpenAIModelId(trimmed);
        return;
    }
}
