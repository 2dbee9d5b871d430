#pragma once

#include "ChangeNotifier.h"
#include "PasteboardContents.h"

#include <QList>
#include <memory>

// The general pasteboard (the desktop's clipboard): what it holds at each moment, and its changes.
// Main thread only, except for the readers and contents it gives.
class Pasteboard : public PasteboardContents {
public:
    // Moves once for every change of the contents or of their owner, our own writes included,
    // so a caller can read it right after a write to know that write's count.
    virtual qint64 changeCount() const = 0;
    // Signals every move of `changeCount`, as it happens: a watcher waits on it instead of
    // asking again and again.
    ChangeNotifier& changeNotifier() { return m_changeNotifier; }
    // Moves each time another program asks for the data of contents that this program wrote (a
    // paste taking them), not for their list of types: a caller can wait until the target of a
    // paste has fetched what it was given before putting something else there.
    virtual qint64 fetchCount() const { return 0; }
    // Whether another program's copy shows here while no window of this program has the focus
    // (not so on Wayland without data control, where the clipboard is told to the focused window only).
    virtual bool seesCopiesInBackground() const { return true; }
    // What the pasteboard holds now: another program's contents as they stand, to read on a worker
    // while they arrive; other contents the pasteboard itself, to read here at once.
    virtual std::shared_ptr<const PasteboardContents> contents() const;
    // Replaces the whole contents in one change; an empty list leaves the pasteboard empty.
    // Where only one item can be offered, the items are merged and the first item wins a type.
    virtual bool writeItems(const QList<PasteboardItem>& items) = 0;

    bool writeItem(const PasteboardItem& item) { return writeItems({ item }); }

private:
    ChangeNotifier m_changeNotifier;
};
