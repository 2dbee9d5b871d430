#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

// Cuts UTF-8 text into pieces with a Unicode regular expression: every match is a piece, and so
// is every stretch of text between matches, in order.
class PatternSplitter {
public:
    // Throws std::invalid_argument with the compiler's message when the pattern is not valid.
    explicit PatternSplitter(const std::string& pattern);
    ~PatternSplitter();
    PatternSplitter(const PatternSplitter&) = delete;
    PatternSplitter& operator=(const PatternSplitter&) = delete;

    std::vector<std::string_view> split(std::string_view text) const;

private:
    pcre2_real_code_8* m_code = nullptr;
};
