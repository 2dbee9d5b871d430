#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The product of many rows of x with a weight of unsigned codes in groups of 64 (value = scale ·
// code + bias, codes below 64) in 16-bit integers, for processors with AVX2 but no byte dot
// products: x is rounded to 16 bits of each group's largest magnitude, as the 16-bit decode
// rounds it (see RoundedGroup), a pair of inputs meets a pair of codes in one multiply-add into
// exact int32 sums per group, and only the group sums are scaled in float. An instruction does
// twice the products of a float32 one, and int8's three digits (see IntegerMatmul) cost more than
// float32 without VNNI. 16 bits of x move the logits of a model of the real one's size about
// 3e-4 of the largest from float32's, as in the decode. The weight comes in panels as
// PanelMatmul's does; rows past the weight's end have zero codes, scales and biases. Needs AVX2.
namespace WordMatmul {

constexpr int groupSize = 64;
constexpr int panelWidth = 16;
// Inputs per panel: all of a row of the model's weights (up to 256 KB of codes, which stay in
// the core's second-level cache while every row of x meets them), so that out is written once.
// With blocks of 512 inputs (16 KB, the first-level cache), adding to out block by block, its
// rows a power of two apart, made the product a sixth slower.
constexpr int depthBlock = 8192;
// Rows of x per register tile: six rows by the panel's two vectors of eight are twelve sums.
constexpr int tileRows = 6;

// x rounded, in tiles of `tileRows` rows interleaved as the kernel reads them: the words
// [tile][k / 2][row][2], a pair of inputs a row; scales and sums (of x as rounded, for the
// weights' biases) [tile][k / 64][row]; a short last tile has zero rows. The words are written
// once, by the cores that round x: clearing them first kept the other cores waiting.
struct Activations {
    int m = 0;
    int k = 0;
    std::unique_ptr<int16_t[]> words;
    std::vector<float> scales;
    std::vector<float> sums;
};
// On all cores.
Activations quantize(const float* x, int m, int k);

// One panel: 16 weight rows over `depth` inputs. codes[(c / 2) · 32 + r · 2 + c % 2] is the code
// of row r at input c: one 64-byte line holds a pair of inputs of all 16 rows.
struct Panel {
    alignas(64) int16_t codes[depthBlock * panelWidth];
    alignas(64) float scales[depthBlock / groupSize * panelWidth]; // [group][row]
    alignas(64) float biases[depthBlock / groupSize * panelWidth];
};
using Pack = std::function<void(int row, int rows, int begin, int depth, Panel& panel)>;

// Computes out [m, n] over the panels [firstPanel, endPanel) on the calling thread.
void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel, const Pack& pack);

} // namespace WordMatmul
