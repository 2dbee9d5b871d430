#pragma once

#include "EfficientNetLite.h"
#include "Platform/ImageClassifier.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// Labels images with the ImageNet classes of EfficientNet-Lite0. The weights are read with the
// first image (on the worker that classifies it), never at start, and let go when told that no
// image is waiting, else after `idleLifetime` without an image (timed on the main scheduler).
// Without usable weights every image gets no labels, and one log line says why.
class EfficientNetImageClassifier : public ImageClassifier {
public:
    // The weights installed with the app (the build folder holds them as an install does).
    static QString installedWeightsPath();
    static constexpr auto weightsFileName = "efficientnet-lite0.safetensors";

    static constexpr std::chrono::seconds idleLifetime { 60 };

    explicit EfficientNetImageClassifier(QString weightsPath = installedWeightsPath());
    ~EfficientNetImageClassifier() override;

    // Whether the weights are in memory now.
    bool isLoaded() const;

    // Every class with its softmax probability, most probable first.
    std::vector<ImageClassification> classify(const QImage& image) const override;
    // A classification running meanwhile keeps the weights until it ends.
    void unload() const override;

    // The network's input for an image as it was trained: the centred square of 87.5 % of the
    // shorter side, scaled to 224 × 224, on white, each value (v − 127) / 128.
    static std::vector<float> preparedInput(const QImage& image);
    // The 1000 class names in the network's output order.
    static const QStringList& classNames();

private:
    struct Weights;

    // The network, read when it is not in memory; null when the weights are unusable.
    std::shared_ptr<const EfficientNetLite> network() const;
    void letGoWhenIdle() const;
    // Drops the network unless an image came since `generation` (none: drops it anyway).
    static void letGo(Weights& weights, std::optional<quint64> generation);

    // Shared with the pending look at the idle time, which may come after the classifier is gone.
    const std::shared_ptr<Weights> m_weights;
};
