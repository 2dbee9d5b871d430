#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The product of many rows of x with a weight of codes in groups of 64 (value = scale · code +
// bias, codes below 64) on the processor's matrix tiles (AMX): codes and x meet as bfloat16 with
// float32 sums per group, and only the group sums are scaled. x is written as two bfloat16 parts
// (x ≈ high + low), 16 bits of each value where one int8 or bfloat16 part keeps 8: the model
// turns the smallest change of its input into a thousand times larger one of its logits.
namespace TileMatmul {

constexpr int groupSize = 64;
// Weight rows per panel: two tiles of 16.
constexpr int panelWidth = 32;
// Inputs per panel: the panel's codes (32 KB) stay in the core's first cache while every row of
// x meets them.
constexpr int depthBlock = 512;

// Whether the processor has AMX with bfloat16 and the system lets this process use its tiles
// (asked once).
bool available();
// Whether the processor's tiles also multiply bytes (AMX-INT8) and the system lets this process
// use them.
bool int8Available();
// Sets the calling thread's tiles to eight of 16 rows by 64 bytes, as the products here and the
// byte products of few rows use them; _tile_release() gives them back.
void configureTiles();

// x as the tiles read it, rows padded with zeros to a multiple of 32: one tile is 16 rows by 32
// inputs, [row / 16][input / 32][row % 16][input % 32]; `sums` [row][input / 64] holds each
// group's sum of high + low (for the weights' biases). The buffers are written once, by the
// split's threads: clearing them first on one thread cost more than the split itself.
struct Activations {
    int m = 0;
    int k = 0;
    std::unique_ptr<uint16_t[]> high;
    std::unique_ptr<uint16_t[]> low;
    std::unique_ptr<float[]> sums;
};
// On all cores; needs available().
Activations split(const float* x, int m, int k);

// One panel: 32 weight rows over `depth` inputs as two tiles per 32 inputs, each 16 rows of
// input pairs: codes[((c / 32) · 2 + r / 16) · 512 + (c % 32 / 2) · 32 + (r % 16) · 2 + c % 2] is
// the code of row r at input c. Rows past the weight's end have zero codes, scales and biases.
struct Panel {
    alignas(64) uint16_t codes[depthBlock * panelWidth];
    alignas(64) float scales[depthBlock / groupSize * panelWidth]; // [group][row]
    alignas(64) float biases[depthBlock / groupSize * panelWidth];
};
using Pack = std::function<void(int row, int rows, int begin, int depth, Panel& panel)>;

// Computes out [m, n] over the panels [firstPanel, endPanel) on the calling thread.
void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel, const Pack& pack);

} // namespace TileMatmul
