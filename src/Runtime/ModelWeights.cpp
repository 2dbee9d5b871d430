/*
 * Reads the safetensors files of a model folder into a map from tensor name to tensor and source
 * file, from which the model then takes its weights one by one. Loading first settles the list of
 * files, checks each header's size and running tensor count, and only then lets mlx read the file.
 * Tensors of the part not asked for are dropped before their data is read. Taking a tensor checks
 * it against the expected shape and type and removes it from the map, so a second take of the same
 * name fails as missing.
 */
#include "ModelWeights.h"

#include "JsonFile.h"
#include "ModelLoadError.h"

#include <mlx/io.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

namespace mx = mlx::core;

namespace {

const QString indexFile = QStringLiteral("model.safetensors.index.json");
// Far above what a model this runtime builds has (a few thousand tensors, headers of a few
// hundred KB), far below what costs minutes to take in.
constexpr quint64 maxHeaderBytes = 16 * 1024 * 1024;
constexpr qsizetype maxTensors = 20000;

// How many tensors a safetensors file's header lists, read before the file is handed to mlx so
// that an absurd header is refused at once. What else is wrong with a header, mlx reports.
qsizetype listedTensors(const QString& path, const QString& file)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        throw ModelLoadError::damagedFile(file, input.errorString());
    // A safetensors file opens with the header's length as eight little-endian bytes, followed by
    // the header as JSON. A file too short for the length counts as zero tensors here and is left
    // for mlx to refuse.
    const QByteArray length = input.read(sizeof(quint64));
    if (length.size() < qsizetype(sizeof(quint64)))
        return 0;
    const quint64 headerBytes = qFromLittleEndian<quint64>(length.constData());
    // Checked before the read below, which would otherwise take in as many bytes as the file
    // claims and has.
    if (headerBytes > maxHeaderBytes)
        throw ModelLoadError::damagedFile(file, QStringLiteral("its header is larger than 16 MB"));
    const QJsonObject header = QJsonDocument::fromJson(input.read(qint64(headerBytes))).object();
    // Each key is a tensor except the optional "__metadata__": three keys with it among them give
    // 2. Malformed JSON becomes an empty object and gives 0.
    return header.size() - (header.contains(QStringLiteral("__metadata__")) ? 1 : 0);
}

// Writes a shape for an error message, such as "[32, 4096]".
QString describe(const mx::Shape& shape)
{
    QStringList sizes;
    for (int size : shape)
        sizes.append(QString::number(size));
    return QLatin1Char('[') + sizes.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The weight files: those the index maps to, or every safetensors file of the folder.
QStringList weightFiles(const QString& directory)
{
    // The index wins when it exists: safetensors files it does not name are not loaded.
    if (!JsonFile::exists(directory, indexFile)) {
        const QStringList files = QDir(directory).entryList({ QStringLiteral("*.safetensors") }, QDir::Files, QDir::Name);
        if (files.isEmpty())
            throw ModelLoadError::missingFile(QStringLiteral("model.safetensors"));
        return files;
    }
    const QJsonObject map = JsonFile::object(JsonFile::readObject(directory, indexFile), QStringLiteral("weight_map"), indexFile);
    QStringList files;
    for (const QJsonValue& value : map) {
        const QString file = value.toString();
        // Only a plain name directly in the folder is accepted. A value that is not a string turns
        // into an empty one and is refused, as are "sub/a.safetensors" and "../a.safetensors".
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.')))
            throw ModelLoadError::damagedFile(indexFile, QStringLiteral("it names the file \"%1\"").arg(file));
        // The index has an entry per tensor, so the same file comes up many times; listing it once
        // keeps it from being read and counted again.
        if (!files.contains(file))
            files.append(file);
    }
    if (files.isEmpty())
        throw ModelLoadError::damagedFile(indexFile, QStringLiteral("it maps no weights"));
    return files;
}

} // namespace

