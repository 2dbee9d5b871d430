#pragma once

#include "Pasteboard.h"

#include <QObject>

class QMimeData;

// The desktop's CLIPBOARD selection through QClipboard. The desktop keeps no change count, so
// this one counts the clipboard's change signals; a write that the platform does not announce
// is counted by the write itself.
class QtClipboardPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    QtClipboardPasteboard();

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string(const QString& type) const override;
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem>& items) override;

private:
    const QMimeData* current() const;

    qint64 m_changeCount = 0;
};
