#pragma once

#include "Platform/Pasteboard.h"

// A pasteboard that lives in memory, for tests: it keeps every item it is given.
class InMemoryPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    QList<PasteboardItem> items() const override { return m_items; }
    bool writeItems(const QList<PasteboardItem>& items) override;

private:
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
};
