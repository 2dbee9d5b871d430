#pragma once

#include <vector>

// The tokens of a prompt with images, ready for the text model: each image's one pad token
// widened to one pad per image feature, and the three rotary positions (time, row, column) of
// every token. Text tokens count on one by one; an image's tokens start where the text stands
// and add their row and column; the text after an image goes on after its largest position.
struct ImagePrompt {
    // An image's size in image tokens (merge windows).
    struct Grid {
        int rows;
        int columns;
    };

    std::vector<int> tokens;
    // [3][tokens]: the time positions, then the rows, then the columns.
    std::vector<int> positions;
    // The position of the first token after the prompt minus the prompt's length.
    int ropeDelta = 0;

    // Throws std::invalid_argument when the prompt holds another number of pads than images.
    static ImagePrompt expand(const std::vector<int>& tokens, int padToken, const std::vector<Grid>& grids);
};
