// Property readers: code lengths, appliers, row analysers, the paragraph, row and section
// lists, and paragraph pages of every generation.
#include "tests/wordreader/test_properties_docs.h"
#include "wordreader/messages.h"

#include <gtest/gtest.h>

using namespace propdocs;

namespace {

class Properties : public ::testing::Test {
protected:
    void SetUp() override { releaseReaderState(); }
    void TearDown() override { releaseReaderState(); }
};

ParagraphInfo defaults(int style = 0)
{
    ParagraphInfo info;
    paragraphStyleDefaults(style, info);
    return info;
}

// --- Code lengths ---------------------------------------------------------------------------

TEST(PropertyLength, WordTwoTable)
{
    struct Case { Bytes entry; size_t length; };
    const Case cases[] = {
        {{16, 0, 0}, 3}, {{49, 0, 0}, 3}, {{162, 0, 0}, 3}, {{70, 0, 0, 0}, 4}, {{158}, 5},
        {{157}, 6}, {{95}, 14}, {{15, 7}, 9}, {{152, 20}, 22}, {{5, 1}, 2}, {{200}, 2},
        {{23, 4}, 6},
        // 255: 4b + 3 x (byte at 3 + 4b) + 4 with b = 1 and 2 tolerances.
        {{23, 255, 1, 0, 0, 0, 0, 2}, 4 + 6 + 4},
        {{15}, 0},  // its length byte is missing
    };
    for (const Case& c : cases)
        EXPECT_EQ(propertyLengthWord2(c.entry.data(), c.entry.size()), c.length) << int(c.entry[0]);
}

TEST(PropertyLength, WordSixTable)
{
    struct Case { Bytes entry; size_t length; };
    const Case cases[] = {
        {{2}, 3}, {{198}, 3}, {{73}, 4}, {{137}, 4}, {{20}, 5}, {{200}, 5}, {{68}, 6}, {{199}, 6},
        {{120}, 13}, {{187}, 13}, {{12, 30}, 32}, {{190, 10}, 12}, {{201}, 2}, {{255}, 2},
        {{5, 1}, 2}, {{23, 3}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(propertyLengthWord6(c.entry.data(), c.entry.size()), c.length) << int(c.entry[0]);
}

TEST(PropertyLength, WordNinetySevenBySizeBits)
{
    struct Case { Bytes entry; size_t length; };
    const Case cases[] = {
        {code8(0x0835, {1}), 3}, {code8(0x2403, {1}), 3}, {code8(0x4610, {0, 0}), 4},
        {code8(0x840F, {0, 0}), 4}, {code8(0xA413, {0, 0}), 4}, {code8(0x6645, {}), 6},
        {code8(0xF617, {}), 5}, {code8(0xD608, {9}), 12}, {code8(0xC615, {4}), 7},
        {code8(0xC615, {255, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 8 + 3 + 5},
        {code8(0xD608, {}), 0}, {Bytes{0x35}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(propertyLengthWord8(c.entry.data(), c.entry.size()), c.length);
}

// --- Appliers ---------------------------------------------------------------------------------

TEST(ParagraphCodes, WordTwoAndSixShareTheirCodes)
{
    const Bytes codes = {5, 2, 16, 0x10, 0x00, 17, 0x20, 0x00, 18, 0xF0, 0xFF,
                         19, 0xFB, 0xFF, 21, 100, 0, 22, 50, 0, 13, 12};
    for (bool word2 : {true, false}) {
        ParagraphInfo info = defaults();
        if (word2)
            applyParagraphPropertiesWord2(0, codes.data(), codes.size(), info);
        else
            applyParagraphPropertiesWord6(0, codes.data(), codes.size(), info);
        EXPECT_EQ(info.alignment, 2);
        EXPECT_EQ(info.rightIndent, 16);
        EXPECT_EQ(info.leftIndent, 32 - 16);
        EXPECT_EQ(info.firstLineIndent, -5);
        EXPECT_EQ(info.spaceBefore, 100);
        EXPECT_EQ(info.spaceAfter, 50);
        EXPECT_EQ(info.listLevel, 12);
        EXPECT_EQ(info.levelIsTwelve, 1u);
    }
}

TEST(ParagraphCodes, IndentGrowthStopsAtZero)
{
    const Bytes codes = {17, 10, 0, 18, 0x00, 0x80};
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord6(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.leftIndent, 0);
    const Bytes codes8 = {0x0F, 0x84, 10, 0, 0x10, 0x46, 0x00, 0x80};
    info = defaults();
    applyParagraphPropertiesWord8(0, codes8.data(), codes8.size(), info);
    EXPECT_EQ(info.leftIndent, 0);
}

TEST(ParagraphCodes, WordSixListCode)
{
    // c = 24: format 0, byte i = 2; start 7 at offset 12, character at 22 + 2.
    Bytes entry(26, 0);
    entry[0] = 12;
    entry[1] = 24;
    entry[2] = 0;
    entry[3] = 2;
    put16(entry, 12, 7);
    entry[24] = '-';
    entry.push_back(5);
    entry.push_back(1);
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord6(0, entry.data(), entry.size(), info);
    EXPECT_EQ(info.numberFormat, 0);
    EXPECT_EQ(info.startAt, 7);
    EXPECT_EQ(info.listCharacter, '-');
    EXPECT_EQ(info.alignment, 1);
    // Format 255 reads the character at 22 (i = 0); a short entry gives only the format.
    entry[2] = 255;
    entry[22] = '*';
    info = defaults();
    applyParagraphPropertiesWord6(0, entry.data(), entry.size(), info);
    EXPECT_EQ(info.listCharacter, '*');
    const Bytes shortEntry = {12, 1, 4};
    info = defaults();
    applyParagraphPropertiesWord6(0, shortEntry.data(), shortEntry.size(), info);
    EXPECT_EQ(info.numberFormat, 4);
    EXPECT_EQ(info.startAt, 1);
}

TEST(ParagraphCodes, UnsoundTabEntryMovesOnByOneByte)
{
    // Tab code 15 whose counts do not match its length: the scan steps one byte, so the
    // length byte 5 is read as the alignment code with operand 2.
    const Bytes bad = {15, 5, 2, 2, 0};
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord2(0, bad.data(), bad.size(), info);
    EXPECT_EQ(info.alignment, 2);
    // A sound one (c = 4, d = 1, one added tab) is stepped over whole.
    const Bytes good = {15, 4, 0, 1, 5, 3, 5, 1};
    info = defaults();
    applyParagraphPropertiesWord2(0, good.data(), good.size(), info);
    EXPECT_EQ(info.alignment, 1);
}

TEST(ParagraphCodes, EntryRunningPastTheCodesEndsTheWalk)
{
    const Bytes codes = {5, 3, 16, 0x10};  // code 16 needs 3 bytes
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord6(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.alignment, 3);
    EXPECT_EQ(info.rightIndent, 0);
    // The start offset and the length bound the walk inside a larger buffer.
    const Bytes framed = {16, 0x10, 0, 5, 2, 16, 0x20, 0};
    info = defaults();
    applyParagraphPropertiesWord6(3, framed.data(), 2, info);
    EXPECT_EQ(info.alignment, 2);
    EXPECT_EQ(info.rightIndent, 0);
}

TEST(ParagraphCodes, WordNinetySevenCodes)
{
    Bytes codes;
    appendBytes(codes, code8(0x2403, {3}));
    appendBytes(codes, code8(0x260A, {2}));
    appendBytes(codes, code8u16(0x840E, 0xFFF0));
    appendBytes(codes, code8u16(0x840F, 720));
    appendBytes(codes, code8u16(0x8411, 0xFF00));
    appendBytes(codes, code8u16(0xA413, 240));
    appendBytes(codes, code8u16(0xA414, 60));
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.alignment, 3);
    EXPECT_EQ(info.listLevel, 2);
    EXPECT_EQ(info.listLevel97, 2);
    EXPECT_EQ(info.rightIndent, -16);
    EXPECT_EQ(info.leftIndent, 720);
    EXPECT_EQ(info.firstLineIndent, -256);
    EXPECT_EQ(info.spaceBefore, 240);
    EXPECT_EQ(info.spaceAfter, 60);
    EXPECT_EQ(info.listFormatOverride, 0);
}

// Word 2000 and later write the indents with 0x845D, 0x845E and 0x8460: they read as their
// older twins, the later of two giving the value.
TEST(ParagraphCodes, NewerIndentCodesReadAsTheirTwins)
{
    struct Case {
        unsigned older, newer;
        int16_t ParagraphInfo::*field;
    } cases[] = {
        {0x840E, 0x845D, &ParagraphInfo::rightIndent},
        {0x840F, 0x845E, &ParagraphInfo::leftIndent},
        {0x8411, 0x8460, &ParagraphInfo::firstLineIndent},
    };
    for (const Case& c : cases) {
        Bytes codes = code8u16(c.newer, 0xFE70);
        ParagraphInfo info = defaults();
        applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
        EXPECT_EQ(info.*c.field, -400) << std::hex << c.newer;
        appendBytes(codes, code8u16(c.older, 300));
        info = defaults();
        applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
        EXPECT_EQ(info.*c.field, 300) << std::hex << c.older;
    }
}

// A character page: runs with properties are kept with their stream positions; runs without
// properties, empty runs and properties that run past the page are not.
TEST_F(Properties, CharacterPagesGiveRuns)
{
    Bytes page(512, 0);
    const uint32_t starts[] = {0x800, 0x810, 0x820, 0x830, 0x830, 0x840};
    for (size_t i = 0; i < 6; ++i)
        put32(page, 4 * i, starts[i]);
    // Run 0: hidden and in character style 16; run 1: no properties; run 2: deleted, then
    // "as the style" for hidden; run 3: empty; run 4: properties past the page.
    Bytes first = code8(0x083C, {0x81});
    appendBytes(first, code8u16(0x4A30, 16));
    Bytes third = code8(0x0800, {1});
    appendBytes(third, code8(0x083C, {1}));
    appendBytes(third, code8(0x083C, {0x80}));
    put8(page, 400, unsigned(first.size()));
    std::memcpy(&page[401], first.data(), first.size());
    put8(page, 440, unsigned(third.size()));
    std::memcpy(&page[441], third.data(), third.size());
    put8(page, 500, 40);
    put8(page, 480, 1);
    page[4 * 6 + 0] = 200;
    page[4 * 6 + 1] = 0;
    page[4 * 6 + 2] = 220;
    page[4 * 6 + 3] = 240;
    page[4 * 6 + 4] = 250;
    page[511] = 5;
    readCharacterPage(page.data(), 8);
    // Without pages read, the document has no runs yet.
    EXPECT_FALSE(haveCharacterRuns());
    const CharacterRun* run = findCharacterRun(0x808);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->start, 0x800u);
    EXPECT_EQ(run->end, 0x810u);
    EXPECT_EQ(run->format.oppositeFlags, kCharacterHidden);
    EXPECT_EQ(run->characterStyle, 16);
    EXPECT_EQ(findCharacterRun(0x812), nullptr);
    run = findCharacterRun(0x820);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->format.setFlags, kCharacterDeleted);
    EXPECT_EQ(run->format.clearFlags | run->format.oppositeFlags, 0);
    EXPECT_EQ(findCharacterRun(0x830), nullptr);
    EXPECT_EQ(findCharacterRun(0x838), nullptr);
    EXPECT_EQ(findCharacterRun(0x7FF), nullptr);
    // Where the answer may change: a run's end, else the next run's start.
    EXPECT_EQ(characterRunLimit(0x808), 0x810);
    EXPECT_EQ(characterRunLimit(0x812), 0x820);
    EXPECT_EQ(characterRunLimit(0x7FF), 0x800);
    EXPECT_EQ(characterRunLimit(0x838), long(UINT32_MAX));
    EXPECT_EQ(characterRunLimit(-1), 0);
    // The flags: style hidden, run 0 inverts it; run 2 deletes and keeps the style's hidden.
    EXPECT_EQ(runCharacterFlags(*findCharacterRun(0x800), kCharacterHidden | kCharacterBold), kCharacterBold);
    EXPECT_EQ(runCharacterFlags(*findCharacterRun(0x820), kCharacterHidden),
              kCharacterHidden | kCharacterDeleted);

    // A page whose count leaves no room for its entries gives nothing.
    releaseReaderState();
    page[511] = 102;
    readCharacterPage(page.data(), 8);
    EXPECT_EQ(findCharacterRun(0x808), nullptr);
}

// Word 6/7 run codes: one byte each; the font number comes with them, and the font table
// gives its character set.
TEST_F(Properties, WordSixRunCodesAndFontTable)
{
    const Bytes codes = {92, 1, 91, 0x81, 65, 1, 80, 17, 0, 93, 2, 0, 99, 20, 0};
    CharacterRun run{0, 10, CharacterFormat{0, 0, 0}, -1, -1};
    applyRunPropertiesWord6(codes.data(), codes.size(), run);
    EXPECT_EQ(run.format.setFlags, kCharacterHidden | kCharacterDeleted);
    EXPECT_EQ(run.format.oppositeFlags, kCharacterCapitals);
    EXPECT_EQ(run.characterStyle, 17);
    EXPECT_EQ(run.fontNumber, 2);
    // 83 goes back to the style.
    const Bytes plain = {83, 0};
    applyRunPropertiesWord6(plain.data(), plain.size(), run);
    EXPECT_EQ(run.format.setFlags | run.format.oppositeFlags, 0);
    EXPECT_EQ(run.characterStyle, -1);
    EXPECT_EQ(run.fontNumber, -1);

    Bytes fonts;
    append16(fonts, 0);
    for (unsigned set : {0u, 204u, 238u}) {
        Bytes font = {8, 0, 0, 0, uint8_t(set), 0, 'F', 'o', 0};
        appendBytes(fonts, font);
    }
    put16(fonts, 0, unsigned(fonts.size()));
    readWord6FontTable(fonts.data(), fonts.size());
    EXPECT_EQ(fontCharacterSet(1), 204);
    EXPECT_EQ(fontCharacterSet(2), 238);
    EXPECT_EQ(fontCharacterSet(3), -1);
    EXPECT_EQ(fontCharacterSet(-1), -1);
    // A table whose length runs past its bytes, and a font that runs past the table.
    put16(fonts, 0, 0xFFFF);
    fonts[2 + 9] = 200;
    readWord6FontTable(fonts.data(), fonts.size());
    EXPECT_EQ(fontCharacterSet(0), 0);
    EXPECT_EQ(fontCharacterSet(1), -1);
}

TEST_F(Properties, WordNinetySevenListOverridesTakeTheirLevel)
{
    // Override 1 names list 77, whose level 1 starts at 3 with bullets.
    Bytes overrides(4 + 16, 0);
    put32(overrides, 0, 1);
    put32(overrides, 4, 77);
    readListOverrides(overrides.data(), overrides.size());
    ListLevel level{};
    level.startAt = 3;
    level.numberFormat = 23;
    level.listCharacter = 0xF0B7;
    level.leftIndent = 360;
    level.noRestart = 1;
    addListLevel(77, 1, level);
    Bytes codes;
    appendBytes(codes, code8u16(0x460B, 1));
    appendBytes(codes, code8(0x260A, {1}));
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.startAt, 3);
    EXPECT_EQ(info.numberFormat, 23);
    EXPECT_EQ(info.listCharacter, 0xF0B7);
    EXPECT_EQ(info.leftIndent, 360);
    EXPECT_EQ(info.noRestart, 1u);
    // An indent of its own stays.
    appendBytes(codes, code8u16(0x840F, 100));
    info = defaults();
    applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.leftIndent, 100);
}

TEST(ParagraphCodes, OldStyleListDataCountsForOverride2047Only)
{
    // c = 30, format 4, byte i = 1; start 9 at 13; character at 23 + 1.
    Bytes old(33, 0);
    old[0] = 0x3E;
    old[1] = 0xC6;
    old[2] = 30;
    old[3] = 4;
    old[4] = 1;
    put16(old, 13, 9);
    put16(old, 24, ')');
    Bytes codes = old;
    appendBytes(codes, code8u16(0x460B, 2047));
    ParagraphInfo info = defaults();
    applyParagraphPropertiesWord8(0, codes.data(), codes.size(), info);
    EXPECT_EQ(info.numberFormat, 4);
    EXPECT_EQ(info.startAt, 9);
    EXPECT_EQ(info.listCharacter, ')');
    info = defaults();
    applyParagraphPropertiesWord8(0, old.data(), old.size(), info);
    EXPECT_EQ(info.numberFormat, 0);
    EXPECT_EQ(info.startAt, 1);
}

// --- Row analysis -------------------------------------------------------------------------

// A table definition of k columns of width 1000 (boundaries 0, 1000, ...).
Bytes definition(unsigned code, size_t codeBytes, unsigned k)
{
    Bytes e;
    e.push_back(uint8_t(code & 0xFF));
    if (codeBytes == 2)
        e.push_back(uint8_t(code >> 8));
    Bytes operand;
    operand.push_back(uint8_t(k));
    for (unsigned i = 0; i <= k; ++i)
        append16(operand, 1000 * i);
    // The 16-bit length counts the operand after it plus one.
    append16(e, unsigned(operand.size()) + 1);
    appendBytes(e, operand);
    return e;
}

TEST(RowAnalysis, ResultsPerGeneration)
{
    struct Case { int family; Bytes codes; int result; };
    const Bytes def2 = definition(152, 1, 3);
    const Bytes def6 = definition(190, 1, 3);
    const Bytes def8 = definition(0xD608, 2, 3);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts)
            appendBytes(b, p);
        return b;
    };
    const Case cases[] = {
        {2, cat({{24, 1}, {25, 1}, def2}), 3},
        {2, cat({{25, 1}, def2}), 0},   // row end and definition, but not said to be in a table
        {2, cat({{24, 0}, {25, 0}}), 4},
        {2, cat({{24, 1}}), 1},
        {2, cat({{24, 0}}), 2},
        {2, {}, 0},
        {6, cat({{25, 1}, def6}), 3},
        {6, cat({{25, 0}}), 4},
        {6, cat({{24, 1}, {25, 0}}), 4},
        {6, cat({{24, 1}}), 1},
        {6, cat({{24, 0}}), 2},
        {8, cat({code8(0x2416, {1}), code8(0x2417, {1}), def8}), 3},
        {8, cat({code8(0x2417, {0})}), 4},
        {8, cat({code8(0x244B, {1})}), 1},
        {8, cat({code8(0x2416, {0})}), 2},
    };
    for (const Case& c : cases) {
        RowInfo row{};
        int result = c.family == 2 ? analyseRowWord2(0, c.codes.data(), c.codes.size(), row)
                     : c.family == 6 ? analyseRowWord6(0, c.codes.data(), c.codes.size(), row)
                                     : analyseRowWord8(0, c.codes.data(), c.codes.size(), row);
        EXPECT_EQ(result, c.result) << "family " << c.family;
        if (result == 3) {
            EXPECT_EQ(row.columnCount, 3);
            EXPECT_EQ(row.columnWidths[0], 1000);
            EXPECT_EQ(row.columnWidths[2], 1000);
        }
    }
}

