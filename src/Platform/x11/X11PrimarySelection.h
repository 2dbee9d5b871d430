#pragma once

#include "X11SelectionReader.h"
#include "Platform/PrimarySelection.h"

// The PRIMARY selection of the X server, read on a connection of its own with a time limit.
class X11PrimarySelection : public PrimarySelection {
public:
    X11PrimarySelection();

    // The reader reads on a connection it borrows, and only from the owner that was asked about.
    TextReader textReader(quint32 window) override;
    void setText(const QString& text) override;

    // How long the owner may take to answer.
    static constexpr std::chrono::milliseconds ownerPatience { 350 };

private:
    X11SelectionReader m_reader;
};
