#pragma once

#include <functional>

// The product of many rows of x with a weight that is handed over in panels: `pack` writes the
// weight rows [row, row + rows) over the inputs [begin, begin + depth), transposed, so that the
// 16 rows' values of one input sit side by side (panel[c · 16 + r]); rows past the weight's end
// are zero. Each panel is packed once per block of inputs and met by several rows of x at a
// time, the sums in registers, while the block of x (256 inputs of every row) stays in the core's
// cache. Needs AVX2 and FMA; uses AVX-512 where the processor has it.
namespace PanelMatmul {

constexpr int panelWidth = 16;

struct Product {
    const float* x; // [m, k]
    float* out; // [m, n]
    int m;
    int n;
    int k;
};

using Pack = std::function<void(int row, int rows, int begin, int depth, float* panel)>;

// Six rows of x by two AVX2 vectors, or twelve rows by one AVX-512 vector.
enum class Kernel { avx2, avx512 };
Kernel bestKernel();
bool supports(Kernel kernel);

inline int panels(int n) { return (n + panelWidth - 1) / panelWidth; }

// Computes the outputs of the panels [firstPanel, endPanel) on the calling thread.
void multiply(const Product& p, int firstPanel, int endPanel, const Pack& pack, Kernel kernel = bestKernel());

} // namespace PanelMatmul
