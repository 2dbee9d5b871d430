/*
 * Walks the prompt once, copying text tokens and widening each pad to rows × columns pads, while
 * `next` carries the position across both kinds. Positions are gathered per token and laid out
 * axis by axis at the end.
 */
#include "ImagePrompt.h"

#include <algorithm>
#include <array>
#include <stdexcept>

ImagePrompt ImagePrompt::expand(const std::vector<int>& tokens, int padToken, const std::vector<Grid>& grids)
{
    // Keeps `grids[image++]` below in range.
    if (size_t(std::count(tokens.begin(), tokens.end(), padToken)) != grids.size())
        throw std::invalid_argument("The prompt's image places do not match its images.");
    ImagePrompt prompt;
    std::vector<std::array<int, 3>> positions;
    int next = 0;
    size_t image = 0;
    for (int token : tokens) {
        if (token != padToken) {
            prompt.tokens.push_back(token);
            positions.push_back({ next, next, next });
            ++next;
            continue;
        }
        const Grid grid = grids[image++];
        for (int row = 0; row < grid.rows; ++row) {
            for (int column = 0; column < grid.columns; ++column) {
                prompt.tokens.push_back(padToken);
                positions.push_back({ next, next + row, next + column });
            }
        }
        next += std::max(grid.rows, grid.columns);
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (const std::array<int, 3>& position : positions)
            prompt.positions.push_back(position[size_t(axis)]);
    }
    // With text, a 2 × 3 image and text again, next goes 0, 1, 4, 5 over 8 tokens, so the delta is
    // −3.
    prompt.ropeDelta = next - int(prompt.tokens.size());
    return prompt;
}
