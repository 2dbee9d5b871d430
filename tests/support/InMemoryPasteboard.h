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
    // With `anotherProgramOwns`, the contents as they stand, read off the main thread.
    std::shared_ptr<const PasteboardContents> contents() const override;
    qint64 fetchCount() const override { return m_fetchCount; }
    bool seesCopiesInBackground() const override { return backgroundCopiesShow; }

    // Another program takes the contents, as the target of a paste does.
    void recordFetch() { ++m_fetchCount; }

    bool backgroundCopiesShow = true;
    // The copies are another program's, as a real pasteboard gives them.
    bool anotherProgramOwns = false;

private:
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
    qint64 m_fetchCount = 0;
};
