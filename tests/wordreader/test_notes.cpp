// Note references and their classification, Word 97 list information, list numbering,
// outline numbers and the number texts.
#include "tests/wordreader/test_properties_docs.h"
#include "wordreader/messages.h"

#include <gtest/gtest.h>

using namespace propdocs;

namespace {

class Notes : public ::testing::Test {
protected:
    void SetUp() override
    {
        releaseReaderState();
        resetOutlineCounters();
        // Stream positions 0 to 9,999 lie at file offsets 20,000 onward.
        TextBlock block{};
        block.fileOffset = 20000;
        block.length = 10000;
        ASSERT_TRUE(appendTextBlock(block));
    }
    void TearDown() override { releaseReaderState(); }
};

// A reference table: positions, one more position, then a 2-byte entry per reference.
Bytes referenceTable(const std::vector<uint32_t>& positions)
{
    Bytes t;
    for (uint32_t p : positions)
        append32(t, p);
    append32(t, 9999);
    for (size_t i = 0; i < positions.size(); ++i)
        append16(t, 0);
    return t;
}

TEST_F(Notes, ClassificationByWhichListsExist)
{
    EXPECT_EQ(classifyNoteReference(20100), 2);
    Bytes foot = referenceTable({100, 300});
    addFootnoteReferences(foot.data(), foot.size(), 0);
    // Footnotes only: every reference is a footnote.
    EXPECT_EQ(classifyNoteReference(20100), 0);
    EXPECT_EQ(classifyNoteReference(12345), 0);
    Bytes end = referenceTable({200});
    addEndnoteReferences(end.data(), end.size(), 0);
    EXPECT_EQ(classifyNoteReference(20100), 0);
    EXPECT_EQ(classifyNoteReference(20300), 0);
    EXPECT_EQ(classifyNoteReference(20200), 1);
    EXPECT_EQ(classifyNoteReference(20150), 2);
    releaseNoteReferences();
    // Endnotes only: every reference is an endnote.
    addEndnoteReferences(end.data(), end.size(), 0);
    EXPECT_EQ(classifyNoteReference(777), 1);
}

TEST_F(Notes, ReferencesAddTheBaseBeforeMapping)
{
    Bytes foot = referenceTable({10, 20, 30});
    addFootnoteReferences(foot.data(), foot.size(), 1000);
    EXPECT_EQ(footnoteReferenceCount(), 3u);
    Bytes end = referenceTable({40});
    addEndnoteReferences(end.data(), end.size(), 1000);
    EXPECT_EQ(classifyNoteReference(21020), 0);
    EXPECT_EQ(classifyNoteReference(21040), 1);
    EXPECT_EQ(classifyNoteReference(20040), 2);
    // A table too short for one reference adds none.
    addEndnoteReferences(end.data(), 9, 0);
    EXPECT_EQ(endnoteReferenceCount(), 1u);
}

TEST_F(Notes, ReadFromAWinWordHeaderAndAWordNinetySevenTableStream)
{
    // Word 2: the table at the file offset of header 0x64, its size at 0x68; base at 0x18.
    Bytes doc(384, 0);
    put32(doc, 0x18, 384);
    Bytes table = referenceTable({5, 7});
    put32(doc, 0x64, 400);
    put16(doc, 0x68, unsigned(table.size()));
    doc.resize(400, 0);
    appendBytes(doc, table);
    cfb::MemoryFile file(doc);
    readNoteReferences(file.file(), nullptr, nullptr, 0, nullptr, 0, doc.data(), 384, 2);
    EXPECT_EQ(footnoteReferenceCount(), 2u);
    EXPECT_EQ(classifyNoteReference(20389), 0);
    releaseReaderState();

    // Word 97: footnotes at FIB 0xAA / 0xAE, endnotes at 0x20A / 0x20E, in the table stream.
    Bytes word(4096 * 2, 0);
    put16(word, 2, 0xC1);
    put32(word, 0x18, 0x800);
    Bytes stream;
    Bytes foot = referenceTable({0, 4});
    Bytes end = referenceTable({8});
    put32(word, 0xAA, 0);
    put32(word, 0xAE, uint32_t(foot.size()));
    appendBytes(stream, foot);
    put32(word, 0x20A, uint32_t(stream.size()));
    put32(word, 0x20E, uint32_t(end.size()));
    appendBytes(stream, end);
    saveSeed("props_word8/notes", compoundSeed(word, stream));
    OpenedCompound opened(word, stream);
    ASSERT_TRUE(opened.ok);
    // The references are character positions of the main text, which starts at 0x800.
    opened.useMainText(0x800, 0x400, 0);
    opened.readNotes(8);
    EXPECT_EQ(footnoteReferenceCount(), 2u);
    EXPECT_EQ(endnoteReferenceCount(), 1u);
    EXPECT_EQ(classifyNoteReference(static_cast<unsigned long>(opened.fileOffsetOf(0x804))), 0);
    EXPECT_EQ(classifyNoteReference(static_cast<unsigned long>(opened.fileOffsetOf(0x808))), 1);
    releaseNoteReferences();

    // With two bytes a character, character 4 lies at byte 8 of the text and character 8 at 16.
    opened.useMainText(0x800, 0x200, 1);
    opened.readNotes(8);
    EXPECT_EQ(classifyNoteReference(static_cast<unsigned long>(opened.fileOffsetOf(0x808))), 0);
    EXPECT_EQ(classifyNoteReference(static_cast<unsigned long>(opened.fileOffsetOf(0x810))), 1);
    EXPECT_EQ(classifyNoteReference(static_cast<unsigned long>(opened.fileOffsetOf(0x804))), 2);
}

TEST_F(Notes, DosFootnotesAndVersionsWithoutNotes)
{
    // Footnote table at page 2: count 3, entries of 8 bytes; the last entry is no reference.
    Bytes doc(256, 0);
    put16(doc, 0x14, 2);
    put16(doc, 0x16, 3);
    append16(doc, 3);
    append16(doc, 0);
    for (uint32_t p : {10u, 20u, 30u}) {
        append32(doc, p);
        append32(doc, 0);
    }
    cfb::MemoryFile file(doc);
    readNoteReferences(file.file(), nullptr, nullptr, 0, nullptr, 0, doc.data(), 128, 0);
    EXPECT_EQ(footnoteReferenceCount(), 2u);
    releaseNoteReferences();
    // Mac Word reads none, quietly; an unknown version says so and reads none either.
    readNoteReferences(file.file(), nullptr, nullptr, 0, nullptr, 0, doc.data(), 128, 5);
    testing::internal::CaptureStderr();
    readNoteReferences(file.file(), nullptr, nullptr, 0, nullptr, 0, doc.data(), 128, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sorry, no notes information\n");
    EXPECT_EQ(footnoteReferenceCount(), 0u);
}

// --- List information -------------------------------------------------------------------------

Bytes overrideTable(const std::vector<uint32_t>& ids)
{
    Bytes t;
    append32(t, uint32_t(ids.size()));
    for (uint32_t id : ids) {
        Bytes entry(16, 0);
        put32(entry, 0, id);
        appendBytes(t, entry);
    }
    return t;
}

TEST_F(Notes, OverridesAndLevelLookup)
{
    Bytes table = overrideTable({10, 20});
    EXPECT_EQ(readListOverrides(table.data(), table.size()), 36u);
    EXPECT_EQ(listOverrideCount(), 2u);
    ListLevel level{};
    level.startAt = 70000;  // above 65535: stored as 1
    level.numberFormat = 4;
    addListLevel(20, 0, level);
    level.startAt = 5;
    addListLevel(20, 3, level);
    level.startAt = 6;
    addListLevel(20, 3, level);  // a second definition of the same level: the first counts
    EXPECT_EQ(findListLevel(2, 3)->startAt, 5u);
    EXPECT_EQ(findListLevel(2, 0)->startAt, 1u);
    EXPECT_EQ(findListLevel(2, 7)->startAt, 1u);   // falls back to level 0
    EXPECT_EQ(findListLevel(1, 0), nullptr);       // list 10 has no levels
    EXPECT_EQ(findListLevel(0, 0), nullptr);
    EXPECT_EQ(findListLevel(3, 0), nullptr);
    EXPECT_EQ(findListLevel(2, 9), nullptr);
    // Data shorter than its count, or a count above 32766, stores nothing.
    releaseListInformation();
    EXPECT_EQ(readListOverrides(table.data(), 35), 0u);
    Bytes huge(4, 0);
    put32(huge, 0, 32767);
    EXPECT_EQ(readListOverrides(huge.data(), huge.size()), 0u);
    EXPECT_EQ(listOverrideCount(), 0u);
}

// --- Numbering ------------------------------------------------------------------------------

ParagraphInfo listItem(int level, int startAt = 1)
{
    ParagraphInfo info;
    paragraphStyleDefaults(0, info);
    info.listLevel = uint8_t(level);
    info.startAt = int16_t(startAt);
    return info;
}

TEST_F(Notes, WordSixNumbersBySequence)
{
    // A numbered list (sequence 1), a normal paragraph, a list again (sequence 2) starting at
    // 5; then a bulleted item directly after (sequence 3) continues the counter.
    ParagraphInfo numbered = listItem(10);
    EXPECT_EQ(nextListNumber(1, 6, numbered), 1);
    EXPECT_EQ(nextListNumber(1, 6, numbered), 2);
    EXPECT_EQ(nextListNumber(1, 6, numbered), 3);
    ParagraphInfo again = listItem(10, 5);
    EXPECT_EQ(nextListNumber(2, 6, again), 5);
    EXPECT_EQ(nextListNumber(2, 6, again), 6);
    EXPECT_EQ(nextListNumber(3, 6, listItem(11, 9)), 7);
    EXPECT_EQ(nextListNumber(4, 6, listItem(10, 9)), 9);
    releaseListInformation();
    EXPECT_EQ(nextListNumber(1, 2, listItem(10, 3)), 3);
}

TEST_F(Notes, WordNinetySevenRestartsDeeperLevels)
{
    Bytes table = overrideTable({1, 2});
    readListOverrides(table.data(), table.size());
    auto item = [](int override, int level, bool noRestart = false) {
        ParagraphInfo info = listItem(0);
        info.listFormatOverride = int16_t(override);
        info.listLevel97 = uint8_t(level);
        info.noRestart = noRestart ? 1 : 0;
        return info;
    };
    const int levels[] = {0, 1, 1, 0, 1};
    const int want[] = {1, 1, 2, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nextListNumber(0, 8, item(1, levels[i])), want[i]) << i;
    // Another override counts on its own; no-restart keeps the deeper counters.
    EXPECT_EQ(nextListNumber(0, 8, item(2, 1)), 1);
    EXPECT_EQ(nextListNumber(0, 8, item(2, 0, true)), 1);
    EXPECT_EQ(nextListNumber(0, 8, item(2, 1)), 2);
    // Outside the table, or no level: 0.
    EXPECT_EQ(nextListNumber(0, 8, item(0, 0)), 0);
    EXPECT_EQ(nextListNumber(0, 8, item(3, 0)), 0);
    EXPECT_EQ(nextListNumber(0, 8, item(1, 9)), 0);
}

// --- Outline numbers ------------------------------------------------------------------------

ParagraphInfo heading(int level, int listLevel = 1)
{
    ParagraphInfo info;
    paragraphStyleDefaults(level, info);
    info.listLevel = uint8_t(listLevel);
    return info;
}

std::string outline(const ParagraphInfo& info, const SectionInfo* section)
{
    char text[120];
    size_t n = outlineNumberText(text, info, section);
    EXPECT_EQ(n, std::strlen(text));
    return std::string(text, n);
}

TEST_F(Notes, OutlineNumbersOfHeadings)
{
    SectionInfo section{};
    section.previousLevelsMask = 0x1FF;
    EXPECT_EQ(outline(heading(2), &section), "1.1 ");
    EXPECT_EQ(outline(heading(2), &section), "1.2 ");
    EXPECT_EQ(outline(heading(3), &section), "1.2.1 ");
    EXPECT_EQ(outline(heading(1), &section), "2 ");
    EXPECT_EQ(outline(heading(3), &section), "2.1.1 ");
    // A heading without a number level moves the counters but shows nothing.
    EXPECT_EQ(outline(heading(3, 0), &section), "");
    EXPECT_EQ(outline(heading(3), &section), "2.1.3 ");
    // Formats per level and higher levels hidden for level 2.
    section.outlineFormats[0] = 1;
    section.outlineFormats[1] = 4;
    section.outlineFormats[2] = 22;
    EXPECT_EQ(outline(heading(2), &section), "II.b ");
    section.previousLevelsMask = 0;
    EXPECT_EQ(outline(heading(3), &section), "01 ");
    // Not a heading: nothing, counters untouched.
    EXPECT_EQ(outline(heading(0), &section), "");
    EXPECT_EQ(outline(heading(10), &section), "");
    // A null section: decimal, no higher levels.
    EXPECT_EQ(outline(heading(3), nullptr), "2 ");
}

TEST_F(Notes, OutlineTextTooLongIsDropped)
{
    SectionInfo section{};
    section.previousLevelsMask = 0x1FF;
    for (int i = 0; i < 9; ++i)
        section.outlineFormats[i] = 1;
    // Level 9 at counters 3888 each (MMMDCCCLXXXVIII, 15 letters): the text would pass 95
    // bytes before its last number.
    for (int i = 0; i < 3888; ++i)
        outline(heading(1, 0), &section);
    for (int level = 2; level <= 9; ++level)
        for (int i = 0; i < 3888; ++i)
            outline(heading(level, 0), &section);
    EXPECT_EQ(outline(heading(9), &section), "");
    EXPECT_EQ(outline(heading(1), &section), "MMMDCCCLXXXIX ");
}

// --- Number texts -----------------------------------------------------------------------------

TEST(NumberTexts, Roman)
{
    const std::pair<unsigned, const char*> cases[] = {
        {1994, "MCMXCIV"}, {4000, ""}, {4001, "I"}, {0, ""}, {4, "IV"}, {9, "IX"},
        {40, "XL"}, {90, "XC"}, {400, "CD"}, {900, "CM"}, {3999, "MMMCMXCIX"}, {3888, "MMMDCCCLXXXVIII"},
    };
    char out[32];
    for (const auto& c : cases) {
        romanNumeral(c.first, true, out);
        EXPECT_STREQ(out, c.second) << c.first;
    }
    romanNumeral(14, false, out);
    EXPECT_STREQ(out, "xiv");
}

TEST(NumberTexts, Letters)
{
    const std::pair<unsigned, const char*> cases[] = {
        {1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"}, {702, "zz"},
        {703, "aaa"}, {18278, "zzz"}, {0, ""}, {18279, ""},
    };
    char out[32];
    for (const auto& c : cases) {
        alphabeticNumeral(c.first, false, out);
        EXPECT_STREQ(out, c.second) << c.first;
    }
    alphabeticNumeral(28, true, out);
    EXPECT_STREQ(out, "AB");
}

TEST(NumberTexts, ListNumbersByFormat)
{
    struct Case { unsigned value; int format; const char* text; };
    const Case cases[] = {
        {1, 5, "1st"}, {2, 5, "2nd"}, {3, 7, "3rd"}, {4, 5, "4th"}, {11, 5, "11th"},
        {12, 5, "12th"}, {13, 5, "13th"}, {21, 5, "21st"}, {22, 7, "22nd"}, {111, 5, "111st"},
        {7, 0, "7"}, {7, 1, "VII"}, {7, 2, "vii"}, {28, 3, "AB"}, {28, 4, "ab"}, {7, 22, "07"},
        {123, 22, "123"}, {7, 23, ""}, {7, 25, ""}, {7, 255, ""}, {7, 60, "7"},
    };
    char out[32];
    for (const Case& c : cases) {
        listNumberText(c.value, c.format, out);
        EXPECT_STREQ(out, c.text) << c.value << " format " << c.format;
    }
}

TEST(NumberTexts, PrefixTakesAtMostThreeBytesOfTheListText)
{
    ParagraphInfo info{};
    info.numberFormat = 0;
    std::memcpy(info.listText, ".", 2);
    char out[32];
    EXPECT_EQ(listPrefixText(12, info, out), 4u);
    EXPECT_STREQ(out, "12. ");
    info.numberFormat = 23;
    std::memcpy(info.listText, "\xE2\x80\xA2", 4);
    listPrefixText(12, info, out);
    EXPECT_STREQ(out, "\xE2\x80\xA2 ");
}

} // namespace
