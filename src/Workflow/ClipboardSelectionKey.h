#pragma once

#include "Model/ClipboardItem.h"

#include <vector>

// The identity of a selection of history entries: the entries in selection order. The same
// entries in another order are another selection.
struct ClipboardSelectionKey {
    std::vector<ClipboardItem> items;

    friend bool operator==(const ClipboardSelectionKey&, const ClipboardSelectionKey&) = default;
};

size_t qHash(const ClipboardSelectionKey& key, size_t seed = 0);
