#pragma once

#include <mlx/array.h>

// Softmax attention of queries over keys and values, each query seeing the keys up to its own
// position: the queries are the last T of the L positions. Heads share keys and values in
// groups (H / Hkv queries per key head); with `causal` false every query sees every key (the
// patches of an image). An mlx operation of our own, on all cores.
//   queries: [H, T, D]; keys, values: [Hkv, L, D]; all float32. Result: [H, T, D].
mlx::core::array causalAttention(
    const mlx::core::array& queries, const mlx::core::array& keys, const mlx::core::array& values, float scale,
    bool causal = true);

// The last of `length` positions on raw buffers, for the decode step outside mlx's graph: the
// queries [H, D] see every key; keys and values sit in [Hkv, capacity, D] buffers with room
// for more positions. Result into out [H, D].
void attendLast(const float* queries, const float* keys, const float* values, float* out, int heads, int keyHeads,
    int length, int capacity, int d, float scale);
