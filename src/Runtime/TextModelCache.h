#pragma once

#include <mlx/array.h>

#include <optional>
#include <vector>

// What a text model remembers of the tokens it has seen: keys and values of the attention
// layers, the convolution window and recurrent state of the DeltaNet layers.
struct TextModelCache {
    struct Layer {
        std::optional<mlx::core::array> keys;
        std::optional<mlx::core::array> values;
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
