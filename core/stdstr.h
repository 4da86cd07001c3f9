// The program's string class (printf-style formatting, replace-all) and the code-page
// conversions used where text meets the file system, the C file functions and libmagic.
#pragma once

#include <string>

template <typename CT>
class CStdStr : public std::basic_string<CT> {
public:
    using Base = std::basic_string<CT>;
    CStdStr() = default;
    CStdStr(const CT* text) : Base(text ? text : Base()) {}
    CStdStr(const Base& other) : Base(other) {}

    // Replaces the contents with the printf-style formatting of fmt (narrow instance only).
    // Keeps the old contents when memory cannot be had.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Replaces every occurrence of from by to, left to right; returns how many were replaced.
    int replaceAll(const CT* from, const CT* to);
};

// The formatting exists for the narrow instance only (stdstr.cpp).
template <>
void CStdStr<char>::format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

template <typename CT>
int CStdStr<CT>::replaceAll(const CT* from, const CT* to)
{
    using Traits = std::char_traits<CT>;
    if (from == nullptr || *from == CT())
        return 0;
    static const CT kEmpty[1] = {CT()};
    if (to == nullptr)
        to = kEmpty;
    const typename Base::size_type fromLen = Traits::length(from);
    const typename Base::size_type toLen = Traits::length(to);

    // Growing text: reserve the final size once instead of once per occurrence.
    if (toLen > fromLen) {
        typename Base::size_type count = 0;
        for (auto pos = this->find(from, 0, fromLen); pos != Base::npos;
             pos = this->find(from, pos + fromLen, fromLen))
            ++count;
        if (count == 0)
            return 0;
        this->reserve(this->size() + count * (toLen - fromLen));
    }

    int replaced = 0;
    typename Base::size_type pos = 0;
    while (pos < this->size()) {
        pos = this->find(from, pos, fromLen);
        if (pos == Base::npos)
            break;
        this->replace(pos, fromLen, to, toLen);
        ++replaced;
        pos += toLen;   // the inserted text is never searched again
    }
    return replaced;
}

using CStdString = CStdStr<char>;
using CStdStringW = CStdStr<wchar_t>;

// Assign or append a C string that may point into dst's own characters.
void safeAssign(std::string& dst, const char* src);
void safeAssign(std::string& dst, const std::string& src);
void safeAppend(std::string& dst, const char* src);

// UTF-8 to wide text; text that is not valid UTF-8 is decoded as Windows-1252 instead.
// Reads up to the first NUL. Gives the empty string on failure.
std::wstring utf8ToWide(const std::string& text);

// Wide text to the narrow file-name encoding (UTF-8 on Linux); "" on failure.
// Reads up to the first NUL.
std::string wideToAnsi(const std::wstring& text);

// Wide text to UTF-8 (what the full-text library's strings become for display and storage).
std::string wideToUtf8(const std::wstring& text);
