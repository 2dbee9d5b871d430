#pragma once

#include "Platform/PrimarySelection.h"

#include <QStringList>

// The PRIMARY selection as tests set it up.
class InMemoryPrimarySelection : public PrimarySelection {
public:
    TextReader textReader(quint32 window) override
    {
        if (window != ownerWindow)
            return {};
        return [text = text] { return text; };
    }

    void setText(const QString& value) override { written << value; }
    bool tellsEveryProgramsSelection() const override { return sessionWide; }

    // Wayland's data control: the selection is known without asking its program.
    bool sessionWide = false;
    quint32 ownerWindow = 0;
    std::optional<QString> text;
    QStringList written;
};
