/*
 * Declares the runtime that owns both mlx factories by value.
 */
#pragma once

#include "MlxModelFactory.h"
#include "ModelRuntime.h"

// The runtime on the mlx array library.
class MlxModelRuntime : public ModelRuntime {
public:
    MlxModelRuntime();

    // The factory is a member, so the reference is valid only as long as the runtime lives.
    ModelFactory& textFactory() override { return m_text; }
    ModelFactory& visionLanguageFactory() override { return m_visionLanguage; }
    HubClient hubClient() override;
    void setCacheLimit(qint64 bytes) override;
    void clearCache() override;

private:
    MlxModelFactory m_text;
    MlxModelFactory m_visionLanguage;
};
