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

// One token's rule for one value head on raw buffers, its state [Dv, Dk] updated in place: the
// decode step, outside mlx's graph, runs it for each head within a job of its own.
struct GatedDeltaHead {
    const float* q;
    const float* k;
    const float* v;
    float g;
    float beta;
    float* y;
    float* state;
};
void gatedDeltaHead(const GatedDeltaHead& head, int dk, int dv);
