#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The product of many rows of x with a weight of unsigned codes in groups of 64 (value =
// scale · code + bias, codes below 64), in integer arithmetic: x is written as three int8 digits
// per row and group, each group's code · x sum per digit is an exact int32, and only the group
// sums are scaled in float. One int8 digit alone moves the logits of a whole model by several
// percent, and two (15 bits of each group's largest value) still by more than a float32 prompt
// allows at the real model's size; the third keeps 23 bits, for three times the byte products.
// A byte product does four times the work of a float32 one per instruction, which is what the
// prompt (hundreds of rows of x) needs. The weight comes in panels as PanelMatmul's does;
// rows past the weight's end have zero codes, scales and biases.
namespace IntegerMatmul {

constexpr int groupSize = 64;
constexpr int panelWidth = 16;
// Inputs per panel: the panel's codes (8 KB) stay in the core's first cache while every row of
// x meets them.
constexpr int depthBlock = 512;

// VNNI's byte dot product on 512-bit or 256-bit registers, or AVX2's multiply-add of bytes.
enum class Kernel { avx2, avxVnni, avx512Vnni };
Kernel bestKernel();
bool supports(Kernel kernel);

// x in three int8 digits: per row and group of 64 inputs, with u = x · 127 / max |x|, code =
// round(u), v = (u − code) · 254, residual = round(v) and third = round((v − residual) · 254), so
// that x ≈ (254 · code + residual + third / 254) · scale; `sums` holds each group's sum of x as
// rounded (for the weights' biases). The rows are kept in tiles of the kernel's height,
// interleaved as the kernel reads them: the digits [tile][k / 4][row][4], scales and sums
// [tile][k / 64][row]; a short last tile has zero rows.
struct Activations {
    int m = 0;
    int k = 0;
    int tileRows = 0;
    std::vector<int8_t> codes;
    std::vector<int8_t> residuals;
    std::vector<int8_t> thirds;
    std::vector<float> scales;
    std::vector<float> sums;
};
// On all cores.
Activations quantize(const float* x, int m, int k, Kernel kernel = bestKernel());

// One panel: 16 weight rows over `depth` inputs. codes[(c / 4) · 64 + r · 4 + c % 4] is the code
// of row r at input c: one 64-byte line holds four inputs of all 16 rows, as VNNI reads them.
struct Panel {
    alignas(64) uint8_t codes[depthBlock * panelWidth];
    alignas(64) float scales[depthBlock / groupSize * panelWidth]; // [group][row]
    alignas(64) float biases[depthBlock / groupSize * panelWidth];
};
using Pack = std::function<void(int row, int rows, int begin, int depth, Panel& panel)>;

// Computes out [m, n] over the panels [firstPanel, endPanel) on the calling thread.
void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel, const Pack& pack, Kernel kernel = bestKernel());

} // namespace IntegerMatmul
