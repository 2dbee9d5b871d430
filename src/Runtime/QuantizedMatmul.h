#pragma once

#include "IntegerMatmul.h"
#include "PanelMatmul.h"

#include <mlx/array.h>

#include <vector>

// x · Wᵀ for a weight quantised to 6 bits in groups of 64 (mlx's affine packing: four codes in
// three bytes, value = scale · code + bias), as an mlx operation of our own. It runs on all
// cores with AVX2 where the processor has it. More than a few rows of x (a prompt) meet the codes
// on the matrix tiles or in integer arithmetic, and few rows in integer arithmetic, unless float32
// is asked for below.
//   x: [M, K] float32; weight: [N, K·6/32] uint32; scales, biases: [N, K/64], both float32 or
//   both bfloat16.
//   Result: [M, N] float32.
mlx::core::array quantizedMatmul(const mlx::core::array& x, const mlx::core::array& weight,
    const mlx::core::array& scales, const mlx::core::array& biases);

// How products of more than a few rows of x are computed: bfloat16 on the matrix tiles (the
// default, see TileMatmul; where the processor has no tiles, int8 if it has VNNI, int16 if it
// has AVX2 alone and float32 without), int8 (needs AVX2, see IntegerMatmul), int16 (x keeps 16
// bits, as in the 16-bit decode; needs AVX2, see WordMatmul), or float32, the reference that
// tests and benchmarks compare the others with.
// Process-wide; a product takes the setting of the moment it is built. promptArithmetic() says
// what runs.
enum class PromptArithmetic { bfloat16Tiles, int8, int16, float32 };
void setPromptArithmetic(PromptArithmetic arithmetic);
PromptArithmetic promptArithmetic();

// How products of few rows of x (a decoded token) are computed: int8 (where the processor has
// AVX-512 VNNI and VBMI; x keeps 21 bits of each group's largest value), the same with several
// rows (a draft being checked) on the matrix tiles (the default; int8 where the processor has no
// AMX-INT8), int16 (x keeps 16 bits; what the int8 kinds become with AVX2 alone), or float32, the
// reference (without AVX2, whatever is asked). The int8 kinds give the same bits. Process-wide as
// the above; decodeArithmetic() says what runs.
enum class DecodeArithmetic { int8Tiles, int8, int16, float32 };
void setDecodeArithmetic(DecodeArithmetic arithmetic);
DecodeArithmetic decodeArithmetic();

// How far ahead of the few-row kernels a weight is asked for from memory: into the first-level
// cache, as the weight streams from main memory once per token and the processor's own
// prefetching leaves the cores waiting on it; and into the second-level cache from further
// ahead, with which the int8 kernel streams up to a tenth faster. The decode benchmark reads
// memory the same way for its bound.
namespace QuantizedStream {
constexpr int prefetchBytes = 2048;
constexpr int farPrefetchBytes = 16384;
}

struct QuantizedWeight {
    mlx::core::array weight;
    mlx::core::array scales;
    mlx::core::array biases;
};

// The products of one x with several weights, in one pass over all their rows: the projections
// that read the same input cost one start of the cores instead of one each.
std::vector<mlx::core::array> quantizedMatmuls(const mlx::core::array& x, const std::vector<QuantizedWeight>& weights);

// The same products on raw buffers, for the decode step outside mlx's graph: each out [M, N]
// gets x [M, K] · its weight's transpose. The weights must be evaluated. The kernels can be
// chosen for tests; by default each is the best the processor has.
struct QuantizedProduct {
    const QuantizedWeight& weight;
    float* out;
};
void quantizedMatmuls(const float* x, int m, int k, const std::vector<QuantizedProduct>& products,
    PanelMatmul::Kernel kernel = PanelMatmul::bestKernel(), IntegerMatmul::Kernel integerKernel = IntegerMatmul::bestKernel());
// The same for the tokens of a decode step (one, or a draft's few): each row of x comes out bit
// for bit as it would alone, whatever the number of rows, so a draft's logits are plain decoding's.
void decodeMatmuls(const float* x, int m, int k, const std::vector<QuantizedProduct>& products);
// Row `row` of the weight, dequantised into out [K]: a tied embedding's lookup.
void dequantizeRow(const QuantizedWeight& weight, int row, float* out);
