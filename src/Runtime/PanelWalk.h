#pragma once

#include <algorithm>
#include <cstddef>

// The order in which the integer products meet a weight handed over in panels: for each block of
// inputs, each panel is packed once and met by every tile of rows of x while it sits in the
// core's cache. A tile's sums go straight into out [m, n], set at the first block and added to at
// the others, or through `edge` (tileRows · panelWidth floats) where the tile or the panel is cut
// short.
namespace PanelWalk {

struct Shape {
    int m;
    int n;
    int k;
    int tileRows;
    int panelWidth;
    int depthBlock;
};

// pack(row, rows, begin, depth) packs weight rows [row, row + rows) over inputs [begin, begin +
// depth); multiplyTile(m, begin, depth, out, stride, first) computes x's rows [m, m + tileRows)
// by the panel into out (rows `stride` apart), setting the sums when `first`, else adding to them.
template<typename Pack, typename MultiplyTile>
void multiply(const Shape& s, int firstPanel, int endPanel, float* out, float* edge, const Pack& pack, const MultiplyTile& multiplyTile)
{
    for (int begin = 0; begin < s.k; begin += s.depthBlock) {
        const int depth = std::min(s.depthBlock, s.k - begin);
        for (int index = firstPanel; index < endPanel; ++index) {
            const int row = index * s.panelWidth;
            const int outputs = std::min(s.panelWidth, s.n - row);
            pack(row, outputs, begin, depth);
            for (int m = 0; m < s.m; m += s.tileRows) {
                const int tokens = std::min(s.tileRows, s.m - m);
                float* target = out + size_t(m) * size_t(s.n) + size_t(row);
                if (tokens == s.tileRows && outputs == s.panelWidth) {
                    multiplyTile(m, begin, depth, target, size_t(s.n), begin == 0);
                    continue;
                }
                multiplyTile(m, begin, depth, edge, size_t(s.panelWidth), true);
                for (int t = 0; t < tokens; ++t)
                    for (int r = 0; r < outputs; ++r)
                        target[size_t(t) * size_t(s.n) + size_t(r)] = (begin == 0 ? 0.0f : target[size_t(t) * size_t(s.n) + size_t(r)])
                            + edge[t * s.panelWidth + r];
            }
        }
    }
}

} // namespace PanelWalk
