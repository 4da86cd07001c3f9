// A recording text callback for tests: collects every piece the Word reader's output delivers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct OutputTarget;

struct TextRecorder {
    std::string text;                 // everything delivered, in order
    std::vector<std::string> pieces;  // each callback call on its own
};

// The callback: appends the bytes to the TextRecorder named by userData.
void recordText(const char* text, size_t length, void* userData);

// Points the target's callback at the recorder.
void attachRecorder(OutputTarget* target, TextRecorder* recorder);

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. This is what the
// text extraction's decoder accepts; a chunk that fails it would be dropped there.
bool isStrictUtf8(const char* bytes, size_t length);