TEST(RowAnalysis, WideRowsKeepTheirFirstThirtyOneColumns)
{
    for (unsigned k : {31u, 32u, 40u, 63u}) {
        Bytes codes = {25, 1};
        appendBytes(codes, definition(190, 1, k));
        RowInfo row{};
        ASSERT_EQ(analyseRowWord6(0, codes.data(), codes.size(), row), 3) << k;
        EXPECT_EQ(row.columnCount, k > 31 ? 31 : k);
        EXPECT_EQ(row.columnWidths[30], 1000);
    }
}

TEST(RowAnalysis, ImpossibleColumnCountIsFatal)
{
    Bytes codes = code8(0x2417, {1});
    appendBytes(codes, definition(0xD608, 2, 64));
    RowInfo row{};
    EXPECT_THROW(analyseRowWord8(0, codes.data(), codes.size(), row), WordFatalError);
}

TEST(RowAnalysis, UnusableDefinitionsAreSteppedOver)
{
    // Length below 6, no columns, boundaries past the codes: none is a definition.
    const Bytes shortLength = {190, 4, 0, 1, 0, 0, 25, 1};
    const Bytes noColumns = {190, 8, 0, 0, 0, 0, 0, 0, 0, 0, 25, 1};
    Bytes truncated = definition(190, 1, 5);
    truncated.resize(8);
    for (const Bytes& codes : {shortLength, noColumns, truncated}) {
        RowInfo row{};
        int result = analyseRowWord6(0, codes.data(), codes.size(), row);
        EXPECT_NE(result, 3);
        EXPECT_EQ(row.columnCount, 0);
    }
}

