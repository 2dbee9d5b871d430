/*
 * Keeps the one set of provider clients that the whole process shares, and picks a default chat
 * model from a vendor's list. The live set is built on the first call that finds the slot empty,
 * so services installed before then are used from the start.
 */
#include "ProviderServices.h"

#include "GeminiService.h"
#include "LiveProviderServices.h"
#include "OpenAIService.h"

#include <algorithm>

namespace {
std::unique_ptr<ProviderServices>& slot()
{
    static std::unique_ptr<ProviderServices> services;
    return services;
}
}

ProviderServices& ProviderServices::shared()
{
    if (!slot())
        slot() = std::make_unique<LiveProviderServices>();
    return *slot();
}

// The services replaced are destroyed here, so a reference kept from an earlier shared() must not
// be used afterwards.
void ProviderServices::setShared(std::unique_ptr<ProviderServices> services) { slot() = std::move(services); }

QString ProviderServices::firstChatModel(AppSettings::CustomProvider vendor, const QStringList& ids)
{
    const auto isChatModel = [vendor](const QString& id) {
        switch (vendor) {
        case AppSettings::CustomProvider::claude:
            return true;
        case AppSettings::CustomProvider::gemini:
            return GeminiService::isChatModelIdentifier(id);
        case AppSettings::CustomProvider::openAI:
            break;
        }
        return OpenAIService::isChatModelIdentifier(id);
    };
    const auto found = std::find_if(ids.begin(), ids.end(), isChatModel);
    return found == ids.end() ? QString() : *found;
}
