#pragma once

#include <mlx/array.h>

#include <utility>

// The gated delta rule over a sequence, as one mlx operation of our own. Per value head h
// (reading key head h / (Hv/Hk)) and token t, with the state S (Dv × Dk):
//   S ← g·S;  δ = β·(v − S·k);  S ← S + δ·kᵀ;  y = S·q
//   q, k: [T, Hk, Dk]; v: [T, Hv, Dv]; g, beta: [T, Hv]; state: [Hv, Dv, Dk]; all float32.
// Returns y [T, Hv, Dv] and the new state.
std::pair<mlx::core::array, mlx::core::array> gatedDelta(const mlx::core::array& q, const mlx::core::array& k,
    const mlx::core::array& v, const mlx::core::array& g, const mlx::core::array& beta, const mlx::core::array& state);

// The same rule on raw buffers with the state updated in place: the decode step, outside mlx's
// graph. Shapes as above, without the arrays around them.
struct GatedDeltaBuffers {
    const float* q;
    const float* k;
    const float* v;
    const float* g;
    const float* beta;
    float* y;
    float* state;
};
void gatedDeltaInPlace(const GatedDeltaBuffers& buffers, int tokens, int keyHeads, int valueHeads, int dk, int dv);
