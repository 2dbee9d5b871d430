#pragma once

#include "ChatRequest.h"
#include "ModelConfiguration.h"

// A loaded model, ready to answer prompts. It is used from the model worker thread only.
class LanguageModelContainer {
public:
    virtual ~LanguageModelContainer() = default;

    virtual const ModelConfiguration& configuration() const = 0;
    virtual bool acceptsImages() const = 0;
    // The whole reply text; throws when generation fails.
    virtual QString respond(const ChatRequest& request) = 0;
};
