#pragma once

#include "PrimarySelection.h"

// The PRIMARY selection as tests set it up.
class InMemoryPrimarySelection : public PrimarySelection {
public:
    std::optional<QString> textOwnedBy(quint32 window) override
    {
        return window == ownerWindow ? text : std::nullopt;
    }

    quint32 ownerWindow = 0;
    std::optional<QString> text;
};
