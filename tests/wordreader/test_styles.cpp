// Style sheets of Word 1/2, 6/7 and 97: passes over bases that come later and cycles, built-in
// styles, the lookups, and the character appliers of every generation.
#include "tests/wordreader/test_properties_docs.h"

#include <gtest/gtest.h>

using namespace propdocs;

namespace {

// The readers keep the loaded sheet in state shared across calls, which paragraphOf, characterOf,
// stylePosition and styleTable read back, so each test starts and ends with none of it left over.
class Styles : public ::testing::Test {
protected:
    void SetUp() override { releaseReaderState(); }
    void TearDown() override { releaseReaderState(); }
};

// Returns the paragraph record paragraphStyleDefaults gives for style index style from the sheet
// read last; every paragraph-side expectation below goes through it.
ParagraphInfo paragraphOf(int style)
{
    ParagraphInfo info;
    paragraphStyleDefaults(style, info);
    return info;
}

// Character-side counterpart of paragraphOf, through characterStyleDefaults.
CharacterInfo characterOf(int style)
{
    CharacterInfo info;
    characterStyleDefaults(style, info);
    return info;
}

// A kind-1 style named "s" with next 0 and no character block; ownIndex is written at the head of
// its paragraph block and is the index the lookups search for, and -1 writes no paragraph block at
// all.
Style8 paragraphStyle(int ownIndex, unsigned base, Bytes codes)
{
    Style8 s;
    s.ownIndex = ownIndex;
    s.base = base;
    s.paragraphCodes = codes;
    return s;
}

// Style 0 names style 1 as its base although style 1 comes after it in the sheet, so style 0 can
// only inherit once style 1 has been read: it must end with its own alignment 2 and the inherited
// space before of 300, in both generations.
TEST_F(Styles, BaseThatComesLaterIsTakenInALaterPass)
{
    for (bool word8 : {false, true}) {
        // The loop reads two sheets in one test, and the fixture only releases state at its start
        // and end.
        releaseStyles();
        // The Word 6 form is the one-byte code 21 followed by 300 as a little-endian 16-bit value
        // (0x2C, 0x01); the Word 97 form puts the same value after the two-byte code 0xA413.
        Bytes spaceBefore = word8 ? code8u16(0xA413, 300) : Bytes{21, 0x2C, 0x01};
        Bytes alignment = word8 ? code8(0x2403, {2}) : Bytes{5, 2};
        std::vector<Style8> styles = {
            paragraphStyle(0, 1, alignment),          // based on style 1, which follows
            paragraphStyle(1, 4095, spaceBefore),
        };
        Bytes sheet = styleSheet(styles, word8);
        if (word8)
            readWord8StyleSheet(sheet.data(), sheet.size());
        else
            readWord6StyleSheet(sheet.data(), sheet.size());
        ParagraphInfo p = paragraphOf(0);
        EXPECT_EQ(p.styleIndex, 0);
        EXPECT_EQ(p.alignment, 2);
        EXPECT_EQ(p.spaceBefore, 300) << word8;
        // Index 1 is found at position 1 of the sheet.
        EXPECT_EQ(stylePosition(1), 1);
    }
}

// Styles 0 and 1 are based on each other and style 2 on itself, so none of them can be resolved:
// each lookup gives the default record, with no space before and no position, while style 3, based
// on none, keeps its 600.
TEST_F(Styles, StylesBasedOnEachOtherKeepTheDefaults)
{
    std::vector<Style8> styles = {
        paragraphStyle(0, 1, code8u16(0xA413, 300)),
        paragraphStyle(1, 0, code8u16(0xA413, 400)),
        paragraphStyle(2, 2, code8u16(0xA413, 500)),  // based on itself
        paragraphStyle(3, 4095, code8u16(0xA413, 600)),
    };
    Bytes sheet = styleSheet(styles, true);
    readWord8StyleSheet(sheet.data(), sheet.size());
    for (int style : {0, 1, 2}) {
        ParagraphInfo p = paragraphOf(style);
        EXPECT_EQ(p.spaceBefore, 0) << style;
        EXPECT_EQ(p.styleIndex, style);  // the default record, named by the request
        EXPECT_EQ(stylePosition(style), -1);
    }
    EXPECT_EQ(paragraphOf(3).spaceBefore, 600);
    // The table still has an entry for every style in the sheet, but the unresolved first entry is
    // marked with style index -1.
    ASSERT_EQ(styleTable().count, 4u);
    EXPECT_EQ(styleTable().paragraphs[0].styleIndex, -1);
}

// The only style claims the reserved index 4095; it is stored with that index, yet lookups of
// 4095, 4094 and -1 all give the default record, whose values are pinned below: no space before,
// startAt 1, listLevel97 9, no next style and font size 20.
TEST_F(Styles, ReservedIndexesGiveTheDefaultRecord)
{
    std::vector<Style8> styles = {paragraphStyle(4095, 4095, code8u16(0xA413, 300))};
    Bytes sheet = styleSheet(styles, true);
    readWord8StyleSheet(sheet.data(), sheet.size());
    ASSERT_EQ(styleTable().paragraphs[0].styleIndex, 4095);
    for (int style : {4095, 4094, -1}) {
        ParagraphInfo p = paragraphOf(style);
        EXPECT_EQ(p.styleIndex, style);
        EXPECT_EQ(p.spaceBefore, 0);
        EXPECT_EQ(p.startAt, 1);
        EXPECT_EQ(p.listLevel97, 9);
        EXPECT_EQ(p.nextStyleIndex, -1);
        EXPECT_EQ(characterOf(style).fontSize, 20);
    }
    EXPECT_EQ(stylePosition(-1), -1);
}

// A character style changes the flags of the text it is applied to flag by flag: it sets,
// clears, inverts (operand 129) or keeps each, through its base's changes as well.
TEST_F(Styles, CharacterStyleFormatsFollowTheirBases)
{
    for (bool word8 : {false, true}) {
        // Word 6 writes a one-byte code and a one-byte operand; Word 97 writes a two-byte code
        // with the same one-byte operand.
        auto flag = [word8](unsigned code6, unsigned code97, unsigned operand) {
            return word8 ? code8(code97, {uint8_t(operand)}) : Bytes{uint8_t(code6), uint8_t(operand)};
        };
        Style8 base;
        base.kind = 2;
        base.withCharacterBlock = true;
        base.characterCodes = flag(92, 0x083C, 1);                 // hidden set
        appendBytes(base.characterCodes, flag(85, 0x0835, 129));  // bold inverted
        // The derived style copies the base's kind and character block, then points at position 1,
        // where the base lies.
        Style8 derived = base;
        derived.base = 1;
        derived.characterCodes = flag(86, 0x0836, 0);              // italic cleared
        appendBytes(derived.characterCodes, flag(91, 0x083B, 1));  // capitals set
        Style8 normal = paragraphStyle(0, 4095, {});
        // Positions: 0 a paragraph style, 1 the base, 2 the derived style.
        Bytes sheet = styleSheet({normal, base, derived}, word8);
        if (word8)
            readWord8StyleSheet(sheet.data(), sheet.size());
        else
            readWord6StyleSheet(sheet.data(), sheet.size());
        CharacterFormat format{};
        // Position 2's format combines its own codes with its base's: hidden from the base and
        // capitals from itself are set, italic is cleared, and bold, given operand 129 in the
        // base, is inverted.
        ASSERT_TRUE(characterStyleFormat(2, format)) << word8;
        EXPECT_EQ(format.setFlags, kCharacterHidden | kCharacterCapitals) << word8;
        EXPECT_EQ(format.clearFlags, kCharacterItalic) << word8;
        EXPECT_EQ(format.oppositeFlags, kCharacterBold) << word8;
        // Worked example: bold, italic and underline on the text; bold is inverted to off, italic
        // is cleared, underline is kept, hidden and capitals are added, giving hidden, capitals
        // and underline.
        EXPECT_EQ(applyCharacterFormat(format, kCharacterBold | kCharacterItalic | kCharacterUnderline),
                  kCharacterHidden | kCharacterCapitals | kCharacterUnderline)
            << word8;
        // A paragraph style and a position past the sheet are no character styles.
        EXPECT_FALSE(characterStyleFormat(0, format));
        // The sheet has only positions 0 to 2.
        EXPECT_FALSE(characterStyleFormat(3, format));
        EXPECT_FALSE(characterStyleFormat(-1, format));
        // After the failed lookups the format holds no flags, so a failed call does not leave the
        // values of the earlier successful one.
        EXPECT_EQ(format.setFlags | format.clearFlags | format.oppositeFlags, 0);
    }
}

// A Word 6 sheet whose default font is 3: a paragraph style with index 5, alignment code 5 with
// operand 1, next style 7 and a character block setting hidden (92) and bold (85), then a
// character style setting italic (86).
TEST_F(Styles, WordSixHiddenCharacterBlock)
{
    Style8 s = paragraphStyle(5, 4095, {5, 1});
    s.withCharacterBlock = true;
    s.characterCodes = {92, 1, 85, 1};
    s.next = 7;
    Style8 characterStyle;
    characterStyle.kind = 2;
    characterStyle.withCharacterBlock = true;
    characterStyle.characterCodes = {86, 1};
    Bytes sheet = styleSheet({s, characterStyle}, false, 3);
    // The 4096-byte stream, with 0x65 at byte 2 and the sheet placed at 0x400 with its offset and
    // length at 0x60 and 0x64, only feeds the fuzzer seed; the test reads the sheet bytes
    // directly.
    Bytes word(4096, 0);
    put16(word, 2, 0x65);
    put32(word, 0x60, 0x400);
    put32(word, 0x64, uint32_t(sheet.size()));
    std::memcpy(&word[0x400], sheet.data(), sheet.size());
    saveSeed("props_word6/style_sheet", compoundSeed(word, {}));
    readWord6StyleSheet(sheet.data(), sheet.size());
    CharacterInfo c = characterOf(5);
    EXPECT_EQ(c.flags, kCharacterHidden | kCharacterBold);
    // The style's character block names no font, so the sheet's default of 3 stays.
    EXPECT_EQ(c.fontNumber, 3);  // the sheet's default font
    EXPECT_EQ(paragraphOf(5).nextStyleIndex, 7);
    EXPECT_EQ(paragraphOf(5).alignment, 1);
    // The character style has no index of its own: it is never found, but was processed.
    EXPECT_EQ(styleTable().paragraphs[1].styleIndex, -1);
    // Position 1's character record holds the character style's italic.
    EXPECT_EQ(styleTable().characters[1].flags, kCharacterItalic);
    // An unknown style gets the sheet's default character record.
    EXPECT_EQ(characterOf(40).fontNumber, 3);
    EXPECT_EQ(characterOf(40).flags, 0);
}

TEST_F(Styles, DamagedStyleAndTheRestGetTheDefaults)
{
    std::vector<Style8> styles = {paragraphStyle(0, 4095, code8u16(0xA413, 300)),
                                  paragraphStyle(1, 4095, code8u16(0xA413, 400)),
                                  paragraphStyle(2, 4095, code8u16(0xA413, 500))};
    Bytes sheet = styleSheet(styles, true);
    Bytes whole = sheet;
    // The second style's length field claims more than the sheet holds.
    const size_t second = 20 + 2 + getU16(sheet.data(), sheet.size(), 20);
    put16(sheet, second, 60000);
    readWord8StyleSheet(sheet.data(), sheet.size());
    // The style before the damaged one is still read; the damaged one and the one after it get the
    // default record.
    EXPECT_EQ(paragraphOf(0).spaceBefore, 300);
    EXPECT_EQ(paragraphOf(1).spaceBefore, 0);
    EXPECT_EQ(paragraphOf(2).spaceBefore, 0);
    // A count far above what the sheet holds is cut to the sheet.
    put16(whole, 2, 65535);
    readWord8StyleSheet(whole.data(), whole.size());
    // At most one style per two bytes of sheet is allowed, two bytes being what an empty style's
    // length field takes.
    EXPECT_LE(styleTable().count, whole.size() / 2);
    EXPECT_EQ(paragraphOf(2).spaceBefore, 500);
    // Empty and truncated sheets leave nothing behind.
    readWord8StyleSheet(whole.data(), 1);
    // A one-byte sheet also drops the sheet read before it.
    EXPECT_EQ(styleTable().count, 0u);
}

TEST_F(Styles, LongChainOfLaterBasesIsReadInFull)
{
    // 4,000 styles each based on the next, the last on none, behind 60,000 empty styles: the
    // passes must not rescan the sheet for every link of the chain.
    const int chain = 4000;
    std::vector<Style8> styles;
    // Style i is based on i + 1 and only the last one carries space before 700, so every style in
    // the chain must inherit 700 through all the later links.
    for (int i = 0; i < chain; ++i)
        styles.push_back(paragraphStyle(i, i + 1 < chain ? unsigned(i + 1) : 4095u,
                                        i + 1 < chain ? Bytes{} : code8u16(0xA413, 700)));
    Style8 empty;
    empty.empty = true;
    // Each empty style is just a zero length field.
    styles.insert(styles.end(), 60000, empty);
    Bytes sheet = styleSheet(styles, true);
    readWord8StyleSheet(sheet.data(), sheet.size());
    // The empty styles count as entries: 64,000 in all.
    ASSERT_EQ(styleTable().count, styles.size());
    EXPECT_EQ(paragraphOf(0).spaceBefore, 700);
    EXPECT_EQ(paragraphOf(chain / 2).spaceBefore, 700);
    EXPECT_EQ(paragraphOf(chain - 1).spaceBefore, 700);
}

TEST(StyleCodes, WordTwoCodesToIndexes)
{
    // In the cases checked, codes 1 to 9 and 246 to 254 map to 255 minus the code, 222 maps to
    // 4095, and 0, 10, 245 and 255 stay as they are.
    const int cases[][2] = {{0, 0}, {1, 254}, {9, 246}, {10, 10}, {222, 4095}, {245, 245},
                            {246, 9}, {254, 1}, {255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(styleCodeToIndex(c[0]), c[1]) << c[0];
}

// A Word 1/2 style sheet: k built-in styles first, then the styles defined here.
struct WinStyle {
    bool named = true;
    int next = 0, base = 222;
    bool builtIn = false;   // character and paragraph entries 255
    Bytes character, paragraphCodes;
};

// The sheet is k as a 16-bit value, then three sections (names, character blocks, paragraph
// blocks) each led by a 16-bit length that counts its own two bytes, then the style count and one
// (next, base) byte pair per style; an unnamed style writes 255 in all three sections, a built-in
// one a one-letter name and 255 for both blocks.
Bytes winStyleSheet(unsigned k, const std::vector<WinStyle>& styles)
{
    Bytes names, characters, paragraphs, pairs;
    for (const WinStyle& s : styles) {
        if (!s.named) {
            names.push_back(255);
            characters.push_back(255);
            paragraphs.push_back(255);
        } else {
            names.push_back(1);
            names.push_back('n');
            if (s.builtIn) {
                characters.push_back(255);
                paragraphs.push_back(255);
            } else {
                characters.push_back(uint8_t(s.character.size()));
                appendBytes(characters, s.character);
                // Seven zero bytes come before the paragraph codes, and the length byte counts
                // them too.
                Bytes p = {0, 0, 0, 0, 0, 0, 0};
                appendBytes(p, s.paragraphCodes);
                paragraphs.push_back(uint8_t(p.size()));
                appendBytes(paragraphs, p);
            }
        }
        pairs.push_back(uint8_t(s.next));
        pairs.push_back(uint8_t(s.base));
    }
    Bytes sheet;
    append16(sheet, k);
    append16(sheet, unsigned(names.size()) + 2);
    appendBytes(sheet, names);
    append16(sheet, unsigned(characters.size()) + 2);
    appendBytes(sheet, characters);
    append16(sheet, unsigned(paragraphs.size()) + 2);
    appendBytes(sheet, paragraphs);
    append16(sheet, unsigned(styles.size()));
    appendBytes(sheet, pairs);
    return sheet;
}

TEST_F(Styles, WordTwoSheetWithBuiltInsAndLaterBases)
{
    // k = 2: style 0 has code 254, style 1 code 255, then codes 0, 1, 2.
    std::vector<WinStyle> styles(5);
    styles[0].builtIn = true;           // code 254, not redefined
    styles[1].named = false;            // code 255, no style
    styles[2].character = {0x01, 0, 0x04, 0, 0, 0, 22, 0};  // bold, size 22
    styles[2].paragraphCodes = {21, 0x2C, 0x01};            // code 0: space before 300
    styles[3].base = 2;                 // code 1 (index 254), based on code 2 which follows
    styles[3].next = 222;
    styles[3].paragraphCodes = {22, 50, 0};
    styles[4].base = 0;                 // code 2 (index 253), based on code 0
    styles[4].paragraphCodes = {5, 1};
    Bytes sheet = winStyleSheet(2, styles);
    // A 384-byte header with 0x2D at byte 2, the sheet's offset at 0x5E and its 16-bit length at
    // 0x62, followed by the sheet; it only feeds the fuzzer seed.
    Bytes seed(384, 0);
    put16(seed, 2, 0x2D);
    put32(seed, 0x5E, 384);
    put16(seed, 0x62, unsigned(sheet.size()));
    appendBytes(seed, sheet);
    saveSeed("props_word2/style_sheet", seed);
    readWinWordStyleSheet(sheet.data(), sheet.size(), 2);

    // Index 1 is code 254, the built-in style that is not redefined, so it has built-in values:
    // space before 240, bold and underline, font 2, size 24.
    ParagraphInfo heading = paragraphOf(1);
    EXPECT_EQ(heading.spaceBefore, 240);
    CharacterInfo headingCharacters = characterOf(1);
    EXPECT_EQ(headingCharacters.flags, kCharacterBold | kCharacterUnderline);
    EXPECT_EQ(headingCharacters.fontNumber, 2);
    EXPECT_EQ(headingCharacters.fontSize, 24);

    // Index 254 is code 1: its own space after of 50, alignment 1 from code 2, which follows it,
    // and through code 2's base, code 0, space before 300 and bold at size 22; its next code 222
    // becomes index 4095.
    ParagraphInfo p = paragraphOf(254);
    EXPECT_EQ(p.spaceBefore, 300);
    EXPECT_EQ(p.alignment, 1);
    EXPECT_EQ(p.spaceAfter, 50);
    EXPECT_EQ(p.nextStyleIndex, 4095);
    EXPECT_EQ(characterOf(254).flags, kCharacterBold);
    EXPECT_EQ(characterOf(254).fontSize, 22);
    EXPECT_EQ(paragraphOf(0).nextStyleIndex, 0);
    // Code 255 was left unnamed, so index 255 has no position.
    EXPECT_EQ(stylePosition(255), -1);
}

TEST_F(Styles, WordTwoBuiltInDefaults)
{
    // Expected built-in indents, space before, character flags and font size for each code.
    struct Case { int code; int left, right, before; uint16_t flags; uint16_t size; };
    const Case cases[] = {
        {233, 2160, 0, 0, 0, 20}, {239, 0, 0, 0, 0, 20}, {225, 5040, 720, 0, 0, 20},
        {246, 720, 0, 0, kCharacterItalic, 20}, {249, 720, 0, 0, kCharacterUnderline, 20},
        {250, 720, 0, 0, kCharacterBold, 20}, {251, 360, 0, 0, kCharacterUnderline, 24},
        {252, 360, 0, 0, kCharacterBold, 24}, {253, 0, 0, 120, kCharacterBold, 24},
        {255, 720, 0, 0, 0, 20}, {223, 0, 0, 0, 0, 16},
    };
    for (const Case& c : cases) {
        // One built-in style whose code is c.code: k = 256 - code puts it at position 0.
        std::vector<WinStyle> styles(1);
        styles[0].builtIn = true;
        Bytes sheet = winStyleSheet(unsigned(256 - c.code), styles);
        readWinWordStyleSheet(sheet.data(), sheet.size(), 2);
        // Converts the code, since positions are looked up by index.
        int index = styleCodeToIndex(c.code);
        ASSERT_EQ(stylePosition(index), 0) << c.code;
        const ParagraphInfo& p = styleTable().paragraphs[0];
        const CharacterInfo& ch = styleTable().characters[0];
        EXPECT_EQ(p.leftIndent, c.left) << c.code;
        EXPECT_EQ(p.rightIndent, c.right) << c.code;
        EXPECT_EQ(p.spaceBefore, c.before) << c.code;
        EXPECT_EQ(ch.flags, c.flags) << c.code;
        EXPECT_EQ(ch.fontSize, c.size) << c.code;
    }
}

// --- Character appliers ---------------------------------------------------------------------

CharacterInfo plain()
{
    // A zeroed record with font size 20, the size the default record also gives.
    CharacterInfo c{};
    c.fontSize = 20;
    return c;
}

TEST(CharacterCodes, WordOneBlock)
{
    // bold, italic, strike, small capitals, capitals, hidden toggled; font, size, colour,
    // underline; byte 5 negative: subscript.
    const Bytes block = {0xE7, 0x3C, 7, 1, 30, 0x80, 0x00, 0x13};
    CharacterInfo c = plain();
    applyCharacterWord1(block.data(), block.size(), c);
    EXPECT_EQ(c.flags, kCharacterBold | kCharacterItalic | kCharacterStrike | kCharacterSmallCapitals |
                           kCharacterCapitals | kCharacterHidden | kCharacterSubscript | kCharacterUnderline);
    EXPECT_EQ(c.fontNumber, 0);  // 263 is above 255
    EXPECT_EQ(c.fontSize, 30);
    EXPECT_EQ(c.colour, 4);      // (0x13 & 15) + 1
    // Longer than 12 bytes: ignored.
    Bytes longer(13, 0xFF);
    CharacterInfo d = plain();
    applyCharacterWord1(longer.data(), longer.size(), d);
    EXPECT_EQ(d.flags, 0);
    // Missing bytes read as 0; colour part above 7 gives 0.
    const Bytes shortBlock = {0x00, 0x04, 0, 0, 0, 0, 0x00, 0x08};
    applyCharacterWord1(shortBlock.data(), shortBlock.size(), d);
    EXPECT_EQ(d.colour, 0);
}

TEST(CharacterCodes, WordTwoBlock)
{
    // The expected results are flags bold, italic, deleted, capitals, hidden, strike and
    // underline, font 9, size 28 and colour 12.
    const Bytes block = {0xCB, 0x04, 0x0F, 0, 9, 0, 28, 0, 0, 0x2C};
    CharacterInfo c = plain();
    applyCharacterWord2(block.data(), block.size(), c);
    EXPECT_EQ(c.flags, kCharacterBold | kCharacterItalic | kCharacterDeleted | kCharacterCapitals |
                           kCharacterHidden | kCharacterStrike | kCharacterUnderline);
    EXPECT_EQ(c.fontNumber, 9);
    EXPECT_EQ(c.fontSize, 28);
    EXPECT_EQ(c.colour, 12);
    // g = 0: only the flags.
    const Bytes flagsOnly = {0x01, 0, 0, 0, 9, 0};
    CharacterInfo d = plain();
    applyCharacterWord2(flagsOnly.data(), flagsOnly.size(), d);
    EXPECT_EQ(d.flags, kCharacterBold);
    EXPECT_EQ(d.fontNumber, 0);
}

// Every case starts from italic, underline and hidden, colour 5 and size 20, and is applied once
// in its Word 6 form and once in its Word 97 form, which must agree; for example 85 with 1 adds
// bold, 86 with 0 clears italic, 92 with 129 inverts hidden off, 83 with 0 clears all flags and
// the colour, and a font number of 0x104 gives font 0 while 4 gives font 4.
TEST(CharacterCodes, WordSixAndNinetySevenTable)
{
    struct Case { Bytes six; Bytes eight; uint16_t flags; uint16_t size; uint8_t font; uint8_t colour; };
    const uint16_t start = kCharacterItalic | kCharacterUnderline | kCharacterHidden;
    const Case cases[] = {
        {{85, 1}, code8(0x0835, {1}), start | kCharacterBold, 20, 0, 5},
        {{86, 0}, code8(0x0836, {0}), kCharacterUnderline | kCharacterHidden, 20, 0, 5},
        {{92, 129}, code8(0x083C, {129}), kCharacterItalic | kCharacterUnderline, 20, 0, 5},
        {{91, 7}, code8(0x083B, {7}), start, 20, 0, 5},
        {{65, 3}, code8(0x0800, {3}), start | kCharacterDeleted, 20, 0, 5},
        {{82, 0}, code8(0x2A32, {0}), kCharacterHidden, 20, 0, 0},
        {{83, 0}, code8(0x2A33, {0}), 0, 20, 0, 0},
        {{94, 5}, code8(0x2A3E, {5}), kCharacterItalic | kCharacterHidden, 20, 0, 5},
        {{94, 6}, code8(0x2A3E, {6}), start | kCharacterBold, 20, 0, 5},
        {{98, 9}, code8(0x2A42, {9}), start, 20, 0, 9},
        {{104, 9}, code8(0x2A48, {9}), start | kCharacterSuperscript, 20, 0, 5},
        {{104, 2}, code8(0x2A48, {2}), start | kCharacterSubscript, 20, 0, 5},
        {{99, 48, 0}, code8u16(0x4A43, 48), start, 48, 0, 5},
        {{95, 0, 0, 0}, code8(0xEA3F, {0, 0, 0}), start, 20, 0, 5},
        {{95, 30, 0, 0}, code8(0xEA3F, {30, 0, 0}), start, 30, 0, 5},
        // 0xCA4A has a variable length: its first operand byte is also the length.
        {{106, 0xF0, 0xFF}, code8(0xCA4A, {1, 0xFF}), start, 8, 0, 5},
        {{106, 0x01, 0x7F}, code8(0xCA4A, {1, 0x7F}), start, 20 + 0x7F01, 0, 5},
        {{93, 4, 1}, code8u16(0x4A4F, 0x104), start, 20, 0, 5},
        {{93, 4, 0}, code8u16(0x4A50, 4), start, 20, 4, 5},
    };
    // A fresh record for each run, so the cases do not affect one another.
    for (const Case& c : cases) {
        for (bool eight : {false, true}) {
            CharacterInfo info = plain();
            info.flags = start;
            info.colour = 5;
            const Bytes& codes = eight ? c.eight : c.six;
            if (eight)
                applyCharacterPropertiesWord8(codes.data(), codes.size(), info);
            else
                applyCharacterPropertiesWord6(codes.data(), codes.size(), info);
            EXPECT_EQ(info.flags, c.flags) << int(c.six[0]) << (eight ? " (97)" : " (6)");
            EXPECT_EQ(info.fontSize, c.size) << int(c.six[0]);
            EXPECT_EQ(info.fontNumber, c.font) << int(c.six[0]);
            EXPECT_EQ(info.colour, c.colour) << int(c.six[0]);
        }
    }
}

TEST(CharacterCodes, FontSizeGrowthStopsAt32766)
{
    // The relative size change of 0x7FFF would bring 20 to 32787; the result stops at 32766.
    const Bytes codes = {106, 0xFF, 0x7F};
    CharacterInfo c = plain();
    applyCharacterPropertiesWord6(codes.data(), codes.size(), c);
    EXPECT_EQ(c.fontSize, 32766);
}

TEST(CharacterCodes, WordNinetySevenFontByPreference)
{
    // With 0x4A50 giving 3 followed by 0x4A51 giving 2, the font ends as 2.
    Bytes codes = code8u16(0x4A50, 3);
    appendBytes(codes, code8u16(0x4A51, 2));
    CharacterInfo c = plain();
    applyCharacterPropertiesWord8(codes.data(), codes.size(), c);
    EXPECT_EQ(c.fontNumber, 2);
    // Adding 0x4A4F with 1 after both makes the font 1.
    appendBytes(codes, code8u16(0x4A4F, 1));
    applyCharacterPropertiesWord8(codes.data(), codes.size(), c);
    EXPECT_EQ(c.fontNumber, 1);
    // A code that runs past the bytes ends the walk.
    Bytes cut = code8(0x0835, {1});
    // 0x4A43 needs a two-byte operand but only one byte is left, so bold is applied and the size
    // stays at 20.
    appendBytes(cut, code8(0x4A43, {40}));
    CharacterInfo d = plain();
    applyCharacterPropertiesWord8(cut.data(), cut.size(), d);
    EXPECT_EQ(d.flags, kCharacterBold);
    EXPECT_EQ(d.fontSize, 20);
}

} // namespace
