#include "ProviderServices.h"

#include "LiveProviderServices.h"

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

void ProviderServices::setShared(std::unique_ptr<ProviderServices> services) { slot() = std::move(services); }