TEST_F(Properties, TableRowStateReadsThePropertyGroup)
{
    Bytes group = {0, 0};
    appendBytes(group, code8(0x2417, {1}));
    appendBytes(group, definition(0xD608, 2, 2));
    put16(group, 0, unsigned(group.size() - 2));
    storePropertyGroup(group.data() + 2, uint16_t(group.size() - 2));
    EXPECT_EQ(tableRowState(1, 8), 3);        // stored group 0
    EXPECT_EQ(tableRowState(1, 4), 0);        // Mac Word: no analyser
    EXPECT_EQ(tableRowState(0, 8), 0);        // no group
    EXPECT_EQ(tableRowState(3, 8), 0);        // group 1 is missing
    // An inline modifier: code 24 with operand 1 is "in table" for Word 6.
    EXPECT_EQ(tableRowState(uint16_t((24 << 1) | (1 << 8)), 6), 1);
}

// --- Paragraph list -------------------------------------------------------------------------

TEST(Normalise, SpacingAndIndentLimits)
{
    struct Case { int style; uint16_t before, after; uint16_t wantBefore, wantAfter; };
    const Case cases[] = {
        {3, 0, 5000, 120, 2160}, {0, 0, 5000, 0, 2160}, {0, 0x8001, 100, 0, 100},
        {9, 0x8001, 2160, 120, 2160}, {10, 50, 2161, 50, 2160},
    };
    for (const Case& c : cases) {
        ParagraphInfo info = defaults(c.style);
        info.spaceBefore = c.before;
        info.spaceAfter = c.after;
        info.leftIndent = -5;
        info.rightIndent = 5;
        normaliseParagraphInfo(info);
        EXPECT_EQ(info.spaceBefore, c.wantBefore) << c.style;
        EXPECT_EQ(info.spaceAfter, c.wantAfter) << c.style;
        EXPECT_EQ(info.leftIndent, 0);
        EXPECT_EQ(info.rightIndent, 0);
    }
}

