#include "DraftedDecoder.h"

#include "TextModel.h"
#include "TokenSampler.h"

#include <mlx/ops.h>

#include <algorithm>

namespace mx = mlx::core;

namespace {

// Drafts refused in a row pause drafting for twice as many tokens each time, up to this.
constexpr int longestPause = 64;

mx::array row(const mx::array& rows, int index)
{
    return mx::reshape(mx::slice(rows, { index, 0 }, { index + 1, rows.shape(1) }), { rows.shape(1) });
}

} // namespace

DraftedDecoder::DraftedDecoder(const TextModel& model, Drafter drafter, Options options)
    : m_model(model)
    , m_drafter(std::move(drafter))
    , m_options(options)
    , m_length(options.draftLength)
{
}

void DraftedDecoder::generate(TextModelCache& cache, const mx::array& logits, TokenSampler& sampler, std::vector<int> tokens,
    int maxTokens, const std::set<int>& stopTokens, const std::function<bool(int)>& take)
{
    int generated = 0;
    // Takes a token into the reply; false when the reply ends there.
    const auto emit = [&](int token) {
        if (stopTokens.count(token))
            return false;
        sampler.remember(token);
        tokens.push_back(token);
        ++generated;
        return take(token) && generated < maxTokens;
    };
    if (maxTokens <= 0)
        return;
    int next = sampler.next(logits);
    while (emit(next)) {
        const std::vector<int> draft = nextDraft(tokens, maxTokens - generated - 1);
        std::vector<int> run { next };
        run.insert(run.end(), draft.begin(), draft.end());
        const mx::array rows = m_model.decode(run, cache);
        ++m_counts.steps;
        // The draft's tokens one by one while the sampler takes them, each checked against the
        // logits of the tokens before it.
        int accepted = 0;
        for (; accepted < int(draft.size()); ++accepted) {
            const int token = sampler.check(row(rows, accepted), draft[size_t(accepted)]);
            if (token != draft[size_t(accepted)]) {
                next = token;
                break;
            }
            if (!emit(token))
                return;
        }
        learn(int(draft.size()), accepted);
        if (accepted == int(draft.size()))
            next = sampler.next(row(rows, accepted));
        else
            m_model.dropLast(cache, int(draft.size()) - accepted);
    }
}

std::vector<int> DraftedDecoder::nextDraft(const std::vector<int>& tokens, int room)
{
    if (!m_drafter)
        return {};
    if (m_pause > 0) {
        --m_pause;
        return {};
    }
    const int count = std::min(m_length, room);
    std::vector<int> draft = m_drafter(tokens, count);
    draft.resize(std::min(draft.size(), size_t(std::max(0, count))));
    return draft;
}

void DraftedDecoder::learn(int drafted, int accepted)
{
    m_counts.drafted += drafted;
    m_counts.accepted += accepted;
    if (drafted == 0 || !m_options.backOff)
        return;
    // A refused draft halves the next one's length and a wholly accepted one doubles it: a step
    // checking a long draft costs several one-token steps.
    if (accepted == 0)
        m_length = std::max(1, m_length / 2);
    else if (accepted == drafted)
        m_length = std::min(m_options.draftLength, 2 * m_length);
    m_refused = accepted == 0 ? m_refused + 1 : 0;
    m_pause = m_refused == 0 ? 0 : std::min(longestPause, 1 << std::min(m_refused - 1, 6));
}
