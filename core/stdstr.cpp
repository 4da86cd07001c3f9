// The string class's formatting, the alias-safe assign and append, and the conversions
// between UTF-8, the legacy code page and wide text.
#include "core/stdstr.h"

#include "core/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

// Formats into a heap buffer that starts at 2048 bytes and grows until vsnprintf reports an output
// that fits, then copies it into the string; if an allocation fails, the old contents stay.
template <>
__attribute__((format(printf, 2, 3))) void CStdStr<char>::format(const char* fmt, ...)
{
    size_t size = 2048;
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr)
        return;

    va_list args;
    va_start(args, fmt);
    for (;;) {
        // Each attempt formats from its own copy: a va_list cannot be reused once consumed.
        va_list attempt;
        va_copy(attempt, args);
        const int n = std::vsnprintf(buffer, size, fmt, attempt);
        va_end(attempt);

        // A result equal to size would have lost its last character to the terminator, so it only
        // fits when strictly smaller.
        if (n >= 0 && static_cast<size_t>(n) < size) {
            try {
                Base::assign(buffer, static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                // The old contents stay.
            }
            break;
        }
        // Example: a 3000-character result makes the first call return 3000, so the buffer becomes
        // 3001 bytes and the second attempt fits; a negative return just doubles the size.
        const size_t newSize = n >= 0 ? static_cast<size_t>(n) + 1 : size * 2;
        char* grown = static_cast<char*>(std::realloc(buffer, newSize));
        if (grown == nullptr)
            break;
        buffer = grown;
        size = newSize;
    }
    va_end(args);
    std::free(buffer);
}

namespace {

// Whether p points into s's characters or at its terminator.
bool pointsInto(const std::string& s, const char* p)
{
    // std::less_equal gives a total order even for pointers into unrelated objects, where the
    // built-in <= would not.
    std::less_equal<const char*> le;
    return le(s.data(), p) && le(p, s.data() + s.size());
}

std::string upToFirstNul(const std::string& text)
{
    const auto nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

} // namespace

void safeAssign(std::string& dst, const char* src)
{
    if (src == nullptr) {
        dst.clear();
        return;
    }
    if (pointsInto(dst, src)) {
        // substr builds the tail before the assignment overwrites dst. Example: dst "hello" and
        // src at offset 2 give "llo".
        dst = dst.substr(static_cast<size_t>(src - dst.data()));
        return;
    }
    dst.assign(src);
}

void safeAssign(std::string& dst, const std::string& src)
{
    if (dst.data() == src.data())
        return;
    dst.clear();
    dst.assign(src);
}

void safeAppend(std::string& dst, const char* src)
{
    if (src == nullptr)
        return;
    const size_t len = std::char_traits<char>::length(src);
    // The source is copied first only when the append would reach capacity and reallocate, freeing
    // the buffer src points into. Example: size 10, capacity 15 and 5 characters from inside dst
    // give 15 >= 15, so it is copied.
    if (pointsInto(dst, src) && dst.size() + len >= dst.capacity()) {
        const std::string copy(src, len);   // the buffer moves while appending
        dst.append(copy);
        return;
    }
    dst.append(src, len);
}

std::wstring utf8ToWide(const std::string& text)
{
    try {
        const std::string bytes = upToFirstNul(text);
        std::wstring out;
        // Bytes that fail the UTF-8 decoding are decoded again in the legacy code page.
        if (!platform::decodeUtf8(bytes, out))
            platform::decodeLegacyCodePage(bytes, out);
        return out;
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::string wideToAnsi(const std::wstring& text)
{
    try {
        const auto nul = text.find(L'\0');
        return platform::encodeFileName(nul == std::wstring::npos ? text : text.substr(0, nul));
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string wideToUtf8(const std::wstring& text)
{
    try {
        // Unlike the two conversions above, the text is not cut at the first NUL.
        return platform::encodeUtf8(text);
    } catch (const std::exception&) {
        return std::string();
    }
}