TEST(Normalise, ListTextOfBulletsAndSeparators)
{
    struct Case { unsigned character; int format; const char* text; };
    const Case cases[] = {
        {0xF0B7, 23, "\xE2\x80\xA2"}, {0x2E, 0, "."}, {')', 0, ")"}, {0xF0B7, 0, "."},
        {0x0000, 255, "\xE2\x80\xA2"}, {0x0096, 23, "\xE2\x80\x93"}, {0xF0A7, 25, "\xE2\x96\xAA"},
        {0xF0FC, 23, "\xE2\x9C\x93"}, {0xF020, 23, " "}, {0xE123, 23, "\xE2\x86\x90"},
        {0xE123, 255, "\xE2\x80\xA2"}, {0x07, 25, "\xE2\x86\x90"}, {0x00E9, 23, "\xC3\xA9"},
        {0x2013, 255, "\xE2\x80\x93"},
    };
    for (const Case& c : cases) {
        ParagraphInfo info = defaults();
        info.listCharacter = uint16_t(c.character);
        info.numberFormat = uint8_t(c.format);
        normaliseParagraphInfo(info);
        EXPECT_STREQ(info.listText, c.text) << std::hex << c.character;
    }
}

TEST_F(Properties, AppendOverwritesTheSameOffsetAndSkipsOtherTexts)
{
    ParagraphInfo info = defaults();
    info.fileOffset = kNoOffset;
    appendParagraphInfo(info);
    EXPECT_EQ(nextParagraphInfo(nullptr), nullptr);
    const uint32_t offsets[] = {100, 100, 200, 300};
    for (int i = 0; i < 4; ++i) {
        info.fileOffset = offsets[i];
        info.alignment = uint8_t(i + 1);
        info.listKind = offsets[i] == 200 ? 3 : 1;
        appendParagraphInfo(info);
    }
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 2u);  // 100 (overwritten) and 300; 200 is header text
    EXPECT_EQ(all[0].fileOffset, 100u);
    EXPECT_EQ(all[0].alignment, 2);
    EXPECT_EQ(all[1].fileOffset, 300u);
}

