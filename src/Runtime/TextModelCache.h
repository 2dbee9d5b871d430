#pragma once

#include <mlx/array.h>

#include <optional>
#include <vector>

// What a text model remembers of the tokens it has seen: keys and values of the attention
// layers, the convolution window and recurrent state of the DeltaNet layers.
struct TextModelCache {
    struct Layer {
        // [key heads, room, head dim]: the first `length` positions hold the tokens seen; the
        // decode step leaves room for more so that a token does not copy the whole cache.
        std::optional<mlx::core::array> keys;
        std::optional<mlx::core::array> values;
        int length = 0;
        std::optional<mlx::core::array> conv;
        std::optional<mlx::core::array> state;
    };
    std::vector<Layer> layers;
    // Tokens seen so far.
    int offset = 0;
    // The rotary position of the next text token is offset + ropeDelta: an image's tokens take
    // fewer positions than tokens.
    int ropeDelta = 0;
};
