#pragma once

#include <cstdint>

// A group of 64 inputs rounded to 16 bits of its largest magnitude, as the 16-bit products meet
// x: word c is x[c] · 32767 / largest rounded to nearest even, kept as int16 (the low 16 bits of
// words[c]); `scale` turns a word back into x and `sum` is the group's sum of x as rounded, for
// the weights' biases. A NaN is passed over when the largest is found. Needs AVX2.
struct RoundedGroup {
    static constexpr int size = 64;
    static constexpr float largestWord = 32767.0f;

    float scale;
    float sum;
    alignas(32) int32_t words[size];
};

RoundedGroup roundGroup(const float* x);
