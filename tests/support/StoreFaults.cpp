/*
 * Sets the fault counters of a container, installing the object that holds them on first use.
 */
#include "StoreFaults.h"

#include <memory>

void StoreFaults::failNextSaves(ModelContainer& container, int count) { of(container).m_saves = count; }

void StoreFaults::failNextFetches(ModelContainer& container, int count) { of(container).m_fetches = count; }

// Reuses an installed StoreFaults, so setting one counter keeps the other; a faults object of
// another type is replaced.
StoreFaults& StoreFaults::of(ModelContainer& container)
{
    if (auto* installed = dynamic_cast<StoreFaults*>(container.faults()))
        return *installed;
    auto faults = std::make_shared<StoreFaults>();
    container.setFaults(faults);
    return *faults;
}

bool StoreFaults::take(int& counter)
{
    if (counter <= 0)
        return false;
    --counter;
    return true;
}
