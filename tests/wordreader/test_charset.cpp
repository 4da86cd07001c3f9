// Character translation: code pages, Symbol font, control codes, capitals, UTF-8 and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "wordreader/charset.h"

namespace {

// One check of translateCharacter: the input code, the generation's version number, the Macintosh
// flag and the code point expected.
struct TranslateCase {
    unsigned code;
    int version;
    bool macintosh;
    unsigned expected;
};

// 8-bit Word for Windows text in the code page of its language or font; Word 97, Word for DOS
// and Mac Word keep theirs, and 1252 is the fallback.
TEST(TranslateCharacter, EightBitCodePages)
{
    // Language identifiers paired with the code page codePageOfLanguage must give for each.
    struct Language {
        unsigned id, codePage;
    } languages[] = {{0x0419, 1251}, {0x0422, 1251}, {0x0C1A, 1251}, {0x041A, 1250}, {0x0405, 1250},
                     {0x0408, 1253}, {0x041F, 1254}, {0x040D, 1255}, {0x0401, 1256}, {0x0427, 1257},
                     {0x042A, 1258}, {0x041E, 874},  {0x0409, 1252}, {0x0407, 1252}, {0x0411, 1252}};
    for (const Language& l : languages)
        EXPECT_EQ(codePageOfLanguage(l.id), l.codePage) << std::hex << l.id;
    // Font character-set numbers paired with their code page. A 0 means the set chooses no page.
    struct Set {
        unsigned set, codePage;
    } sets[] = {{204, 1251}, {238, 1250}, {161, 1253}, {162, 1254}, {177, 1255}, {178, 1256},
                {186, 1257}, {163, 1258}, {222, 874},  {0, 0},      {1, 0},      {2, 0},
                {128, 0},    {255, 0},    {77, 0}};
    for (const Set& s : sets)
        EXPECT_EQ(codePageOfCharacterSet(s.set), s.codePage) << s.set;

    // Each case first makes codePage the 8-bit page and then translates one code under a version
    // and Macintosh flag.
    struct Case {
        unsigned codePage, code;
        int version;
        bool macintosh;
        unsigned expected;
    } cases[] = {
        {1251, 0xC0, 6, false, 0x0410}, {1251, 0xFF, 7, false, 0x044F}, {1251, 0x98, 2, false, '?'},
        {1250, 0xA3, 6, false, 0x0141}, {1253, 0xC1, 6, false, 0x0391}, {874, 0xA1, 6, false, 0x0E01},
        {1255, 0xE0, 6, false, 0x05D0}, {1256, 0xC7, 6, false, 0x0627}, {1257, 0xC0, 6, false, 0x0104},
        // Word 97 text, Word for DOS and Mac Word are not decoded in it.
        {1251, 0xC0, 8, false, 0x00C0}, {1251, 0x80, 8, false, 0x20AC}, {1251, 0xC0, 0, false, 0x2514},
        {1251, 0xC0, 6, true, 0x00BF},
        // Pages the reader does not decode 8-bit text in leave 1252.
        {932, 0xC0, 6, false, 0x00C0}, {65001, 0xE9, 6, false, 0x00E9}, {0, 0x93, 6, false, 0x201C},
    };
    for (const Case& c : cases) {
        setEightBitCodePage(c.codePage);
        EXPECT_EQ(translateCharacter(c.code, 0, c.version, c.macintosh), c.expected)
            << c.codePage << " " << std::hex << c.code;
    }
    // setEightBitCodePage returns the page it took. 932 is not a page the reader decodes, so it
    // falls back to 1252.
    EXPECT_EQ(setEightBitCodePage(1251), 1251u);
    EXPECT_EQ(setEightBitCodePage(932), 1252u);
    // Page 0 is left in place for the tests after this one; the cases above show it behaves as
    // 1252, with 0x93 giving 0x201C.
    setEightBitCodePage(0);
}

TEST(TranslateCharacter, CodePagesSymbolFontAndControlCodes)
{
    // The second argument of translateCharacter is 0 throughout. Only the note-reference test
    // below passes another value.
    const TranslateCase cases[] = {
        // Code pages: 0x80-0x9F always, 0xA0-0xFF up to Word 7.
        {0x93, 6, false, 0x201C}, {0x93, 0, false, 0x00F4}, {0x93, 5, true, 0x00EC},
        {0x93, 8, false, 0x201C}, {0x80, 8, false, 0x20AC}, {0x80, 0, false, 0x00C7},
        {0xE9, 6, false, 0x00E9}, {0xE9, 8, false, 0x00E9}, {0xE1, 0, false, 0x00DF},
        {0xDB, 8, true, 0x00DB}, {0xA0, 0, false, 0x00E1}, {0xFF, 0, false, 0x00A0},
        // The five undefined places of code page 1252.
        {0x81, 6, false, '?'}, {0x81, 8, false, '?'}, {0x8D, 2, false, '?'}, {0x8F, 7, false, '?'},
        {0x90, 1, false, '?'}, {0x9D, 8, false, '?'},
        // Mac OS Roman's three differences from the current mapping.
        {0xBD, 4, true, 0x2126}, {0xDB, 5, true, 0x00A4}, {0xF0, 5, true, '?'}, {0xA5, 5, true, 0x2022},
        // Symbol font.
        {0xF061, 8, false, 0x03B1}, {0xF0B7, 8, false, 0x2022}, {0xF020, 8, false, 0x0020},
        {0xF060, 8, false, '?'}, {0xF0FF, 8, false, '?'}, {0xF0A0, 8, false, 0x20AC},
        {0xF040, 8, false, 0x201D}, {0xF0E6, 8, false, 0x239B}, {0xF01F, 8, false, 0xF01F},
        // Control codes.
        {0, 8, false, 0}, {3, 8, false, 0}, {4, 8, false, 0}, {5, 8, false, 0}, {8, 8, false, 0},
        {10, 8, false, 0}, {31, 8, false, 0}, {0x2027, 8, false, 0},
        {1, 8, false, 1}, {7, 8, false, 7}, {9, 8, false, 9}, {11, 8, false, 11}, {12, 8, false, 12},
        {13, 8, false, 13}, {14, 6, false, 14}, {30, 8, false, '-'},
        // Everything else.
        {6, 8, false, 0}, {127, 8, false, 0}, {' ', 8, false, ' '}, {'~', 8, false, '~'},
        {0x4E2D, 8, false, 0x4E2D}, {0xD83D, 8, false, 0xD83D}, {0xFFFF, 8, false, 0xFFFF},
        // No character code: never mistaken for a control value.
        {0x10000, 8, false, 0}, {0x10002, 8, false, 0},
    };
    // The failure message names code, version and flag, so one failing entry among the many can be
    // told apart.
    for (const TranslateCase& c : cases)
        EXPECT_EQ(translateCharacter(c.code, 0, c.version, c.macintosh), c.expected)
            << std::hex << "code 0x" << c.code << " version " << c.version << " mac " << c.macintosh;
}

// The conversion takes printable ASCII without translating it: the full translation must give
// each such code back in every generation and code page, one column wide.
TEST(TranslateCharacter, PlainCharactersAreThemselvesEverywhere)
{
    // 0x1F and 0x7F sit just outside the printable range. 0xF041 is a Symbol-font code whose low
    // byte is 'A', yet it is still not plain.
    EXPECT_FALSE(isPlainCharacter(0x1F));
    EXPECT_FALSE(isPlainCharacter(0x7F));
    EXPECT_FALSE(isPlainCharacter(0xF041));
    // Code page 0 and five decoded pages are each made current in turn. The loops inside check
    // every generation and both platform flags.
    for (unsigned codePage : {0u, 1250u, 1251u, 1253u, 1255u, 874u}) {
        setEightBitCodePage(codePage);
        for (int version : {0, 1, 2, 4, 5, 6, 7, 8})
            for (bool macintosh : {false, true})
                for (unsigned code = 0x20; code < 0x7F; ++code) {
                    // ASSERT rather than EXPECT stops at the first mismatch instead of reporting
                    // thousands of them.
                    ASSERT_TRUE(isPlainCharacter(code));
                    // translateOtherCharacter is the full translation path. It must agree with the
                    // plain-character shortcut for every printable ASCII code.
                    ASSERT_EQ(translateOtherCharacter(code, 0, version, macintosh), code)
                        << codePage << " " << version << " " << macintosh << " " << code;
                    ASSERT_EQ(codePointWidth(code), 1);
                }
    }
    setEightBitCodePage(0);
}

TEST(TranslateCharacter, NoteReferenceWithoutNoteListsIsUnmatched)
{
    // Code 2 is a note reference character. With no note lists loaded, position 1234 matches no
    // note and gets kCharUnmatchedNoteReference.
    EXPECT_EQ(translateCharacter(2, 1234, 8, false), kCharUnmatchedNoteReference);
}

TEST(ToCapital, AsciiAndLatin1LowerCaseOnly)
{
    // Only ASCII and Latin-1 lower case changes. 0xFF, 0xDF and 0xF7 stay as they are, and so does
    // 0x3B1 above Latin-1.
    const unsigned cases[][2] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'{', '{'}, {0xE9, 0xC9}, {0xE0, 0xC0},
        {0xFE, 0xDE}, {0xFF, 0xFF}, {0xDF, 0xDF}, {0xF7, 0xF7}, {0x3B1, 0x3B1}, {0xDE, 0xDE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toCapital(c[0]), c[1]) << std::hex << c[0];
}

