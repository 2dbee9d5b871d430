/*
 * Hashes bytes with Qt and spells the digest out byte by byte.
 */
#include "SHA256Digest.h"

#include <QCryptographicHash>

SHA256Digest SHA256Digest::of(const QByteArray& data)
{
    return { QCryptographicHash::hash(data, QCryptographicHash::Sha256) };
}

QStringList SHA256Digest::hexComponents() const
{
    QStringList components;
    components.reserve(bytes.size());
    // A one-byte array keeps the leading zero: 0x0a gives "0a".
    for (char byte : bytes)
        components << QString::fromLatin1(QByteArray(1, byte).toHex());
    return components;
}
