#pragma once

#include "BundleInfo.h"

// The bundle of the running executable, with the values the build generated.
class BuildBundleInfo : public BundleInfo {
public:
    QVariant value(const QString& key) const override;
    std::optional<QString> identifier() const override;
    QString bundlePath() const override;

    static constexpr const char* desktopFileId = "quorvel";
};
