// The string class's formatting and replace-all, the alias-safe assign and append, and the
// conversions between UTF-8, Windows-1252 and wide text.
#include "core/stdstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each byte becomes two upper-case hex digits, separated by spaces, so a failure shows raw bytes:
// "\xc3\xbc" prints as "C3 BC".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes from 0x80 upward non-negative, so the shift and
        // the mask index digits with values 0 to 15.
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(StdStrFormat, FormatsArgumentsAndReplacesOldContents)
{
    CStdString s("old contents that are longer");
    // The old contents are longer than the result, and nothing of them may remain after format.
    s.format("%s%s", "/app/", "index.xml");
    EXPECT_EQ(s, "/app/index.xml");

    // "%5.2f" pads 2.50 to width 5 with one leading space, and "%%" gives a single percent sign.
    s.format("%04d-%02d|%5.2f|%c|%%", 7, 3, 2.5, 'x');
    EXPECT_EQ(s, "0007-03| 2.50|x|%");

    s.format("%s", "");
    EXPECT_EQ(s, "");
}

TEST(StdStrFormat, LongResultsComeOutWholeAroundTheFirstBufferSize)
{
    // 2,047 characters fit the first buffer; 2,048 and more need the retry, which must read
    // the arguments again from the start.
    for (const size_t length : {size_t(2046), size_t(2047), size_t(2048), size_t(2049), size_t(5000),
                                size_t(100000)}) {
        // The body is four characters short, so body plus "42|z" is exactly `length`. For 2048
        // that is 2,044 letters plus 4.
        const std::string body(length - 4, 'a');
        CStdString s;
        s.format("%s%d|%s", body.c_str(), 42, "z");
        // The size is asserted first, so a wrong length stops the iteration before a long string
        // is compared and printed.
        ASSERT_EQ(s.size(), length) << length;
        EXPECT_EQ(s, body + "42|z") << length;
    }
}