TEST(EncodeUtf8, FormsLimitsAndReplacements)
{
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    };
    // Code points up to 0x1FFFFF take the four-byte form, even above U+10FFFF. Surrogates, 0xFFFE
    // and 0xFFFF give U+FFFD, and 0x200000 gives nothing.
    const Case cases[] = {
        {0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
        {0x2022, "\xE2\x80\xA2"}, {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"}, {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        // No place in the text: U+FFFD instead.
        {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"}, {0xFFFE, "\xEF\xBF\xBD"}, {0xFFFF, "\xEF\xBF\xBD"},
        {0x200000, ""},
    };
    for (const Case& c : cases) {
        // The buffer is prefilled with 'x', so the check below sees a NUL that encodeUtf8 actually
        // wrote.
        char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        size_t count = encodeUtf8(c.codePoint, out, sizeof out);
        EXPECT_EQ(std::string(out, count), c.bytes) << std::hex << c.codePoint;
        // A NUL follows the bytes written every time. When nothing is encoded, as for 0x200000, it
        // lands at out[0].
        EXPECT_EQ(out[count], '\0');
    }

    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(encodeUtf8(0x2022, small, 3), 0u);  // three bytes need room for the NUL too
    EXPECT_EQ(small[0], '\0');
    // One byte plus its NUL fits in two.
    EXPECT_EQ(encodeUtf8(0x41, small, 2), 1u);
    // A null buffer yields 0 even when a size is given.
    EXPECT_EQ(encodeUtf8(0x41, nullptr, 4), 0u);
    char untouched = 'x';
    // With size 0 nothing is written at all, not even a NUL.
    EXPECT_EQ(encodeUtf8(0x41, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');

    char bullet[4];
    // The bullet is U+2022 in three bytes, so it needs a buffer of four. A buffer of three gets
    // nothing.
    EXPECT_EQ(bulletText(bullet, sizeof bullet), 3u);
    EXPECT_STREQ(bullet, "\xE2\x80\xA2");
    EXPECT_EQ(bulletText(bullet, 3), 0u);
}

TEST(DecodeUtf8, SequencesAndTruncationNeverReadPastTheEnd)
{
    struct Case {
        std::string bytes;
        uint32_t codePoint;
        size_t consumed;
    };
    // decodeUtf8 also takes five- and six-byte forms. Each lone byte is decoded by its lead bits
    // with the absent bytes taken as zero: 0xA2 as a two-byte lead gives (0xA2 & 0x1F) << 6 =
    // 0x80, and 0xFF gives 1 << 30 = 0x40000000.
    const Case cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x80\xA2", 0x2022, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", 0x200000, 5},
        {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
        // Lone bytes: missing bytes count as zero bits, a continuation byte leads two bytes.
        {"\xE2", 0x2000, 1},
        {"\x80", 0x0, 1},
        {"\xA2", 0x80, 1},
        {"\xE2\x80", 0x2000, 2},
        {"\xFF", 0x40000000, 1},
    };
    for (const Case& c : cases) {
        // Copied into a block of exactly that size so that AddressSanitizer sees any overread.
        std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        // The sentinel shows that decodeUtf8 wrote the code point in each case.
        uint32_t codePoint = 0xDEAD;
        EXPECT_EQ(decodeUtf8(exact.get(), c.bytes.size(), &codePoint), c.consumed) << c.bytes;
        EXPECT_EQ(codePoint, c.codePoint) << c.bytes;
        EXPECT_EQ(utf8CharLength(exact.get(), c.bytes.size()), c.consumed) << c.bytes;
    }
    uint32_t codePoint = 1;
    // With length 0 nothing is consumed.
    EXPECT_EQ(decodeUtf8("A", 0, &codePoint), 0u);
    EXPECT_EQ(utf8CharLength("\xF0\x9F\x98\x80", 4), 4u);
    // A four-byte lead with only two bytes present counts just those two, never bytes past the
    // given length.
    EXPECT_EQ(utf8CharLength("\xF0\x9F", 2), 2u);
    EXPECT_EQ(utf8CharLength("x", 0), 0u);
}

TEST(CodePointWidth, ControlCombiningNarrowAndWideRanges)
{
    // Pairs of code point and expected width, mostly taken at the edges of ranges so that each
    // boundary is checked on both sides. Width 0 is for control and combining points, 1 for narrow
    // and 2 for wide.
    const uint32_t cases[][2] = {
        {0x00, 0}, {0x1F, 0}, {0x20, 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0x2FF, 1},
        {0x300, 0}, {0x301, 0}, {0x34E, 0}, {0x34F, 1}, {0x5BF, 0}, {0x5C0, 1}, {0x10FF, 1},
        {0x1100, 2}, {0x115F, 2}, {0x1160, 0}, {0x11FF, 0}, {0x1200, 1}, {0x200B, 0}, {0x2E7F, 1},
        {0x2E80, 2}, {0x3008, 2}, {0x300A, 1}, {0x300B, 1}, {0x301A, 1}, {0x301B, 1}, {0x302A, 0},
        {0x303F, 1}, {0x3099, 0}, {0x4E2D, 2}, {0xA4CF, 2}, {0xA4D0, 1}, {0xAC00, 2}, {0xD7A3, 2},
        {0xD7A4, 1}, {0xF900, 2}, {0xFAFF, 2}, {0xFB1E, 0}, {0xFE20, 0}, {0xFE30, 2}, {0xFE6F, 2},
        {0xFEFF, 0}, {0xFF00, 2}, {0xFF5F, 2}, {0xFF60, 1}, {0xFFE0, 2}, {0xFFE6, 2}, {0xFFE7, 1},
        {0xFFF9, 0}, {0xFFFB, 0}, {0xFFFC, 1}, {0x1F600, 1}, {0x20000, 2}, {0x2FFFF, 2}, {0x30000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePointWidth(c[0]), static_cast<int>(c[1])) << std::hex << "U+" << c[0];
}

TEST(DisplayWidth, MeasuresUtf8TextAndStopsAtNul)
{
    struct Case {
        std::string bytes;
        size_t width;
    };
    // Widths are summed per code point. Tab, newline and U+0085 count 0, so "a\tb\n" measures 2,
    // and measuring ends at an embedded NUL.
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"\xCC\x81", 0}, {"e\xCC\x81", 1}, {"\xE4\xB8\xAD", 2}, {"\xE3\x80\xBF", 1},
        {"\xF0\xA0\x80\x80", 2}, {"a\tb\n", 2}, {"\xC2\x85", 0}, {"\xE2\x80\xA2", 1},
        // The bullet's bytes one at a time: U+2000, then two stray continuation bytes.
        {"\xE2", 1}, {"\x80", 0}, {"\xA2", 0},
        {std::string("ab\0cd", 5), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayWidth(c.bytes.data(), c.bytes.size()), c.width) << c.bytes;
    // A null pointer measures 0 whatever length is given.
    EXPECT_EQ(displayWidth(nullptr, 4), 0u);
    // Only the first two bytes are measured.
    EXPECT_EQ(displayWidth("abc", 2), 2u);
}

} // namespace
