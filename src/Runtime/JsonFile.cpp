/*
 * Reads a JSON file into its top-level object and picks typed members out of it, turning wrong
 * types and values into errors that name the file. The overloads with a fallback use it only for
 * an absent key and otherwise go through the same checks as the strict ones. `size` builds on
 * `integer` and adds an upper limit.
 */
#include "JsonFile.h"

#include "ModelLoadError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

bool JsonFile::exists(const QString& directory, const QString& name)
{
    // A folder of that name does not count.
    return QFileInfo(directory + QLatin1Char('/') + name).isFile();
}

QJsonObject JsonFile::readObject(const QString& directory, const QString& name)
{
    QFile file(directory + QLatin1Char('/') + name);
    // Checked before opening, so that an absent file is told apart from one that is there but
    // cannot be read.
    if (!file.exists())
        throw ModelLoadError::missingFile(name);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelLoadError::damagedFile(name, file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ModelLoadError::damagedFile(name, QStringLiteral("not valid JSON (%1)").arg(error.errorString()));
    // A top-level array is valid JSON too, but has no members to look up.
    if (!document.isObject())
        throw ModelLoadError::damagedFile(name, QStringLiteral("not a JSON object"));
    return document.object();
}

QJsonObject JsonFile::object(const QJsonObject& parent, const QString& key, const QString& file)
{
    const QJsonValue value = parent.value(key);
    if (!value.isObject())
        throw ModelLoadError::damagedFile(file, QStringLiteral("\"%1\" is not an object").arg(key));
    return value.toObject();
}

QString JsonFile::string(const QJsonObject& parent, const QString& key, const QString& file)
{
    const QJsonValue value = parent.value(key);
    if (!value.isString())
        throw ModelLoadError::damagedFile(file, QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

int JsonFile::integer(const QJsonObject& parent, const QString& key, const QString& file)
{
    const QJsonValue value = parent.value(key);
    const double number = value.toDouble(std::nan(""));
    // The range is checked while the number is still a double, as casting one that int cannot hold
    // is undefined. 3.0 passes as 3; 2.5, −1 and 2147483648 throw.
    if (!value.isDouble() || number != std::floor(number) || number < 0 || number > std::numeric_limits<int>::max())
        throw ModelLoadError::damagedFile(file, QStringLiteral("\"%1\" is not a whole number").arg(key));
    return static_cast<int>(number);
}

int JsonFile::integer(const QJsonObject& parent, const QString& key, int fallback, const QString& file)
{
    // A key that is present but null is not absent: it throws instead of taking the fallback.
    return parent.contains(key) ? integer(parent, key, file) : fallback;
}

int JsonFile::size(const QJsonObject& parent, const QString& key, const QString& file)
{
    const int value = integer(parent, key, file);
    // 16777216 still passes, 16777217 throws.
    if (value > maxSize)
        throw ModelLoadError::damagedFile(file, QStringLiteral("\"%1\" is larger than %2").arg(key).arg(maxSize));
    return value;
}

int JsonFile::size(const QJsonObject& parent, const QString& key, int fallback, const QString& file)
{
    // The fallback itself is not held to maxSize.
    return parent.contains(key) ? size(parent, key, file) : fallback;
}

double JsonFile::number(const QJsonObject& parent, const QString& key, double fallback, const QString& file)
{
    if (!parent.contains(key))
        return fallback;
    const QJsonValue value = parent.value(key);
    if (!value.isDouble())
        throw ModelLoadError::damagedFile(file, QStringLiteral("\"%1\" is not a number").arg(key));
    return value.toDouble();
}
