#pragma once

#include <QJsonObject>
#include <QString>

// The JSON files of a model folder. Every failure is a ModelLoadError naming the file.
class JsonFile {
public:
    static bool exists(const QString& directory, const QString& name);
    // The file's top-level object.
    static QJsonObject readObject(const QString& directory, const QString& name);

    // Members that must be there with the right type; `file` names the file in the error.
    static QJsonObject object(const QJsonObject& parent, const QString& key, const QString& file);
    static QString string(const QJsonObject& parent, const QString& key, const QString& file);
    static int integer(const QJsonObject& parent, const QString& key, const QString& file);
    static int integer(const QJsonObject& parent, const QString& key, int fallback, const QString& file);
    // A size of the model: a whole number up to maxSize, so that sizes made of a few of them
    // still fit in int.
    static constexpr int maxSize = 1 << 24;
    static int size(const QJsonObject& parent, const QString& key, const QString& file);
    static int size(const QJsonObject& parent, const QString& key, int fallback, const QString& file);
    static double number(const QJsonObject& parent, const QString& key, double fallback, const QString& file);
};
