#pragma once

#include "Platform/BundleInfo.h"

#include <QVariantMap>

// A bundle whose keys, identifier and path tests set at will.
class InMemoryBundleInfo : public BundleInfo {
public:
    QVariant value(const QString& key) const override { return values.value(key); }
    std::optional<QString> identifier() const override { return bundleIdentifier; }
    QString bundlePath() const override { return path; }

    QVariantMap values;
    std::optional<QString> bundleIdentifier;
    QString path;
};
