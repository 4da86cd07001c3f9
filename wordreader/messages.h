// The Word reader's diagnostic channel and its checked allocation. Messages go to standard
// error, never into the text. A fatal message abandons the current document only: it throws
// WordFatalError, which the conversion driver catches after releasing the document's state.
#pragma once

#include <cstddef>
#include <stdexcept>

// Caller's text sink: text bytes (UTF-8), their length, the caller's pointer.
typedef void (*TextCallback)(const char* text, size_t length, void* userData);

class WordFatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the formatted message and a newline to standard error. Code 0 returns; any other
// code throws WordFatalError carrying the message.
void reportMessage(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Allocation of every reader buffer. A size or count of 0 takes one byte; failure is fatal
// ("Memory allocation failed, unable to continue").
void* checkedMalloc(size_t size);
void* checkedCalloc(size_t count, size_t size);
void* checkedRealloc(void* block, size_t size);
