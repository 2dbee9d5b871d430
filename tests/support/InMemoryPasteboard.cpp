#include "InMemoryPasteboard.h"

QStringList InMemoryPasteboard::types() const
{
    QStringList result;
    for (const PasteboardItem& item : m_items) {
        for (const QString& type : item.types()) {
            if (!result.contains(type))
                result << type;
        }
    }
    return result;
}

std::optional<QByteArray> InMemoryPasteboard::data(const QString& type) const
{
    for (const PasteboardItem& item : m_items) {
        if (auto bytes = item.data(type))
            return bytes;
    }
    return std::nullopt;
}

bool InMemoryPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    m_items = items;
    ++m_changeCount;
    changeNotifier().notify();
    return true;
}
