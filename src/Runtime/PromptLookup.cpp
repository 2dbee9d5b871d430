#include "PromptLookup.h"

#include <algorithm>

namespace {

// A single token in common proposes too often what does not follow.
constexpr int shortestMatch = 2;
constexpr int longestMatch = 4;

} // namespace

std::vector<int> PromptLookup::draft(const std::vector<int>& tokens, int count)
{
    const int size = int(tokens.size());
    if (count <= 0)
        return {};
    for (int length = std::min(longestMatch, size - 1); length >= shortestMatch; --length) {
        const auto suffix = tokens.end() - length;
        // The latest earlier occurrence with a token after it: a reply copies on from where it was.
        for (int start = size - length - 1; start >= 0; --start) {
            if (!std::equal(suffix, tokens.end(), tokens.begin() + start))
                continue;
            const int from = start + length;
            const int taken = std::min(count, size - from);
            return { tokens.begin() + from, tokens.begin() + from + taken };
        }
    }
    return {};
}
