/*
 * Hashes a selection's entries in order, so equal keys share a hash.
 */
#include "ClipboardSelectionKey.h"

#include <QHashFunctions>

size_t qHash(const ClipboardSelectionKey& key, size_t seed) { return qHashRange(key.items.begin(), key.items.end(), seed); }
