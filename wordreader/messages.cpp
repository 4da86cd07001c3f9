// Diagnostics and checked allocation of the Word reader.
#include "wordreader/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kNoMemory[] = "Memory allocation failed, unable to continue";

// Largest single block the reader ever asks for; anything larger is a damaged size field.
const size_t kMaxAllocation = size_t(1) << 31;

} // namespace

void reportMessage(int code, const char* fmt, ...)
{
    // The message is formatted into 1023 bytes plus the terminator, so a longer text is cut short
    // by vsnprintf, both on standard error and in the thrown WordFatalError.
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", buffer);
    if (code != 0)
        throw WordFatalError(buffer);
}

void* checkedMalloc(size_t size)
{
    // A zero request becomes one byte, so a null from malloc can only mean failure and never the
    // permitted empty result.
    if (size == 0)
        size = 1;
    void* block = size <= kMaxAllocation ? std::malloc(size) : nullptr;
    if (block == nullptr)
        reportMessage(1, "%s", kNoMemory);
    return block;
}

void* checkedCalloc(size_t count, size_t size)
{
    if (count == 0)
        count = 1;
    if (size == 0)
        size = 1;
    // Dividing the cap by size rather than multiplying count by size keeps the check itself from
    // overflowing; with size 8 at most 268435456 elements pass.
    void* block = count <= kMaxAllocation / size ? std::calloc(count, size) : nullptr;
    if (block == nullptr)
        reportMessage(1, "%s", kNoMemory);
    return block;
}

void* checkedRealloc(void* block, size_t size)
{
    if (size == 0)
        size = 1;
    // Above the cap realloc is not called at all; when realloc fails the old block is left as it
    // was, and reportMessage then throws.
    void* grown = size <= kMaxAllocation ? std::realloc(block, size) : nullptr;
    if (grown == nullptr)
        reportMessage(1, "%s", kNoMemory);
    return grown;
}
