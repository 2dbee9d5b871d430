#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A SHA-256 digest of some bytes.
struct SHA256Digest {
    QByteArray bytes;

    static SHA256Digest of(const QByteArray& data);

    // Each byte as two lowercase hexadecimal digits; joined without separator they are the
    // 64-digit text form.
    QStringList hexComponents() const;
    QString hexString() const { return QString::fromLatin1(bytes.toHex()); }

    friend bool operator==(const SHA256Digest&, const SHA256Digest&) = default;
};
