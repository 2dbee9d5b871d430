#pragma once

#include <vector>

// Drafts the continuation of a reply from the text it has so far: a reply that rewrites its
// request copies much of it. The longest run of the last tokens (up to a few) found earlier in
// the prompt or the reply proposes the tokens that followed it there.
class PromptLookup {
public:
    // Up to `count` tokens to follow `tokens`; none when their last tokens occur nowhere before.
    static std::vector<int> draft(const std::vector<int>& tokens, int count);
};
