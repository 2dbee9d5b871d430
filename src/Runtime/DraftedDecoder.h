#pragma once

#include <mlx/array.h>

#include <functional>
#include <set>
#include <vector>

class TextModel;
class TokenSampler;
struct TextModelCache;

// Generates a reply reading the weights once for several tokens: a drafter proposes the tokens
// to come, one decode step checks them all, and the tokens the sampler accepts are kept with
// the one it picks in place of the first it refuses. The reply is what one token at a time
// gives: the same tokens when greedy, tokens drawn from the same distribution otherwise.
class DraftedDecoder {
public:
    // Up to `count` tokens to follow `tokens` (the prompt and the reply so far); none given,
    // the decoder decodes one token at a time.
    using Drafter = std::function<std::vector<int>(const std::vector<int>& tokens, int count)>;
    struct Options {
        int draftLength = 8;
        // Drafts less often and shorter while they keep being refused, so that they cost little
        // where the reply copies nothing.
        bool backOff = true;
    };
    struct Counts {
        int steps = 0;
        int drafted = 0;
        int accepted = 0;
    };

    DraftedDecoder(const TextModel& model, Drafter drafter, Options options);

    // The reply after a prompt whose tokens the cache holds, `logits` those of its last token.
    // Each token goes to `take`, which returns false to end the reply; a stop token ends it
    // unseen, and so does the limit of tokens.
    void generate(TextModelCache& cache, const mlx::core::array& logits, TokenSampler& sampler, std::vector<int> tokens,
        int maxTokens, const std::set<int>& stopTokens, const std::function<bool(int)>& take);

    const Counts& counts() const { return m_counts; }

private:
    std::vector<int> nextDraft(const std::vector<int>& tokens, int room);
    void learn(int drafted, int accepted);

    const TextModel& m_model;
    Drafter m_drafter;
    Options m_options;
    Counts m_counts;
    // The next draft's length at most; tokens to decode without a draft before the next one;
    // the drafts refused in a row.
    int m_length;
    int m_pause = 0;
    int m_refused = 0;
};
