#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// What the application knows about its own package: named keys fixed when it was built, its
// identifier (the desktop-file id) and the path it runs from.
class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The value stored under `key`, or an invalid QVariant when there is none.
    virtual QVariant value(const QString& key) const = 0;
    virtual std::optional<QString> identifier() const = 0;
    virtual QString bundlePath() const = 0;

    // The value stored under `key` when it is a string.
    std::optional<QString> string(const char* key) const;

    static constexpr const char* displayNameKey = "CFBundleDisplayName";
    static constexpr const char* nameKey = "CFBundleName";
    static constexpr const char* shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* buildDateKey = "BuildDate";
    static constexpr const char* isDevKey = "IsDev";
};
