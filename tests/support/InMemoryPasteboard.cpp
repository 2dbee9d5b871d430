/*
 * Holds the copied items as a plain list and answers by searching it. The two helpers do the
 * searching for both the pasteboard and the snapshot that contents() hands out when the copy
 * counts as another program's.
 */
#include "InMemoryPasteboard.h"

namespace {

// Each type appears once, in the order the items first mention it.
QStringList typesOf(const QList<PasteboardItem>& items)
{
    QStringList result;
    for (const PasteboardItem& item : items) {
        for (const QString& type : item.types()) {
            if (!result.contains(type))
                result << type;
        }
    }
    return result;
}

// When several items have the type, the first one that yields data wins.
std::optional<QByteArray> dataOf(const QList<PasteboardItem>& items, const QString& type)
{
    for (const PasteboardItem& item : items) {
        if (auto bytes = item.data(type))
            return bytes;
    }
    return std::nullopt;
}

// Another program's copy as it stood when it was offered.
class OfferedContents : public PasteboardContents {
public:
    explicit OfferedContents(QList<PasteboardItem> items)
        : m_items(std::move(items))
    {
    }

    bool waitsOnAnotherProgram() const override { return true; }
    QStringList types() const override { return typesOf(m_items); }
    std::optional<QByteArray> data(const QString& type) const override { return dataOf(m_items, type); }
    QList<PasteboardItem> items() const override { return m_items; }

private:
    QList<PasteboardItem> m_items;
};

} // namespace

QStringList InMemoryPasteboard::types() const { return typesOf(m_items); }

std::optional<QByteArray> InMemoryPasteboard::data(const QString& type) const { return dataOf(m_items, type); }

std::shared_ptr<const PasteboardContents> InMemoryPasteboard::contents() const
{
    if (!anotherProgramOwns)
        return Pasteboard::contents();
    // The snapshot holds its own list, so a later writeItems() does not change what its reader
    // sees.
    return std::make_shared<OfferedContents>(m_items);
}

bool InMemoryPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    m_items = items;
    // Items and count change before the notification, so listeners already read the new state.
    ++m_changeCount;
    changeNotifier().notify();
    return true;
}
