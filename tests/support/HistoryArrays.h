#pragma once

#include "History/ClipboardHistorySearchController.h"

#include <algorithm>

// The clipboard history's parallel arrays as the search's owner keeps them, index 0 the oldest
// entry, with the changes the history makes to them. Users link quorvel_history.
struct HistoryArrays {
    std::deque<ClipboardItem> items;
    std::deque<QUuid> ids;
    std::vector<bool> pinned;
    QStringList notes;
    std::deque<SharedSourceContext> sources;

    // Appends a new entry; returns its index.
    int add(const ClipboardItem& item, bool isPinned = false, const QString& note = {},
            const std::optional<ClipboardSourceContext>& source = std::nullopt)
    {
        items.push_back(item);
        ids.push_back(QUuid::createUuid());
        pinned.push_back(isPinned);
        notes.append(note);
        sources.push_back(source ? std::make_shared<const ClipboardSourceContext>(*source) : nullptr);
        return int(items.size()) - 1;
    }

    // A copy of an existing entry: it moves to the newest end.
    void moveToNewest(int index)
    {
        const auto rotate = [index](auto& values) {
            std::rotate(values.begin() + index, values.begin() + index + 1, values.end());
        };
        rotate(items);
        rotate(ids);
        rotate(pinned);
        rotate(notes);
        rotate(sources);
    }

    void removeAt(int index)
    {
        items.erase(items.begin() + index);
        ids.erase(ids.begin() + index);
        pinned.erase(pinned.begin() + index);
        notes.removeAt(index);
        sources.erase(sources.begin() + index);
    }

    ClipboardHistorySearchController::Snapshot snapshot() const { return { items, ids, pinned, notes, sources }; }
};
