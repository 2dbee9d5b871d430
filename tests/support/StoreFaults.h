/*
 * Answers whether the next save or fetch is to fail from two separate counters, which the static
 * functions set.
 */
#pragma once

#include "Store/ModelContainer.h"
#include "Store/ModelStoreFaults.h"

// Makes a store's next saves or fetches fail, counted.
class StoreFaults : public ModelStoreFaults {
public:
    static void failNextSaves(ModelContainer& container, int count = 1);
    static void failNextFetches(ModelContainer& container, int count = 1);

    // Asking counts: with m_saves at 2, the first two calls say true and the third false.
    bool failsNextSave() override { return take(m_saves); }
    bool failsNextFetch() override { return take(m_fetches); }

private:
    static StoreFaults& of(ModelContainer& container);
    static bool take(int& counter);

    int m_saves = 0;
    int m_fetches = 0;
};