TEST(StdStrFormat, NullTextAndDefaultAreEmpty)
{
    // A null narrow or wide pointer builds an empty string rather than being read.
    EXPECT_TRUE(CStdString(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(CStdStringW(static_cast<const wchar_t*>(nullptr)).empty());
    EXPECT_EQ(CStdString(std::string("abc")), "abc");
}

TEST(StdStrReplaceAll, NarrowCases)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
        int count;
    };
    // Matches are found left to right and never overlap: "aaa" with "aa" replaced gives "ba", and
    // the last a is too short to match. An empty or null `from` replaces nothing, a null `to`
    // deletes each match, and the count is the number of replacements.
    const Case cases[] = {
        {"a*b*", "*", ".*", "a.*b.*", 2},
        {"aaa", "aa", "b", "ba", 1},
        {"abc", "b", "bb", "abbc", 1},
        {"aaaa", "a", "aa", "aaaaaaaa", 4},      // inserted text is not searched again
        {"abcabc", "abc", "", "", 2},
        {"abc", "", "x", "abc", 0},
        {"abc", nullptr, "x", "abc", 0},
        {"a-b-c", "-", nullptr, "abc", 2},
        {"", "a", "b", "", 0},
        {"abc", "abcd", "x", "abc", 0},
        {"abc", "x", "yyyy", "abc", 0},
        {"line\nline\n", "\n", " ", "line line ", 2},
    };
    for (const Case& c : cases) {
        CStdString s(c.text);
        EXPECT_EQ(s.replaceAll(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s, c.expected) << c.text;
    }
}

TEST(StdStrReplaceAll, WideTextAndManyOccurrences)
{
    // The wide variant counts and replaces one-character matches the same way: two ü become "ue".
    CStdStringW w(L"Gr\u00fc\u00dfe Gr\u00fc\u00dfe");
    EXPECT_EQ(w.replaceAll(L"\u00fc", L"ue"), 2);
    EXPECT_EQ(w, L"Grue\u00dfe Grue\u00dfe");

    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "x<";
    CStdString s(many);
    // Each "x<" grows from 2 to 5 characters, so 10,000 pairs give 50,000 characters and 10,000
    // replacements.
    EXPECT_EQ(s.replaceAll("<", "&lt;"), 10000);
    EXPECT_EQ(s.size(), 10000u * 5);
    EXPECT_EQ(s.substr(0, 10), "x&lt;x&lt;");
}

TEST(StdStrSafe, AssignFromOwnCharactersAndNull)
{
    std::string dst = "abcdef";
    // The source points inside dst itself, so the tail "cdef" has to be taken before dst is
    // overwritten.
    safeAssign(dst, dst.c_str() + 2);
    EXPECT_EQ(dst, "cdef");

    // A pointer to dst's own terminator is the empty tail, which empties dst.
    safeAssign(dst, dst.c_str() + dst.size());   // its own terminator: the empty tail
    EXPECT_EQ(dst, "");

    dst = "abc";
    safeAssign(dst, static_cast<const char*>(nullptr));
    EXPECT_EQ(dst, "");

    dst = "abc";
    safeAssign(dst, "other text");
    EXPECT_EQ(dst, "other text");

    dst = "same";
    // Assigning a string to itself leaves it unchanged.
    safeAssign(dst, dst);
    EXPECT_EQ(dst, "same");

    const std::string src = "copied";
    safeAssign(dst, src);
    EXPECT_EQ(dst, "copied");
}

TEST(StdStrSafe, AppendOwnCharactersWhileTheBufferGrows)
{
    // For each length, dst is shrunk so that its capacity is close to its size. Appending its own
    // characters then needs a larger buffer while the source still points into the old one.
    for (const size_t length : {size_t(3), size_t(15), size_t(16), size_t(100), size_t(4000)}) {
        std::string dst(length, 'q');
        // The leading 'a' makes the order visible: the doubled string must show 'a' at the start
        // of both halves.
        dst[0] = 'a';
        dst.shrink_to_fit();
        const std::string expected = dst + dst;
        safeAppend(dst, dst.c_str());
        EXPECT_EQ(dst, expected) << length;
    }

    std::string dst = "abcdef";
    // With enough capacity reserved, the append of "def", taken from dst + 3, happens in place:
    // "abcdef" becomes "abcdefdef".
    dst.reserve(100);                   // room enough: appended directly
    safeAppend(dst, dst.c_str() + 3);
    EXPECT_EQ(dst, "abcdefdef");

    // A null source appends nothing.
    safeAppend(dst, nullptr);
    EXPECT_EQ(dst, "abcdefdef");
    safeAppend(dst, "!");
    EXPECT_EQ(dst, "abcdefdef!");
}

TEST(Encodings, Utf8AndWindows1252DecodeToTheSameText)
{
    const std::wstring expected = L"Gr\u00fc\u00dfe";
    EXPECT_EQ(utf8ToWide("Gr\xc3\xbc\xc3\x9f" "e"), expected);
    // These five bytes are not valid UTF-8, so the whole text falls back to Windows-1252 and gives
    // the same word as the UTF-8 form above.
    EXPECT_EQ(utf8ToWide(std::string("\x47\x72\xfc\xdf\x65")), expected);
    EXPECT_EQ(utf8ToWide("").size(), 0u);
    EXPECT_EQ(utf8ToWide("plain ASCII"), L"plain ASCII");
}

TEST(Encodings, InvalidUtf8FallsBackToWindows1252ForTheWholeText)
{
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // The first three cases are valid UTF-8. In the others, once any sequence is invalid, every
    // byte is read as a Windows-1252 character, even a valid sequence beside the bad one:
    // "\xc3\xbc\xfc" gives three characters, not ü plus one. Bytes undefined in Windows-1252 keep
    // their own value.
    const Case cases[] = {
        // Valid UTF-8 of one to four bytes.
        {"\xe2\x82\xac", L"\u20ac"},
        {"\xf0\x9f\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"\xf4\x8f\xbf\xbf", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
        // Not UTF-8: every byte in Windows-1252, also the valid sequence beside a bad one.
        {"\x80", L"\u20ac"},
        {"\xc3\xbc\xfc", L"\u00c3\u00bc\u00fc"},
        {"\xc0\x80", L"\u00c0\u20ac"},                       // overlong NUL
        {"\xe0\x80\xaf", L"\u00e0\u20ac\u00af"},             // overlong '/'
        {"\xed\xa0\x80", L"\u00ed\u00a0\u20ac"},             // surrogate
        {"\xf4\x90\x80\x80", L"\u00f4\u0090\u20ac\u20ac"},   // above U+10FFFF
        {"\xe2\x82", L"\u00e2\u201a"},                       // cut sequence
        {"\x81\x8d\x8f\x90\x9d", L"\u0081\u008d\u008f\u0090\u009d"},   // undefined in 1252
        {"\x9f\xff", L"\u0178\u00ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToWide(c.bytes), c.expected) << hex(c.bytes);
}

TEST(Encodings, ConversionsEndAtTheFirstNul)
{
    // Conversion stops at an embedded NUL, so the invalid byte after it never causes the
    // Windows-1252 fallback.
    EXPECT_EQ(utf8ToWide(std::string("ab\0\xff", 4)), L"ab");
    EXPECT_EQ(wideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(wideToUtf8(L"a\u00fc"), "a\xc3\xbc");
}

// Surrogates, values above 0x10FFFF and a negative wchar_t each become U+FFFD, encoded as EF BF
// BD. wideToAnsi must give exactly the same bytes as wideToUtf8.
TEST(Encodings, WideToUtf8ReplacesWhatIsNoCharacter)
{
    struct Case {
        std::wstring text;
        std::string expected;
    };
    const Case cases[] = {
        {L"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
        {L"\u20ac\u07ff\u0800\uffff", "\xe2\x82\xac\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xf4\x8f\xbf\xbf"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xef\xbf\xbd"},
        {std::wstring(1, static_cast<wchar_t>(0xDFFF)), "\xef\xbf\xbd"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xef\xbf\xbd"},
        {std::wstring(1, static_cast<wchar_t>(-1)), "\xef\xbf\xbd"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        // The bytes are compared as hex strings so that a failure prints readable text instead of
        // raw bytes.
        EXPECT_EQ(hex(wideToUtf8(c.text)), hex(c.expected));
        EXPECT_EQ(hex(wideToAnsi(c.text)), hex(c.expected));
    }
}

TEST(Encodings, EveryCharacterSurvivesTheRoundTrip)
{
    std::wstring all;
    // The loop covers every code point below 0x3000 and then every 97th up to 0x10FFFF. It starts
    // at 1 because a NUL would end the conversion, and it skips surrogates because they come back
    // as U+FFFD.
    for (wchar_t c = 1; c < 0x110000; c += (c < 0x3000 ? 1 : 97))
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(c);
    EXPECT_EQ(utf8ToWide(wideToUtf8(all)), all);
}
