#pragma once

#include "EfficientNetLite.h"
#include "Platform/ImageClassifier.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// Labels images with the ImageNet classes of EfficientNet-Lite0. The weights are read with the
// first image (on the worker that classifies it), never at start. Without usable weights every
// image gets no labels, and one log line says why.
class EfficientNetImageClassifier : public ImageClassifier {
public:
    // The weights that scripts/install-deps converts into the project's virtual environment.
    static QString installedWeightsPath();

    explicit EfficientNetImageClassifier(QString weightsPath = installedWeightsPath());
    ~EfficientNetImageClassifier() override;

    // Every class with its softmax probability, most probable first.
    std::vector<ImageClassification> classify(const QImage& image) const override;

    // The network's input for an image as it was trained: the centred square of 87.5 % of the
    // shorter side, scaled to 224 × 224, on white, each value (v − 127) / 128.
    static std::vector<float> preparedInput(const QImage& image);
    // The 1000 class names in the network's output order.
    static const QStringList& classNames();

private:
    const EfficientNetLite* network() const;

    QString m_weightsPath;
    mutable std::once_flag m_loaded;
    mutable std::unique_ptr<const EfficientNetLite> m_network;
};
