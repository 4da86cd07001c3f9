// Character translation of the Word reader: code pages, the Symbol font, control codes,
// capitals, UTF-8 encoding and decoding, and the display width of text in columns.
#include "wordreader/charset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

#include "wordreader/notes.h"

namespace {

// The codes 0x80 to 0xFF of the 8-bit code pages. Windows 1252 gives a question mark at its
// five undefined places; Mac OS Roman keeps the older ohm sign (0xBD) and currency sign (0xDB)
// and has no Apple logo (0xF0).
const uint16_t kCodePage1252[128] = {
    0x20AC, 0x003F, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x003F, 0x017D, 0x003F,
    0x003F, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x003F, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Indexed by the byte minus 0x80, like every 128-entry table here; translateOtherCharacter picks
// it for wordVersion 0 when the text is not Macintosh.
const uint16_t kCodePage850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Chosen whenever the macintosh flag is set, whatever the Word version, so it takes precedence
// over the code page tables.
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0x003F, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The Symbol font's private-use codes U+F020 to U+F0FF.
const uint16_t kSymbolFont[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220D,  // F020
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,  // F028
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // F030
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x2019, 0x003E, 0x003F,  // F038
    0x201D, 0x201C, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,  // F040
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // F048
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,  // F050
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,  // F058
    0x003F, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // F060
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // F068
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,  // F070
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x003F,  // F078
    0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F,  // F080
    0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F,  // F088
    0x003F, 0x003F, 0x003F, 0x2022, 0x003F, 0x003F, 0x003F, 0x003F,  // F090
    0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F, 0x003F,  // F098
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,  // F0A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // F0A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,  // F0B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x007C, 0x23AF, 0x21B5,  // F0B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // F0C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // F0C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,  // F0D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // F0D8
    0x22C4, 0x3008, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,  // F0E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,  // F0E8
    0x003F, 0x3009, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,  // F0F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x003F,  // F0F8
};

// Both ends are inclusive, so a single code point is stored as a range whose first equals its
// last.
struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Code points that take no column (combining marks, format characters), sorted.
const CodeRange kCombining[] = {
    {0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05A1},
    {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43},
    {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF},
    {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E}, {0x18A9, 0x18A9},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

// Binary search over kCombining, which relies on the ranges being sorted and not overlapping; for
// example 0x0301 narrows down to the first entry and returns true.
bool isCombining(uint32_t codePoint)
{
    size_t low = 0;
    // The search window is half-open, [low, high), so high starts one past the last entry and the
    // loop ends when the window is empty.
    size_t high = sizeof kCombining / sizeof kCombining[0];
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (codePoint < kCombining[middle].first)
            high = middle;
        else if (codePoint > kCombining[middle].last)
            low = middle + 1;
        else
            return true;
    }
    // The code point falls between two ranges or outside them all.
    return false;
}

// The 8-bit Windows code pages other than 1252, as the C library's converter gives them: built
// on first use, one table of the codes 0x80 to 0xFF per page. A code the page leaves
// undefined gives a question mark, as in 1252.
struct CodePageTable {
    unsigned codePage;
    uint16_t codes[128];
};
// Only 874 and 1250 to 1258 other than 1252 pass isSingleByteCodePage, which is nine pages, so the
// twelve slots never fill with the current page list.
const size_t kCodePageSlots = 12;
CodePageTable gCodePages[kCodePageSlots];
// Slots below this count hold finished tables; a slot is counted only after its table is built.
size_t gCodePageCount = 0;
// Used by translateOtherCharacter for Word versions 1 to 7; setEightBitCodePage replaces it, and
// it stays on 1252 until then.
const uint16_t* gEightBitPage = kCodePage1252;

// Returns false only when the converter cannot be opened; in that case codes is left unwritten and
// the caller falls back to 1252.
bool buildCodePageTable(unsigned codePage, uint16_t codes[128])
{
    char name[16];
    // Builds a converter name such as "CP1251" from the number.
    std::snprintf(name, sizeof name, "CP%u", codePage);
    iconv_t converter = iconv_open("UCS-4LE", name);
    if (converter == iconv_t(-1))
        return false;
    // Converts each of the 128 high bytes on its own rather than as one string, so one bad byte
    // affects only its own entry.
    for (unsigned i = 0; i < 128; ++i) {
        char in[1] = {char(0x80 + i)};
        unsigned char out[8] = {};
        char* inPointer = in;
        char* outPointer = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // Resets the converter's state so that nothing held back from the previous byte leaks into
        // this one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
        // Pages that combine letters with following marks (1255, 1258) hold the letter back
        // until told the text ends.
        if (done != size_t(-1))
            done = iconv(converter, nullptr, nullptr, &outPointer, &outLeft);
        // UCS-4LE puts the low byte first, so the four output bytes are assembled in little-endian
        // order.
        uint32_t value = uint32_t(out[0]) | (uint32_t(out[1]) << 8) | (uint32_t(out[2]) << 16)
                         | (uint32_t(out[3]) << 24);
        // One byte must give exactly one character of the 16-bit range.
        bool one = done != size_t(-1) && inLeft == 0 && outLeft == sizeof out - 4;
        // Any other outcome becomes a question mark: an error, unconsumed input, no output or more
        // than one character, a zero, or a value above 0xFFFF.
        codes[i] = uint16_t(one && value != 0 && value <= 0xFFFF ? value : 0x003F);
    }
    iconv_close(converter);
    return true;
}

// Returns the 1252 table for 0, 1252, any page outside the single-byte list, a full cache or a
// converter that cannot be opened; the failed page is not cached, so it is tried again on its next
// request.
const uint16_t* codePageTable(unsigned codePage)
{
    if (codePage == 0 || codePage == 1252)
        return kCodePage1252;
    for (size_t i = 0; i < gCodePageCount; ++i)
        if (gCodePages[i].codePage == codePage)
            return gCodePages[i].codes;
    if (gCodePageCount == kCodePageSlots || !isSingleByteCodePage(codePage))
        return kCodePage1252;
    // The table is built straight into the next free slot, and the count is raised only on
    // success, so a failed build leaves that slot free.
    CodePageTable& slot = gCodePages[gCodePageCount];
    if (!buildCodePageTable(codePage, slot.codes))
        return kCodePage1252;
    slot.codePage = codePage;
    ++gCodePageCount;
    return slot.codes;
}

} // namespace

bool isSingleByteCodePage(unsigned codePage)
{
    return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

// Character sets not listed give 0, which codePageTable treats as 1252.
unsigned codePageOfCharacterSet(unsigned characterSet)
{
    switch (characterSet) {
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Central European
    default: return 0;
    }
}

unsigned codePageOfLanguage(unsigned languageId)
{
    // The low ten bits are the primary language and the remaining high bits the sublanguage;
    // 0x0C1A gives primary 0x1A and sub 3, and so 1251, while 0x081A gives sub 2 and so 1250.
    const unsigned primary = languageId & 0x3FF;
    const unsigned sub = languageId >> 10;
    switch (primary) {
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44:
    case 0x50:
        return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, ...
    case 0x1A:
        return sub == 3 ? 1251 : 1250;  // Serbian in Cyrillic, else Croatian and Serbian
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
        return 1250;  // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    case 0x08: return 1253;
    case 0x1F: case 0x2C: return 1254;  // Turkish, Azeri
    case 0x0D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;  // Arabic, Urdu, Farsi
    case 0x25: case 0x26: case 0x27: return 1257;  // Estonian, Latvian, Lithuanian
    case 0x2A: return 1258;
    case 0x1E: return 874;
    default: return 1252;
    }
}

// Returns the page actually put in use, which is 1252 whenever codePageTable fell back to it, so
// callers can tell that their request was not met.
unsigned setEightBitCodePage(unsigned codePage)
{
    gEightBitPage = codePageTable(codePage);
    // Finds the number of the page by matching the table pointer against the cached slots, since
    // the 1252 table is never cached.
    for (size_t i = 0; i < gCodePageCount; ++i)
        if (gEightBitPage == gCodePages[i].codes)
            return gCodePages[i].codePage;
    return 1252;
}

// Maps one character code from a Word document to the value the reader emits: 0 means drop it, the
// kChar constants are structural marks, and anything else is a code point.
unsigned translateOtherCharacter(unsigned code, unsigned long fileOffset, int wordVersion, bool macintosh)
{
    // Codes above the 16-bit range are dropped before any table is consulted.
    if (code > 0xFFFF)
        return 0;
    // Bytes 0x80 to 0x9F always go through a code page table, but 0xA0 to 0xFF only for versions
    // up to 7; from version 8 on they are taken as their own code points.
    if ((code >= 0x80 && code <= 0x9F) || (code >= 0xA0 && code <= 0xFF && wordVersion <= 7)) {
        const uint16_t* page = macintosh           ? kMacRoman
                               : wordVersion == 0  ? kCodePage850
                               : wordVersion <= 7  ? gEightBitPage
                                                   : kCodePage1252;
        // For example, 0x92 in a version 8 file that is not Macintosh reads kCodePage1252[0x12].
        code = page[code - 0x80];
    }
    // The Symbol font lookup runs after the code page lookup, so it sees whatever value that
    // produced; for example, 0xF041 reads kSymbolFont[0x21].
    if (code >= 0xF020 && code <= 0xF0FF)
        code = kSymbolFont[code - 0xF020];

    switch (code) {
    case 0: case 3: case 4: case 5: case 8: case 10:
    case 31:      // optional hyphen
    case 0x2027:  // hyphenation point
        return 0;
    // These marks are returned unchanged before the control-code filter below, which would
    // otherwise drop the ones under 32.
    case kCharPicture: case kCharCellEnd: case kCharTab: case kCharLineBreak:
    case kCharPageBreak: case kCharParagraphEnd: case kCharColumnBreak:
        return code;
    // The fileOffset given to the function is used only here, to decide which kind of note the
    // reference belongs to.
    case 2:  // automatic note reference
        switch (classifyNoteReference(fileOffset)) {
        case 0: return kCharFootnoteReference;
        case 1: return kCharEndnoteReference;
        default: return kCharUnmatchedNoteReference;
        }
    case 30:  // non-breaking hyphen
        return '-';
    default:
        break;
    }
    // Everything above ASCII that survived the lookups, including a question mark from an
    // undefined slot, passes through unchanged.
    if (code > 127)
        return code;
    if (code == 127 || code < 32)
        return 0;
    return code;
}

// Writes one code point as UTF-8 followed by a NUL and returns the number of bytes, not counting
// the NUL; 0 means nothing was written except possibly an empty string.
size_t encodeUtf8(uint32_t codePoint, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    // Surrogates and the two noncharacters become U+FFFD instead of being encoded.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint == 0xFFFE || codePoint == 0xFFFF)
        codePoint = 0xFFFD;
    // Values above 0x1FFFFF get no length and end up as an empty string.
    size_t count = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3
                 : codePoint <= 0x1FFFFF ? 4 : 0;
    // The buffer must have room for the NUL too, so 0xE9, which needs 2 bytes, needs size 3 and
    // becomes 0xC3 0xA9.
    if (count == 0 || size <= count) {
        out[0] = '\0';
        return 0;
    }
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    switch (count) {
    case 1:
        bytes[0] = static_cast<unsigned char>(codePoint);
        break;
    case 2:
        bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        break;
    case 3:
        bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        break;
    default:
        bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        break;
    }
    out[count] = '\0';
    return count;
}

namespace {

// Sequence length and payload mask by the lead byte. A stray continuation byte reads as the
// lead of a two-byte sequence.
size_t sequenceLength(unsigned char lead, uint32_t* payloadMask)
{
    if (lead < 0x80) { *payloadMask = 0x7F; return 1; }
    if (lead <= 0xDF) { *payloadMask = 0x1F; return 2; }
    if (lead < 0xF0) { *payloadMask = 0x0F; return 3; }
    if (lead <= 0xF7) { *payloadMask = 0x07; return 4; }
    // Leads 0xF8 to 0xFF give five- and six-byte lengths, which encodeUtf8 never writes.
    if (lead <= 0xFB) { *payloadMask = 0x03; return 5; }
    *payloadMask = 0x01;
    return 6;
}

} // namespace

// Returns 0 only for null or empty input; otherwise it returns the sequence length clipped to
// length, so a caller that advances by it always moves forward and never past the end.
size_t decodeUtf8(const char* bytes, size_t length, uint32_t* codePoint)
{
    uint32_t value = 0;
    size_t count = 0;
    if (bytes != nullptr && length > 0) {
        const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
        uint32_t mask = 0;
        count = sequenceLength(in[0], &mask);
        value = in[0] & mask;
        // Continuation bytes are not checked: only their low six bits are used, and bytes past
        // length still shift the value but add zeros.
        for (size_t i = 1; i < count; ++i) {
            value <<= 6;
            if (i < length)
                value |= in[i] & 0x3F;
        }
        // For example, "\xC3\xA9" gives 0x03 from the lead, shifted and joined with 0x29, which is
        // 0xE9, with a count of 2.
        if (count > length)
            count = length;
    }
    if (codePoint != nullptr)
        *codePoint = value;
    return count;
}

// Same length rule as decodeUtf8 without decoding the value: the lead byte's length, clipped to
// the bytes that remain.
size_t utf8CharLength(const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    uint32_t mask = 0;
    size_t count = sequenceLength(static_cast<unsigned char>(bytes[0]), &mask);
    return count < length ? count : length;
}

// Steps back over bytes of the form 10xxxxxx to the lead byte, never going below floor;
// bytes[position] must be readable, and if floor itself is a continuation byte, floor is returned
// anyway.
size_t utf8SequenceStart(const char* bytes, size_t floor, size_t position)
{
    while (position > floor && (static_cast<unsigned char>(bytes[position]) & 0xC0) == 0x80)
        --position;
    return position;
}

// The result needs 3 bytes plus the NUL, so a buffer of size 3 or less gives 0 and an empty
// string.
size_t bulletText(char* out, size_t size)
{
    return encodeUtf8(0x2022, out, size);
}

// Returns how many terminal columns a code point takes: 0 for control codes and combining marks, 2
// for the wide ranges below, 1 otherwise.
int codePointWidth(uint32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return 0;
    // The range check skips the binary search for code points outside the span that kCombining
    // covers.
    if (c >= 0x300 && c <= 0xFFFB && isCombining(c))
        return 0;
    if (c <= 0x10FF)
        return 1;
    if (c <= 0x115F)
        return 2;
    // In this block only the five listed code points count as narrow; everything else in the block
    // takes two columns.
    if (c >= 0x2E80 && c <= 0xA4CF)
        return (c == 0x303F || c == 0x300A || c == 0x300B || c == 0x301A || c == 0x301B) ? 1 : 2;
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F)
        || (c >= 0xFF00 && c <= 0xFF5F) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x2FFFF))
        return 2;
    return 1;
}

// True for double-width characters other than the Hangul ranges listed, so Hangul syllables and
// jamo are not treated as break points even though they are wide.
bool mayCutBeside(uint32_t c)
{
    const bool hangul = (c >= 0x1100 && c <= 0x115F) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3);
    return !hangul && codePointWidth(c) == 2;
}

// Adds the widths of the decoded characters up to the first NUL or length, so "a\xC3\xA9" measures
// 2.
size_t displayWidth(const char* bytes, size_t length)
{
    if (bytes == nullptr)
        return 0;
    // The text ends at the first NUL: bytes after it are not measured.
    const void* nul = std::memchr(bytes, '\0', length);
    if (nul != nullptr)
        length = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
    size_t width = 0;
    size_t i = 0;
    while (i < length) {
        uint32_t codePoint = 0;
        size_t count = decodeUtf8(bytes + i, length - i, &codePoint);
        width += static_cast<size_t>(codePointWidth(codePoint));
        // decodeUtf8 returns at least 1 while bytes remain, so the loop always ends; a truncated
        // sequence is measured once from its partial value.
        i += count;
    }
    return width;
}
