// Made-up text for the benchmarks: deterministic words of a few syllables, with line breaks.
#pragma once

#include <cstdint>
#include <string>

// Deterministic text of made-up words with line breaks.
class WordSource {
public:
    explicit WordSource(uint32_t seed) : state_(seed) {}
    std::string word()
    {
        static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti",
                                                 "vo", "ze", "pa", "qu", "or", "el", "an"};
        std::string w;
        const int n = 1 + next() % 4;
        for (int i = 0; i < n; ++i)
            w += kSyllables[next() % 14];
        return w;
    }
    // About `bytes` of text; `term` stands in it about every `every` words (never when 0).
    std::string text(size_t bytes, const std::string& term = "", unsigned every = 0)
    {
        std::string t;
        t.reserve(bytes + 32);
        while (t.size() < bytes) {
            t += (every && next() % every == 0) ? term : word();
            t += next() % 12 == 0 ? '\n' : ' ';
        }
        return t;
    }
    uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};