TEST(ListParagraphs, ByVersion)
{
    ParagraphInfo info = defaults(10);
    info.listLevel = 1;
    EXPECT_TRUE(isListParagraph(info, 6));
    EXPECT_FALSE(isListParagraph(info, 8));
    info.listFormatOverride = 1;
    EXPECT_TRUE(isListParagraph(info, 8));
    info.styleIndex = 3;
    EXPECT_FALSE(isListParagraph(info, 8));
    EXPECT_FALSE(isListParagraph(info, 6));
    // Word 97: no override means no list, whatever the level.
    info = defaults(0);
    info.listLevel97 = 2;
    EXPECT_FALSE(isListParagraph(info, 8));
    const int classes[][2] = {{0, 0}, {1, 1}, {9, 1}, {10, 2}, {11, 3}, {12, 4}, {13, 0}};
    for (const auto& c : classes)
        EXPECT_EQ(listLevelClass(c[0]), c[1]) << c[0];
}

TEST_F(Properties, RowsComeInOrder)
{
    EXPECT_EQ(nextRowInfo(), nullptr);
    releaseRowInfo();
    RowInfo row{};
    row.rowStartOffset = 1;
    appendRowInfo(row);
    row.rowStartOffset = 2;
    appendRowInfo(row);
    EXPECT_EQ(nextRowInfo()->rowStartOffset, 1u);
    EXPECT_EQ(nextRowInfo()->rowStartOffset, 2u);
    EXPECT_EQ(nextRowInfo(), nullptr);
    EXPECT_EQ(nextRowInfo(), nullptr);
}

TEST_F(Properties, AlwaysASectionInForce)
{
    const SectionInfo* first = findSection(nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->startsNewPage, 1u);
    EXPECT_EQ(first->startPosition, 0u);
    EXPECT_EQ(findSection(nullptr, 0), first);  // no second default
    SectionInfo s{};
    s.outlineFormats[0] = 3;
    appendSectionInfo(s, 500);
    EXPECT_EQ(findSection(first, 500)->startPosition, 500u);
    EXPECT_EQ(findSection(first, 499)->startPosition, 500u);  // a break just before it
    EXPECT_EQ(findSection(first, 700), first);
    EXPECT_EQ(findSection(first, 0), first);
}

TEST_F(Properties, DefaultTabWidth)
{
    EXPECT_EQ(defaultTabWidth(), 36000);
    setDocumentInfo(DocumentInfo{0});
    EXPECT_EQ(defaultTabWidth(), 36000);
    setDocumentInfo(DocumentInfo{360});
    EXPECT_EQ(defaultTabWidth(), 18000);
    releaseDocumentInfo();
    EXPECT_EQ(defaultTabWidth(), 36000);
}

// --- Paragraph pages --------------------------------------------------------------------------

TEST(PageNumbers, MissingPagesCountOnFromTheFibValue)
{
    // One page listed (number 7) while the FIB counts 5 from first page 20.
    Bytes table;
    append32(table, 0);
    append32(table, 100);
    append16(table, 7);
    size_t count = 0;
    uint32_t* pages = paragraphPageNumbers(table.data(), table.size(), 6, 5, 20, &count);
    ASSERT_EQ(count, 5u);
    const uint32_t want[] = {7, 21, 22, 23, 24};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pages[i], want[i]);
    std::free(pages);
    // Word 97: 32-bit numbers, no missing pages.
    Bytes table8;
    append32(table8, 0);
    append32(table8, 50);
    append32(table8, 90);
    append32(table8, 3);
    append32(table8, 0x10004);
    pages = paragraphPageNumbers(table8.data(), table8.size(), 8, 9, 9, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pages[0], 3u);
    EXPECT_EQ(pages[1], 0x10004u);
    std::free(pages);
    EXPECT_EQ(paragraphPageNumbers(table.data(), 3, 6, 0, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(Properties, WordTwoPageGivesRunsAndRows)
{
    // Three runs: a heading (style code 254: index 1), a cell in a table, the row end.
    Bytes rowEnd = {24, 1, 25, 1};
    appendBytes(rowEnd, definition(152, 1, 2));
    const std::vector<propdocs::Run> runs = {
        {1000, 254, {22, 0x88, 0x13}},
        {1010, 0, {24, 1}},
        {1020, 0, rowEnd},
        {1030, 0, {}, false},
    };
    Bytes page = paragraphPage(2, runs, 1040);
    PendingRow row{};
    readParagraphPage(page.data(), 2, row);
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].fileOffset, 1000u);
    EXPECT_EQ(all[0].styleIndex, 1);
    EXPECT_EQ(all[0].spaceBefore, 120);   // heading minimum
    EXPECT_EQ(all[0].spaceAfter, 2160);   // 5000 limited
    EXPECT_EQ(all[1].fileOffset, 1010u);
    const RowInfo* r = nextRowInfo();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rowStartOffset, 1010u);
    EXPECT_EQ(r->rowEndOffset, 1021u);
    EXPECT_EQ(r->columnCount, 2);
    EXPECT_FALSE(row.open);
}

TEST_F(Properties, CompoundPagesMapStreamPositionsToTheFile)
{
    // Stream positions 0 to 999 lie at file offset 5000 onward.
    TextBlock block{};
    block.fileOffset = 5000;
    block.streamPosition = 0;
    block.length = 1000;
    ASSERT_TRUE(appendTextBlock(block));
    Bytes rowEnd8 = code8(0x2417, {1});
    appendBytes(rowEnd8, definition(0xD608, 2, 4));
    for (int family : {6, 8}) {
        releaseParagraphInfo();
        releaseRowInfo();
        Bytes cell = family == 6 ? Bytes{24, 1} : code8(0x2416, {1});
        Bytes end = family == 6 ? Bytes{24, 1, 25, 1} : rowEnd8;
        if (family == 6)
            appendBytes(end, definition(190, 1, 4));
        Bytes page = paragraphPage(family, {{10, 5, cell}, {20, 5, end}, {2000, 5, {}}}, 2100);
        PendingRow row{};
        readParagraphPage(page.data(), family, row);
        std::vector<ParagraphInfo> all = paragraphs();
        ASSERT_EQ(all.size(), 2u) << family;  // the run outside the text has no file offset
        EXPECT_EQ(all[0].fileOffset, 5010u);
        EXPECT_EQ(all[0].listKind, 1u);
        EXPECT_EQ(all[0].mainTextPosition, 10u);
        EXPECT_EQ(all[0].styleIndex, 5);
        const RowInfo* r = nextRowInfo();
        ASSERT_NE(r, nullptr) << family;
        EXPECT_EQ(r->rowStartOffset, 5010u);
        EXPECT_EQ(r->rowEndOffset, 5020u);
        EXPECT_EQ(r->columnCount, 4);
    }
}

