#pragma once

#include "ConvolutionKernels.h"

#include <QString>

#include <vector>

// EfficientNet-Lite0, the ImageNet classifier: a 3 × 3 stem, sixteen inverted-residual blocks
// (1 × 1 expansion, depthwise convolution, 1 × 1 projection; ReLU6; no squeeze-and-excitation),
// a 1 × 1 head, average pooling and one linear layer. Batch norm is folded into the convolutions
// when the weights are read. Runs on the calling thread and the shared worker pool; const, so
// several threads may run one network at a time.
class EfficientNetLite {
public:
    static constexpr int inputSize = 224;
    static constexpr int classCount = 1000;

    // Reads the weights (PyTorch names and layouts) from a safetensors file; throws
    // ModelLoadError when the file is missing or does not hold this network.
    explicit EfficientNetLite(const QString& weightsPath);

    // The class scores before softmax for one image: inputSize × inputSize × 3 values, rows of
    // pixels of red, green and blue, each (value − 127) / 128.
    std::vector<float> logits(const std::vector<float>& image) const;

private:
    struct Block {
        bool expands = false;
        ConvolutionKernels::PointwiseWeight expand;
        std::vector<float> depthwise; // [k · k][channels]
        std::vector<float> depthwiseBias;
        int kernel = 3;
        int stride = 1;
        ConvolutionKernels::PointwiseWeight project;
        bool residual = false;
    };

    ConvolutionKernels::PointwiseWeight m_stem; // over 3 × 3 × 3 windows
    std::vector<Block> m_blocks;
    ConvolutionKernels::PointwiseWeight m_head;
    ConvolutionKernels::PointwiseWeight m_classifier;
};
