#pragma once

#include <mlx/array.h>

#include <optional>
#include <vector>

// What a text model remembers of the tokens it has seen: keys and values of the attention
// layers, the convolution window and recurrent state of the DeltaNet layers.
struct TextModelCache {
    // A DeltaNet layer's inputs of the tokens of the last decode step, so that the step's
    // first tokens can be run again when the others are taken back.
    struct Replay {
        int tokens = 0;
        // [kernel − 1, channels]: the window before the step.
        std::vector<float> window;
        // Each token's projections: [tokens, channels], [tokens, value dim], [tokens, value heads] twice.
        std::vector<float> current;
        std::vector<float> gate;
        std::vector<float> decay;
        std::vector<float> beta;
    };
    struct Layer {
        // [key heads, room, head dim]: the first `length` positions hold the tokens seen; the
        // decode step leaves room for more so that a token does not copy the whole cache.
        std::optional<mlx::core::array> keys;
        std::optional<mlx::core::array> values;
        int length = 0;
        std::optional<mlx::core::array> conv;
        std::optional<mlx::core::array> state;
        // After a decode step of several tokens, the state after its first token (during the
        // step, the state of the tokens after the first).
        std::optional<mlx::core::array> stateAfterFirst;
        Replay replay;
    };
    std::vector<Layer> layers;
    // Tokens seen so far.
    int offset = 0;
    // Tokens of the last decode step: one take-back may drop any but the first.
    int decoded = 0;
    // The rotary position of the next text token is offset + ropeDelta: an image's tokens take
    // fewer positions than tokens.
    int ropeDelta = 0;
};