TEST_F(Properties, DamagedPagesAndRunsAreSkipped)
{
    TextBlock block{};
    block.fileOffset = 5000;
    block.length = 1000;
    ASSERT_TRUE(appendTextBlock(block));
    // Word 97: 30 runs of 17 bytes each do not fit before the count byte.
    Bytes page(512, 0);
    page[511] = 30;
    PendingRow row{};
    readParagraphPage(page.data(), 8, row);
    EXPECT_TRUE(paragraphs().empty());
    // A run whose properties run past the page keeps nothing; the next run is read.
    page = paragraphPage(8, {{10, 0, code8(0x2403, {1})}, {20, 0, code8(0x2403, {2})}}, 30);
    size_t b = page[4 * 3];
    page[2 * b] = 255;
    readParagraphPage(page.data(), 8, row);
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fileOffset, 5020u);
    EXPECT_EQ(all[0].alignment, 2);
}

// --- Whole files --------------------------------------------------------------------------------

// A Word for DOS file: 128-byte header, text, then paragraph pages from page 2.
struct DosFile {
    Bytes bytes = Bytes(128, 0);
    DosFile()
    {
        put16(bytes, 0, 0xBE31);
        put16(bytes, 0x70, 720);  // tab width
    }
};

// A DOS paragraph page: first position, entries (run end, property offset) and properties.
Bytes dosPage(uint32_t first, const std::vector<std::pair<uint32_t, uint16_t>>& entries,
              const std::vector<std::pair<uint16_t, Bytes>>& properties)
{
    Bytes page(128, 0);
    put32(page, 0, first);
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(page, 4 + 6 * i, entries[i].first);
        put16(page, 8 + 6 * i, entries[i].second);
    }
    for (const auto& p : properties)
        std::memcpy(&page[4 + p.first], p.second.data(), p.second.size());
    page[127] = uint8_t(entries.size());
    return page;
}

TEST_F(Properties, DosParagraphsSectionsAndTabs)
{
    DosFile doc;
    doc.bytes.resize(256, 'x');
    put16(doc.bytes, 0x12, 2);   // paragraph pages at 256
    put16(doc.bytes, 0x18, 5);   // section table at 640
    put16(doc.bytes, 0x1A, 6);
    // Properties: heading style 2 (89 << 1 | 1), centred bit, indents, spacing.
    Bytes props(17, 0);
    props[0] = 16;
    props[1] = (89 << 1) | 1;
    props[2] = 3;
    put16(props, 5, 0xFFF0);
    put16(props, 7, 360);
    put16(props, 9, 0xFF10);
    put16(props, 13, 0);
    put16(props, 15, 3000);
    Bytes first = dosPage(128, {{150, 60}, {160, 0}, {200, 60}}, {{60, props}});
    Bytes second = dosPage(200, {{230, 60}}, {{60, Bytes{2, 0, 2}}});
    Bytes third = dosPage(999, {{260, 60}}, {{60, Bytes{0}}});
    appendBytes(doc.bytes, first);
    appendBytes(doc.bytes, second);
    appendBytes(doc.bytes, third);
    doc.bytes.resize(640, 0);
    // Sections: a default one (offset -1) and one whose block says "continuous".
    Bytes table(4 + 20, 0);
    put16(table, 0, 2);
    put32(table, 4, 0);
    put32(table, 10, 0xFFFFFFFF);
    put32(table, 14, 72);
    put32(table, 20, 600);
    appendBytes(doc.bytes, table);
    doc.bytes.resize(700, 0);
    doc.bytes[600] = 4;
    doc.bytes[602] = 0;  // third byte & 7 = 0: no new page

    saveSeed("props_dos/paragraphs_sections", doc.bytes);
    cfb::MemoryFile file(doc.bytes);
    Bytes header(doc.bytes.begin(), doc.bytes.begin() + 128);
    readProperties(file.file(), nullptr, nullptr, 0, nullptr, 0, header.data(), header.size(), 0);
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 3u);  // the third page does not continue the second
    EXPECT_EQ(all[0].fileOffset, 128u);
    EXPECT_EQ(all[0].styleIndex, 2);
    EXPECT_EQ(all[0].listLevel, 1);
    EXPECT_EQ(all[0].alignment, 2);
    EXPECT_EQ(all[0].rightIndent, -16);    // only positive right indents go
    EXPECT_EQ(all[0].leftIndent, 360);
    EXPECT_EQ(all[0].firstLineIndent, -240);
    EXPECT_EQ(all[0].spaceBefore, 120);
    EXPECT_EQ(all[0].spaceAfter, 2160);
    EXPECT_EQ(all[0].nextStyleIndex, 0);
    EXPECT_EQ(all[1].fileOffset, 150u);    // the entry without properties did not move it
    EXPECT_EQ(all[1].styleIndex, 2);
    EXPECT_EQ(all[2].fileOffset, 200u);
    EXPECT_EQ(all[2].alignment, 2);
    EXPECT_EQ(defaultTabWidth(), 36000);
    const SectionInfo* s = findSection(nullptr, 0);
    EXPECT_EQ(s->startPosition, 128u);
    EXPECT_EQ(s->startsNewPage, 1u);
    const SectionInfo* next = findSection(s, 200);
    EXPECT_EQ(next->startPosition, 200u);
    EXPECT_EQ(next->startsNewPage, 0u);
}

