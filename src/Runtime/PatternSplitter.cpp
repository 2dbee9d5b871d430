/*
 * Cuts a text into the matches of a regular expression and the stretches between them, using
 * PCRE2. The pattern is compiled once in the constructor and reused by each split, which walks the
 * text from match to match. The pieces are views into the caller's text, in order and with nothing
 * left out, so that text must outlive them.
 */
#include "PatternSplitter.h"

// Must come before the include: it selects the 8-bit functions, which fit UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace {

// Frees the match data on every way out of split; copying is off because two owners would free it
// twice.
struct MatchData {
    explicit MatchData(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr))
    {
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

// The length of the UTF-8 character that starts with this byte (1 for a stray byte).
size_t characterLength(unsigned char lead)
{
    // Tested from the highest down: 0xE2 fails the first test, passes the second and gives 3.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

PatternSplitter::PatternSplitter(const std::string& pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP makes classes such as \w and \d follow Unicode properties instead of ASCII.
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
        &error, &offset, nullptr);
    if (!m_code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument(reinterpret_cast<const char*>(message));
    }
    // The result is not checked: without JIT support, pcre2_match falls back to interpreting the
    // pattern.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
}

PatternSplitter::~PatternSplitter() { pcre2_code_free(m_code); }

std::vector<std::string_view> PatternSplitter::split(std::string_view text) const
{
    std::vector<std::string_view> pieces;
    const MatchData match(m_code);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t start = 0;
    size_t gapStart = 0;
    while (start < text.size()) {
        // The text is valid UTF-8 (it comes from a QString), so the check can be skipped.
        const int found = pcre2_match(m_code, subject, text.size(), start, PCRE2_NO_UTF_CHECK, match.data, nullptr);
        if (found < 0)
            break;
        const PCRE2_SIZE* range = pcre2_get_ovector_pointer(match.data);
        // An empty match yields no piece; the search moves on by a whole character, as PCRE2 must
        // not start inside one. gapStart stays, so \d* on "ab1" gives "ab" and "1".
        if (range[1] == range[0]) {
            start = range[0] + characterLength(static_cast<unsigned char>(text[range[0]]));
            continue;
        }
        if (range[0] > gapStart)
            pieces.push_back(text.substr(gapStart, range[0] - gapStart));
        pieces.push_back(text.substr(range[0], range[1] - range[0]));
        start = gapStart = range[1];
    }
    if (gapStart < text.size())
        pieces.push_back(text.substr(gapStart));
    return pieces;
}
