#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// One item of a pasteboard: its representations, keyed by MIME type, in the order they were set.
// Setters accept a pasteboard type name or a raw MIME type (see PasteboardType).
class PasteboardItem {
public:
    // False when the type has no flavour on this desktop (nothing is stored then).
    bool setData(const QString& type, const QByteArray& data);
    bool setString(const QString& type, const QString& text);

    QStringList types() const;
    // The data of the first MIME type of the type that the item holds.
    std::optional<QByteArray> data(const QString& type) const;
    std::optional<QString> string(const QString& type) const;
    bool isEmpty() const { return m_representations.isEmpty(); }

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;

private:
    const std::pair<QString, QByteArray>* find(const QString& type) const;

    QList<std::pair<QString, QByteArray>> m_representations;
};