// A Word for Windows 2 file: 384-byte header, text, style sheet, section table, pages.
TEST_F(Properties, WinWordFileReadsStylesSectionsAndPages)
{
    Bytes doc(384, 0);
    put16(doc, 0, 0xA59B);
    put16(doc, 2, 0x2D);
    put32(doc, 0x18, 384);
    doc.resize(1024, 'a');
    // Page 2 at 1024: one run of style code 254, no codes.
    Bytes page = paragraphPage(2, {{384, 254, {}}, {400, 0, {5, 1}}}, 500);
    appendBytes(doc, page);
    // The page table at 1536: positions 384, 500 and page number 2.
    const uint32_t tableAt = uint32_t(doc.size());
    append32(doc, 384);
    append32(doc, 500);
    append16(doc, 2);
    put32(doc, 0xA6, tableAt);
    put16(doc, 0xAA, 10);
    // Section table: one section with code 117 operand 0 (continuous).
    const uint32_t sectionsAt = uint32_t(doc.size());
    append32(doc, 0);
    append32(doc, 116);
    Bytes descriptor(6, 0);
    const uint32_t blockAt = sectionsAt + 4 + 4 + 6;
    put32(descriptor, 2, blockAt);
    appendBytes(doc, descriptor);
    appendBytes(doc, Bytes{2, 117, 0});
    put32(doc, 0x7C, sectionsAt);
    put16(doc, 0x80, 14);
    // Document properties: 30 bytes with tab width 360 at offset 10.
    const uint32_t dopAt = uint32_t(doc.size());
    Bytes dop(30, 0);
    put16(dop, 10, 360);
    appendBytes(doc, dop);
    put32(doc, 0x112, dopAt);
    put16(doc, 0x116, 30);

    saveSeed("props_word2/pages_sections", doc);
    cfb::MemoryFile file(doc);
    Bytes header(doc.begin(), doc.begin() + 384);
    readProperties(file.file(), nullptr, nullptr, 0, nullptr, 0, header.data(), header.size(), 2);
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 2u);
    // No style sheet: code 254 is built in, index 1, with the defaults (heading spacing).
    EXPECT_EQ(all[0].styleIndex, 1);
    EXPECT_EQ(all[0].spaceBefore, 120);
    EXPECT_EQ(all[1].alignment, 1);
    EXPECT_EQ(defaultTabWidth(), 18000);
    const SectionInfo* s = findSection(nullptr, 0);
    EXPECT_EQ(s->startPosition, 384u);
    EXPECT_EQ(s->startsNewPage, 0u);
}

// A Word 97 document in a compound file: list tables, style sheet, sections, pages.
struct Word8Doc {
    Bytes word = Bytes(768, 0);
    Bytes table;

    Word8Doc()
    {
        put16(word, 0, 0xA5EC);
        put16(word, 2, 0xC1);
        put32(word, 0x18, 0x800);
        word.resize(4096 * 2, 0);
    }
    // Places bytes in the table stream and records offset and length at the FIB fields.
    void tableBlock(size_t offsetField, size_t lengthField, const Bytes& bytes)
    {
        put32(word, offsetField, uint32_t(table.size()));
        put32(word, lengthField, uint32_t(bytes.size()));
        appendBytes(table, bytes);
    }
};

TEST_F(Properties, WordNinetySevenDocument)
{
    Word8Doc doc;
    // List overrides: one, naming list 42; one definition of list 42 with nine levels.
    Bytes overrides(4 + 16, 0);
    put32(overrides, 0, 1);
    put32(overrides, 4, 42);
    doc.tableBlock(0x2EA, 0x2EE, overrides);
    Bytes definitions(2 + 28, 0);
    put16(definitions, 0, 1);
    put32(definitions, 2, 42);
    doc.tableBlock(0x2E2, 0x2E6, definitions);
    for (int l = 0; l < 9; ++l) {
        Bytes level(28, 0);
        put32(level, 0, uint32_t(l + 1));  // start
        level[4] = l == 1 ? 23 : 0;       // level 1 bullets
        level[6] = 1;                     // placeholder at text index 0: separator at 1
        // Odd levels give their indent with the code of Word 2000 and later.
        Bytes papx = code8u16(l % 2 == 1 ? 0x845E : 0x840F, 720u * unsigned(l + 1));
        level[25] = uint8_t(papx.size());
        level[24] = 3;
        appendBytes(doc.table, level);
        appendBytes(doc.table, papx);
        appendBytes(doc.table, Bytes{0, 0, 0});
        append16(doc.table, 2);
        append16(doc.table, l == 1 ? 0xF0B7 : unsigned(l));
        append16(doc.table, ')');
    }
    // Style sheet: style 0 "Normal", style 1 a heading based on 0 with space after.
    std::vector<Style8> styles(2);
    styles[0].ownIndex = 0;
    styles[0].paragraphCodes = code8u16(0xA414, 200);
    styles[1].base = 0;
    styles[1].ownIndex = 1;
    styles[1].paragraphCodes = code8u16(0xA413, 3000);
    doc.tableBlock(0xA2, 0xA6, styleSheet(styles, true));
    // Document properties with tab width 360.
    Bytes dop(40, 0);
    put16(dop, 10, 360);
    doc.tableBlock(0x192, 0x196, dop);
    // Sections: one at character 0 with outline levels: format 3 for level 0, previous levels
    // shown for level 1.
    Bytes sepx;
    Bytes outline;
    outline.push_back(0);
    outline.push_back(0);
    outline.push_back(2 * 16);
    Bytes levels(32, 0);
    levels[0] = 3;
    levels[16] = 0;
    levels[16 + 3] = 0x04;
    appendBytes(outline, levels);
    outline[0] = 0x02;
    outline[1] = 0xD2;
    appendBytes(sepx, code8(0x3009, {0}));
    appendBytes(sepx, outline);
    const uint32_t sepxAt = 0x1000;
    put16(doc.word, sepxAt, unsigned(sepx.size()));
    std::memcpy(&doc.word[sepxAt + 2], sepx.data(), sepx.size());
    Bytes sections;
    append32(sections, 0);
    append32(sections, 100);
    Bytes descriptor(12, 0);
    put32(descriptor, 2, sepxAt);
    appendBytes(sections, descriptor);
    doc.tableBlock(0xCA, 0xCE, sections);
    // One paragraph page (page 3 of "WordDocument"): a list item at level 1, a heading.
    Bytes listCodes = code8u16(0x460B, 1);
    appendBytes(listCodes, code8(0x260A, {1}));
    Bytes page = paragraphPage(8, {{0x800, 0, listCodes}, {0x810, 1, {}}}, 0x820);
    std::memcpy(&doc.word[3 * 512], page.data(), 512);
    Bytes pages;
    append32(pages, 0x800);
    append32(pages, 0x820);
    append32(pages, 3);
    doc.tableBlock(0x102, 0x106, pages);

    saveSeed("props_word8/lists_styles_sections", compoundSeed(doc.word, doc.table));
    OpenedCompound opened(doc.word, doc.table);
    ASSERT_TRUE(opened.ok);
    ASSERT_LT(opened.streams.tableSize, 4096u);  // read through the small blocks
    opened.readProperties(8);

    EXPECT_EQ(defaultTabWidth(), 18000);
    ASSERT_EQ(listOverrideCount(), 1u);
    const ListLevel* level = findListLevel(1, 1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->startAt, 2u);
    EXPECT_EQ(level->leftIndent, 1440);
    EXPECT_EQ(level->listCharacter, 0xF0B7);
    EXPECT_EQ(findListLevel(1, 4)->listCharacter, ')');
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].fileOffset, uint32_t(opened.fileOffsetOf(0x800)));
    EXPECT_EQ(all[0].spaceAfter, 200);
    EXPECT_EQ(all[0].startAt, 2);
    EXPECT_EQ(all[0].numberFormat, 23);
    EXPECT_STREQ(all[0].listText, "\xE2\x80\xA2");
    EXPECT_EQ(all[0].leftIndent, 1440);
    EXPECT_EQ(all[1].styleIndex, 1);
    EXPECT_EQ(all[1].spaceBefore, 2160);
    EXPECT_EQ(all[1].spaceAfter, 200);   // from its base
    const SectionInfo* s = findSection(nullptr, 0);
    EXPECT_EQ(s->startPosition, 0x800u);
    EXPECT_EQ(s->startsNewPage, 0u);
    EXPECT_EQ(s->outlineFormats[0], 3);
    EXPECT_EQ(s->previousLevelsMask, 2);
}

