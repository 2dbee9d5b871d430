/*
 * Tracks offers as bare pointers: introduce() and addType() fill m_types, while select() names a
 * selection's holder and returns the offers to destroy. A source in m_own hides the compositor's
 * offer from offer() and types().
 */
#include "DataOfferTracker.h"

void DataOfferTracker::introduce(Offer offer) { m_types.insert(offer, {}); }

void DataOfferTracker::addType(Offer offer, const QString& mimeType)
{
    // Types for an offer never introduced, or already released, are dropped; duplicates keep their
    // first place.
    const auto found = m_types.find(offer);
    if (found != m_types.end() && !found->contains(mimeType))
        found->append(mimeType);
}

QList<DataOfferTracker::Offer> DataOfferTracker::select(Selection selection, Offer offer)
{
    const std::size_t i = index(selection);
    m_current[i] = offer;
    // Our own copy was already counted in ownSourceSet().
    if (!m_own[i])
        ++m_changeCount[i];
    // An offer is introduced just before the selection event that names it: any other one that
    // holds neither selection now is stale.
    QList<Offer> released;
    // Both slots count: if the clipboard holds A and primary goes from B to C, only B is released.
    for (auto it = m_types.begin(); it != m_types.end();) {
        if (it.key() != m_current[0] && it.key() != m_current[1]) {
            released.append(it.key());
            it = m_types.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

void DataOfferTracker::ownSourceSet(Selection selection, Source source)
{
    m_own[index(selection)] = source;
    ++m_changeCount[index(selection)];
}

bool DataOfferTracker::ownSourceCancelled(Source source)
{
    bool held = false;
    // No early exit, as one source may hold both selections.
    for (Source& own : m_own) {
        if (own == source) {
            own = nullptr;
            held = true;
        }
    }
    return held;
}

DataOfferTracker::Offer DataOfferTracker::offer(Selection selection) const
{
    return isOwn(selection) ? nullptr : m_current[index(selection)];
}

QStringList DataOfferTracker::types(Selection selection) const
{
    const Offer current = offer(selection);
    return current ? m_types.value(current) : QStringList();
}

QList<DataOfferTracker::Offer> DataOfferTracker::offers() const { return m_types.keys(); }
