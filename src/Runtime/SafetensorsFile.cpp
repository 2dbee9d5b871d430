/*
 * Parses the JSON header of a safetensors file once, on construction, into a map from tensor name
 * to type, shape and byte range, then reads single tensors from the open file on request. The
 * constructor checks only that the ranges fit the file; type and shape are compared when floats()
 * is asked for a tensor. Each floats() call that reads moves the one shared file position, so
 * calls on the same object must not overlap.
 */
#include "SafetensorsFile.h"

#include "ModelLoadError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

// A header larger than this is not a weights file's.
constexpr quint64 maximumHeaderSize = 16 * 1024 * 1024;

QString shapeText(const std::vector<qint64>& shape)
{
    QStringList sizes;
    for (const qint64 size : shape)
        sizes << QString::number(size);
    return QLatin1Char('[') + sizes.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

SafetensorsFile::SafetensorsFile(const QString& path)
    : m_path(path)
    , m_file(path)
{
    // Checked before opening, so that an absent file is reported as missing and not as damaged.
    if (!m_file.exists())
        throw ModelLoadError::missingFile(path);
    if (!m_file.open(QIODevice::ReadOnly))
        fail(m_file.errorString());
    const QByteArray lengthBytes = m_file.read(8);
    if (lengthBytes.size() != 8)
        fail(QStringLiteral("it is too short"));
    const quint64 headerLength = qFromLittleEndian<quint64>(lengthBytes.constData());
    // The unsigned comparison comes first: past it the length is small enough that the cast to
    // qint64 cannot turn negative.
    if (headerLength > maximumHeaderSize || qint64(headerLength) > m_file.size() - 8)
        fail(QStringLiteral("its header is cut off"));
    QJsonParseError error;
    const QJsonDocument header = QJsonDocument::fromJson(m_file.read(qint64(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        fail(QStringLiteral("its header is not a JSON object"));
    // Offsets in the header count from here, not from the start of the file: with a header of 1000
    // bytes, a tensor at [0, 16) occupies bytes 1008 to 1023.
    m_dataStart = 8 + qint64(headerLength);
    const QJsonObject tensors = header.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__"))
            continue;
        const QJsonObject info = it.value().toObject();
        const QJsonArray offsets = info.value(QLatin1String("data_offsets")).toArray();
        // An absent or non-numeric offset becomes -1, which the range check below rejects.
        Tensor tensor { info.value(QLatin1String("dtype")).toString(), {}, offsets.at(0).toInteger(-1), offsets.at(1).toInteger(-1) };
        for (const QJsonValue size : info.value(QLatin1String("shape")).toArray())
            tensor.shape.push_back(size.toInteger(-1));
        // Unsigned, against the data's own size: an end near 2^63 must not overflow past the check.
        if (offsets.size() != 2 || tensor.begin < 0 || tensor.end < tensor.begin
            || quint64(tensor.end) > quint64(m_file.size() - m_dataStart))
            fail(QStringLiteral("the tensor \"%1\" lies outside the file").arg(it.key()));
        m_tensors.emplace(it.key().toStdString(), tensor);
    }
}

std::vector<qint64> SafetensorsFile::shape(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    // A scalar's shape is empty too; contains() tells it from an absent tensor.
    return found == m_tensors.end() ? std::vector<qint64>() : found->second.shape;
}

std::vector<float> SafetensorsFile::floats(const std::string& name, const std::vector<qint64>& shape)
{
    const auto found = m_tensors.find(name);
    if (found == m_tensors.end())
        fail(QStringLiteral("the weight \"%1\" is missing").arg(QString::fromStdString(name)));
    const Tensor& tensor = found->second;
    qint64 count = 1;
    for (const qint64 size : shape)
        count *= size;
    // The byte range must match the shape as well, since the header states the two separately:
    // shape [2, 3] needs 6 values, 24 bytes.
    if (tensor.dtype != QLatin1String("F32") || tensor.shape != shape || tensor.end - tensor.begin != count * qint64(sizeof(float)))
        fail(QStringLiteral("the weight \"%1\" is %2 %3, expected F32 %4")
                 .arg(QString::fromStdString(name), tensor.dtype, shapeText(tensor.shape), shapeText(shape)));
    std::vector<float> values(static_cast<size_t>(count));
    const qint64 bytes = count * qint64(sizeof(float));
    if (!m_file.seek(m_dataStart + tensor.begin) || m_file.read(reinterpret_cast<char*>(values.data()), bytes) != bytes)
        fail(QStringLiteral("the weight \"%1\" cannot be read").arg(QString::fromStdString(name)));
    return values;
}

void SafetensorsFile::fail(const QString& problem) const { throw ModelLoadError::damagedFile(m_path, problem); }