ModelWeights ModelWeights::load(const QString& directory, Part part)
{
    ModelWeights weights;
    // Remembered for entry(), which blames the index for a missing weight when there is one.
    weights.m_listingFile = JsonFile::exists(directory, indexFile) ? indexFile : QString();
    qsizetype tensorCount = 0;
    for (const QString& file : weightFiles(directory)) {
        const QString path = directory + QLatin1Char('/') + file;
        if (!QFileInfo(path).isFile())
            throw ModelLoadError::missingFile(file);
        // The count runs over all files and includes the tensors of both parts, since it is taken
        // before the filter below.
        tensorCount += listedTensors(path, file);
        if (tensorCount > maxTensors)
            throw ModelLoadError::damagedFile(file, QStringLiteral("the weights list more than %1 tensors").arg(maxTensors));
        try {
            auto [tensors, metadata] = mx::load_safetensors(path.toStdString(), mx::Device::cpu);
            // Drops the entries whose prefix test disagrees with the part: for Part::text a
            // "vision_tower." name gives true != false and goes, for Part::vision it stays. mlx
            // loads lazily, so what is dropped before the eval is not read.
            std::erase_if(tensors, [part](const auto& entry) {
                return (entry.first.rfind("vision_tower.", 0) == 0) != (part == Part::vision);
            });
            std::vector<mx::array> all;
            for (auto& [name, tensor] : tensors)
                all.push_back(tensor);
            // Read now, so a damaged file fails here and a later change on disk cannot bite.
            mx::eval(all);
            // When two files hold the same name, the later file's tensor replaces the earlier one.
            for (auto& [name, tensor] : tensors)
                weights.m_tensors.insert_or_assign(name, Entry { tensor, file });
        } catch (const ModelLoadError&) {
            throw;
        } catch (const std::exception& error) {
            throw ModelLoadError::damagedFile(file, QString::fromUtf8(error.what()).trimmed());
        }
    }
    return weights;
}

ModelWeights::Entry& ModelWeights::entry(const std::string& name)
{
    const auto found = m_tensors.find(name);
    if (found == m_tensors.end()) {
        const QString file = m_listingFile.isEmpty() ? QStringLiteral("model.safetensors") : m_listingFile;
        throw ModelLoadError::damagedFile(file, QStringLiteral("the weight \"%1\" is missing").arg(QString::fromStdString(name)));
    }
    return found->second;
}

mx::array ModelWeights::take(const std::string& name, const mx::Shape& shape, mx::Dtype dtype)
{
    Entry& found = entry(name);
    if (found.tensor.shape() != shape || found.tensor.dtype() != dtype)
        throw ModelLoadError::damagedFile(found.file, QStringLiteral("the weight \"%1\" has shape %2, expected %3 of another type")
                                                           .arg(QString::fromStdString(name), describe(found.tensor.shape()), describe(shape)));
    // Copied before the erase, which destroys the entry that `found` refers to. The copy is a
    // handle to the same data, so no weights are duplicated.
    const mx::array tensor = found.tensor;
    m_tensors.erase(name);
    return tensor;
}

mx::array ModelWeights::takeFloat(const std::string& name, const mx::Shape& shape, bool keepBfloat16)
{
    Entry& found = entry(name);
    if (found.tensor.shape() != shape || !mx::issubdtype(found.tensor.dtype(), mx::floating))
        throw ModelLoadError::damagedFile(found.file, QStringLiteral("the weight \"%1\" has shape %2, expected %3 in floating point")
                                                           .arg(QString::fromStdString(name), describe(found.tensor.shape()), describe(shape)));
    // Any other floating type, float16 included, ends up as float32.
    const mx::Dtype type = keepBfloat16 && found.tensor.dtype() == mx::bfloat16 ? mx::bfloat16 : mx::float32;
    mx::array converted = mx::astype(found.tensor, type, mx::Device::cpu);
    // Evaluated before the erase: a lazy conversion would hold on to its input, and original and
    // copy would both stay in memory until something evaluated it.
    mx::eval(converted);
    m_tensors.erase(name);
    return converted;
}
