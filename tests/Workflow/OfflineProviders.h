#pragma once

#include "AI/ClaudeService.h"
#include "AI/GeminiService.h"
#include "Model/AppSettings.h"
#include "Workflow/AIProviderFormModel.h"

#include <QTest>

// Points every vendor's client at a closed port on this computer, so a list request that a test
// starts by the way fails at once and nothing leaves the machine.
namespace OfflineProviders {

inline void install()
{
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    AppSettings::setOpenAICompatibleBaseURL(closed + QStringLiteral("/v1"));
    ClaudeService::setServiceBaseURL(QUrl(closed));
    GeminiService::setServiceBaseURL(QUrl(closed + QStringLiteral("/v1beta/")));
}

// Lets the requests still running end before the form goes.
inline void settle(const AIProviderFormModel& model)
{
    const bool settled = QTest::qWaitFor([&model] {
        for (const AppSettings::CustomProvider vendor : AppSettings::allCustomProviders()) {
            if (model.isLoading(vendor))
                return false;
        }
        return true;
    });
    if (!settled)
        qWarning("a model list request did not end");
}

} // namespace OfflineProviders
