#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <array>

// A clipboard manager's view of one seat's two selections, kept from the compositor's data-control
// events: the offer that holds each selection with its MIME types, and a count that moves once per
// change. The compositor also tells a manager about the selections it sets itself; those echoes
// of our own sources are no change. Offers and sources are the protocol's objects, only compared.
class DataOfferTracker {
public:
    enum class Selection { clipboard, primary };
    using Offer = void*;
    using Source = void*;

    // A new offer (its types follow); it holds no selection until `select` names it.
    void introduce(Offer offer);
    void addType(Offer offer, const QString& mimeType);
    // The selection is now held by `offer`, or by nobody (null). Returns the offers that nothing
    // holds any more, for the caller to destroy.
    QList<Offer> select(Selection selection, Offer offer);
    // Our own source took the selection: one change, and the compositor's reports of the
    // selection until that source is cancelled are its echo.
    void ownSourceSet(Selection selection, Source source);
    // Another source replaced ours (or it was withdrawn); returns whether it held a selection.
    bool ownSourceCancelled(Source source);

    // Whether our own source holds the selection.
    bool isOwn(Selection selection) const { return m_own[index(selection)] != nullptr; }
    Source ownSource(Selection selection) const { return m_own[index(selection)]; }
    // The offer of another program's contents; null when there is none or the contents are ours.
    Offer offer(Selection selection) const;
    QStringList types(Selection selection) const;
    qint64 changeCount(Selection selection) const { return m_changeCount[index(selection)]; }
    // Every offer held or pending, for the caller to destroy at the end.
    QList<Offer> offers() const;

private:
    static std::size_t index(Selection selection) { return selection == Selection::clipboard ? 0 : 1; }

    QHash<Offer, QStringList> m_types;
    std::array<Offer, 2> m_current {};
    std::array<Source, 2> m_own {};
    std::array<qint64, 2> m_changeCount {};
};