TEST_F(Properties, WordNinetySevenDocumentInformation)
{
    Word8Doc doc;
    Bytes dop(27, 0);
    put16(dop, 10, 360);
    doc.tableBlock(0x192, 0x196, dop);   // 27 bytes: too short to be used
    {
        OpenedCompound opened(doc.word, doc.table);
        ASSERT_TRUE(opened.ok);
        opened.readProperties(8);
        EXPECT_EQ(defaultTabWidth(), 36000);
    }
    releaseReaderState();
    dop.resize(28);
    doc.table.clear();
    doc.tableBlock(0x192, 0x196, dop);
    OpenedCompound opened(doc.word, doc.table);
    ASSERT_TRUE(opened.ok);
    opened.readProperties(8);
    EXPECT_EQ(defaultTabWidth(), 18000);
}

TEST_F(Properties, WordSixMissingPagesAreRead)
{
    // The page table lists 1 page while the FIB counts 5: pages 2 (listed), then 4 to 7.
    Bytes word(768, 0);
    put16(word, 0, 0xA5DC);
    put16(word, 2, 0x65);
    word.resize(8 * 512, 0);
    for (uint32_t p : {2u, 4u, 5u, 6u, 7u}) {
        Bytes page = paragraphPage(6, {{p * 10, 0, {5, uint8_t(p % 4)}}}, p * 10 + 5);
        std::memcpy(&word[p * 512], page.data(), 512);
    }
    Bytes table;
    append32(table, 20);
    append32(table, 25);
    append16(table, 2);
    const uint32_t tableAt = 0x600;  // page 3, not read
    std::memcpy(&word[tableAt], table.data(), table.size());
    put32(word, 0xC0, tableAt);
    put32(word, 0xC4, uint32_t(table.size()));
    put16(word, 0x190, 5);
    put16(word, 0x18C, 3);
    saveSeed("props_word6/missing_pages", compoundSeed(word, {}));
    OpenedCompound opened(word, {});
    ASSERT_TRUE(opened.ok);
    opened.readProperties(6);
    std::vector<ParagraphInfo> all = paragraphs();
    ASSERT_EQ(all.size(), 5u);
    const uint32_t pagesRead[] = {2, 4, 5, 6, 7};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].fileOffset, uint32_t(opened.fileOffsetOf(pagesRead[i] * 10)));
        EXPECT_EQ(all[i].alignment, pagesRead[i] % 4);
    }
}

} // namespace

namespace {

TEST_F(Properties, OverlappingSectionBlocksAreReadWithinABudget)
{
    // 10,000 sections all naming one 60,000-byte property block: the first few are read,
    // the rest take the defaults instead of reading the block again and again.
    Word8Doc doc;
    doc.word.resize(70000, 0);
    const uint32_t sepxAt = 0x2000;
    put16(doc.word, sepxAt, 60000);
    Bytes pageBreak = code8(0x3009, {0});
    std::memcpy(&doc.word[sepxAt + 2], pageBreak.data(), pageBreak.size());
    const size_t n = 10000;
    Bytes sections;
    for (size_t i = 0; i <= n; ++i)
        append32(sections, uint32_t(2 * i));
    for (size_t i = 0; i < n; ++i) {
        Bytes descriptor(12, 0);
        put32(descriptor, 2, sepxAt);
        appendBytes(sections, descriptor);
    }
    doc.tableBlock(0xCA, 0xCE, sections);
    OpenedCompound opened(doc.word, doc.table);
    ASSERT_TRUE(opened.ok);
    opened.readProperties(8);
    const SectionInfo* first = findSection(nullptr, 0);
    EXPECT_EQ(first->startsNewPage, 0u);
    EXPECT_EQ(findSection(first, 0x800 + 2)->startsNewPage, 0u);
    const SectionInfo* last = findSection(first, long(0x800 + 2 * (n - 1)));
    EXPECT_EQ(last->startPosition, 0x800 + 2 * (n - 1));
    EXPECT_EQ(last->startsNewPage, 1u);
}

} // namespace

namespace {

TEST_F(Properties, RowEndDefinitionMayEndOneByteAfterTheRunsCodes)
{
    // As Word writes it: the last cell boundary's high byte follows the run's codes.
    TextBlock block{};
    block.fileOffset = 5000;
    block.length = 1000;
    ASSERT_TRUE(appendTextBlock(block));
    Bytes codes = code8(0x2417, {1});
    appendBytes(codes, definition(0xD608, 2, 4));
    const uint8_t last = codes.back();
    codes.pop_back();
    ASSERT_EQ(codes.size() % 2, 1u);  // no padding byte from the page builder
    // The row-end run first: its block lies at the top of the page, with room after it.
    Bytes page = paragraphPage(8, {{20, 0, codes}, {10, 0, code8(0x2416, {1})}}, 30);
    const size_t at = 2 * size_t(page[4 * 3]);
    page[at + 3 + codes.size()] = last;
    PendingRow row{};
    row.open = true;
    row.row.rowStartOffset = 5010;
    readParagraphPage(page.data(), 8, row);
    const RowInfo* r = nextRowInfo();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->columnCount, 4);
    EXPECT_EQ(r->columnWidths[3], 1000);
    EXPECT_EQ(paragraphs().size(), 2u);
}

} // namespace
