// The conversion driver over hand-built documents of every generation: the text and its line
// ends, wrapping, fields, pictures, note markers, tabs, separator lines, and a fatal condition
// that abandons one document only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/word_cfb.h"
#include "tests/support/word_docbuilder.h"
#include "wordreader/convert.h"
#include "wordreader/detect.h"
#include "wordreader/output.h"
#include "wordreader/textlists.h"

namespace {

using Bytes = std::vector<unsigned char>;

void collect(const char* text, size_t length, void* userData)
{
    static_cast<std::string*>(userData)->append(text, length);
}

struct Conversion {
    int result = -2;
    std::string text;    // everything delivered, the closing line end included
    std::string errors;  // standard error
};

Conversion convert(const Bytes& bytes)
{
    Conversion c;
    cfb::MemoryFile file(bytes);
    OutputTarget* target = createOutputTarget("szTask", "memory.doc");
    target->textCallback = collect;
    target->callbackData = &c.text;
    testing::internal::CaptureStderr();
    c.result = convertWordDocument(file.file(), file.size(), target);
    c.errors = testing::internal::GetCapturedStderr();
    destroyOutputTarget(target);
    return c;
}

Bytes word97(const std::string& main, const worddoc::Word97Options& options = worddoc::Word97Options())
{
    worddoc::Texts texts;
    texts.main = main;
    return worddoc::buildWord97Document(texts, options);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(ConvertWordDocument, OneDocumentPerGeneration)
{
    // Two paragraphs with one accented letter in the generation's own character set.
    worddoc::Texts win;
    win.main = "Caf\xE9 au lait\rSecond paragraph\r";
    worddoc::Texts mac;
    mac.main = "Caf\x8E au lait\rSecond paragraph\r";
    worddoc::Texts unicode;
    unicode.main = "Caf\xC3\xA9 au lait\rSecond paragraph\r";
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"DOS", worddoc::buildDosDocument("Caf\x82 au lait\r\nSecond paragraph\r\n")},
        {"Windows 1", worddoc::buildWinWordDocument(1, win)},
        {"Windows 2", worddoc::buildWinWordDocument(2, win)},
        {"Mac 4", worddoc::buildMacDocument(4, mac.main)},
        {"Mac 5", worddoc::buildMacDocument(5, mac.main)},
        {"Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::Word6, win)},
        {"Word 7", worddoc::buildWord6Document(worddoc::Word6Kind::Word7, win)},
        {"Mac Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::MacWord6, mac)},
        {"Word 97", worddoc::buildWord97Document(unicode)},
    };
    for (const Case& c : cases) {
        Conversion out = convert(c.bytes);
        EXPECT_EQ(out.result, 1) << c.what << ": " << out.errors;
        EXPECT_EQ(out.text, "\nCaf\xC3\xA9 au lait\nSecond paragraph\n") << c.what;
    }
}

TEST(ConvertWordDocument, HelloAndTheClosingLineEnd)
{
    std::string delivered;
    cfb::MemoryFile file(word97("Hello\r"));
    OutputTarget* target = createOutputTarget("szTask", "hello.doc");
    target->textCallback = collect;
    target->callbackData = &delivered;
    EXPECT_EQ(convertWordDocument(file.file(), file.size(), target), 1);
    EXPECT_EQ(delivered, "\nHello");
    destroyOutputTarget(target);
    EXPECT_EQ(delivered, "\nHello\n");
}

TEST(ConvertWordDocument, LongParagraphWrapsAtTheLastBlankBeforeColumn76)
{
    std::string words;
    for (int i = 0; i < 100; ++i)
        words += (i ? " " : "") + std::string("w") + char('a' + i % 26) + "xyz";
    Conversion out = convert(word97(words + "\r"));
    ASSERT_EQ(out.result, 1);
    std::vector<std::string> lines = linesOf(out.text);
    // Line end first, then 8 full lines of 12 words, a last line of 4, the closing line end.
    ASSERT_EQ(lines.size(), 11u) << out.text;
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "");
    std::string joined;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 76u);
        EXPECT_NE(lines[i].front(), ' ') << "the blank at the break is not delivered";
        EXPECT_NE(lines[i].back(), ' ');
        joined += (i > 1 ? " " : "") + lines[i];
    }
    EXPECT_EQ(lines[1].size(), 71u);
    EXPECT_EQ(joined, words);
}

// Plain text is taken a stretch at a time; where a stretch ends (a window of the file, a field,
// a tab, a line that fills) must not matter. Copies of one paragraph, of an odd length so that
// they meet the file's windows at ever other places, give copies of its lines: in 16-bit and
// 8-bit Word 97 text and in Word 6 text.
TEST(ConvertWordDocument, CopiesOfAParagraphGiveCopiesOfItsLinesWhereverTheyLie)
{
    std::string paragraph;
    for (int i = 0; paragraph.size() < 990; ++i)
        paragraph += std::string(i % 7 == 0 ? "a-word " : "plain ") + char('a' + i % 26) + "ords ";
    paragraph += "\x13 PAGE \x14" "12\x15 \tend\r";
    ASSERT_EQ(paragraph.size() % 2, 1u);
    std::string copies;
    for (int i = 0; i < 300; ++i)
        copies += paragraph;

    auto lines = [](const Bytes& document) {
        Conversion out = convert(document);
        EXPECT_EQ(out.result, 1);
        return out.text.substr(1);  // without the leading line end: each line then ends with one
    };
    worddoc::Word97Options eightBit;
    eightBit.eightBit = true;
    struct Generation {
        const char* what;
        std::function<Bytes(const std::string&)> build;
    } generations[] = {
        {"Word 97", [](const std::string& text) { return word97(text); }},
        {"Word 97, 8-bit", [&](const std::string& text) { return word97(text, eightBit); }},
        {"Word 6", [](const std::string& text) {
             worddoc::Texts texts;
             texts.main = text;
             return worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts);
         }},
    };
    for (const Generation& g : generations) {
        const std::string single = lines(g.build(paragraph));
        ASSERT_GT(std::count(single.begin(), single.end(), '\n'), 10) << g.what;
        std::string expected;
        for (int i = 0; i < 300; ++i)
            expected += single;
        EXPECT_EQ(lines(g.build(copies)), expected) << g.what;
    }
}

TEST(ConvertWordDocument, CharacterCases)
{
    struct Case {
        const char* what;
        std::string main;
        std::string expected;
    } cases[] = {
        {"field result stays", "Page \x13 PAGE \\* MERGEFORMAT \x14" "7\x15 of ten\r", "\nPage 7 of ten\n"},
        {"field without result", "A\x13 HYPERLINK \"x\" \x15" "B\r", "\nAB\n"},
        {"stray separators", "A\x14" "B\x15" "C\r", "\nABC\n"},
        {"picture", "See \x01 here\r", "\nSee [pic] here\n"},
        {"tab at line start", "\tX\r", "\n      X\n"},
        {"tab after text", "ab\tcd\r", "\nab    cd\n"},
        {"cell end outside a table", "a\x07" "b\r", "\na |b\n"},
        {"line break", "one\x0Btwo\r", "\none\ntwo\n"},
        {"empty paragraphs", "a\r\r\rb\r", "\na\n\n\nb\n"},
        {"non-breaking and optional hyphens", "co\x1Eop re\x1F" "act\r", "\nco-op react\n"},
        {"unmatched note reference", "Note\x02 here\r", "\nNote[?] here\n"},
        {"page break", "one\x0Ctwo\r", "\none\ntwo\n"},
        {"no text at all", "", "\n"},
    };
    for (const Case& c : cases) {
        Conversion out = convert(word97(c.main));
        EXPECT_EQ(out.result, 1) << c.what;
        EXPECT_EQ(out.text, c.expected) << c.what;
    }
}

// Every shape of field: the instructions vanish, a result stays, and the text after a field
// shows whether or not the field has a separator, however fields nest.
TEST(ConvertWordDocument, FieldsOfEveryShape)
{
    struct Case {
        const char* what;
        std::string main;
        std::string expected;
    } cases[] = {
        {"check box: begin, instructions, end", "Tick \x13 FORMCHECKBOX \x01\x15 here\r", "\nTick  here\n"},
        {"index entry before a word", "\x13 XE \"kiwi\" \x15kiwi fruit\r", "\nkiwi fruit\n"},
        {"fields without separator in a row", "a\x13 A \x15" "b\x13 B \x15" "c\r", "\nabc\n"},
        {"a field in the instructions of another",
         "A \x13 IF \x13 MERGEFIELD x \x14" "7\x15 = 7 \"yes\" \"no\" \x14yes\x15 B\r", "\nA yes B\n"},
        {"a field without separator in the instructions of another",
         "A\x13 IF \x13 FORMCHECKBOX \x01\x15 = 1 \"on\" \x14" "on\x15" "B\r", "\nAonB\n"},
        {"a field without separator in the instructions of one without",
         "A\x13 X \x13 Y \x15 Z \x15" "B\r", "\nAB\n"},
        {"fields in a result", "\x13 TOC \x14\x13 HYPERLINK \\l \"h\" \x14" "Heading\x13 PAGEREF h \x14" "1\x15\x15 end\x15 after\r",
         "\nHeading1 end after\n"},
        {"a field without separator in a result", "\x13 REF a \x14" "one \x13 XE \"k\" \x15two\x15 three\r",
         "\none two three\n"},
        {"three deep, each with a result", "\x13 A \x13 B \x13 C \x14" "c\x15 b \x14" "B\x15 a \x14" "R\x15!\r", "\nR!\n"},
        {"stray separators and ends", "A\x14" "B\x15" "C\x15\x15" "D\r", "\nABCD\n"},
        {"a second separator in a result", "\x13 A \x14" "one\x14 two\x15 three\r", "\none two three\n"},
    };
    for (const Case& c : cases) {
        Conversion out = convert(word97(c.main));
        EXPECT_EQ(out.result, 1) << c.what;
        EXPECT_EQ(out.text, c.expected) << c.what;
    }
}

TEST(ConvertWordDocument, AFieldWhoseEndNeverComesHidesOnlyItsOwnList)
{
    // A damaged field that never ends: what follows in the main text is taken for its
    // instructions until they are longer than any field's; the text shows again from the next
    // paragraph on, and the footnotes are read afresh.
    std::string main = "Start \x13 BROKEN";
    for (int i = 0; i < 2200; ++i)  // 70,400 characters
        main += " more instruction words to drop\r";
    for (int i = 0; i < 200; ++i)
        main += "Closing words\r";
    worddoc::Texts texts;
    texts.main = main;
    texts.footnotes = "\x02 Footnote \x13 X \x15text\r";
    worddoc::Word97Options options;
    options.eightBit = true;
    Conversion out = convert(worddoc::buildWord97Document(texts, options));
    EXPECT_EQ(out.result, 1) << out.errors;
    const std::string start = "\nStart\n more instruction words to drop\n";
    EXPECT_EQ(out.text.substr(0, start.size()), start) << out.text.substr(0, 200);
    EXPECT_NE(out.text.find("\nClosing words\n"), std::string::npos);
    EXPECT_NE(out.text.find("Footnote text"), std::string::npos);
}

// A 99-digit number, and a Cyrillic word of 84 letters (Windows-1251 bytes and their UTF-8).
std::string longNumber()
{
    std::string digits;
    for (int i = 0; i < 99; ++i)
        digits += char('1' + i % 9);
    return digits;
}
const std::string kLongCyrillic = "\xE4\xEE\xF1\xF2\xEE\xEF\xF0\xE8\xEC\xE5\xF7\xE0\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC";
const std::string kLongCyrillicUtf8 =
    "\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD0\xB5"
    "\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C";

TEST(ConvertWordDocument, AWordLongerThanTheLineStaysWhole)
{
    const std::string digits = longNumber();
    const std::string cyrillic = kLongCyrillic + kLongCyrillic + kLongCyrillic + kLongCyrillic;
    const std::string cyrillicUtf8 = kLongCyrillicUtf8 + kLongCyrillicUtf8 + kLongCyrillicUtf8 + kLongCyrillicUtf8;
    worddoc::Word97Options eightBit;
    eightBit.eightBit = true;
    worddoc::Texts russian;
    russian.main = "The word " + cyrillic + " is long.\r";
    worddoc::Word6Options cyrillicCodePage;
    cyrillicCodePage.language = 0x0419;
    struct Case {
        const char* what;
        Bytes document;
        std::string expected;
    } cases[] = {
        {"a number in 16-bit text", word97("The number " + digits + " stands alone.\r"),
         "\nThe number\n" + digits + "\nstands alone.\n"},
        {"a number in 8-bit text", word97("The number " + digits + " stands alone.\r", eightBit),
         "\nThe number\n" + digits + "\nstands alone.\n"},
        {"a number that fills the line from its start", word97(digits + "\r"), "\n" + digits + "\n"},
        {"a Cyrillic word in Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::Word6, russian, cyrillicCodePage),
         "\nThe word\n" + cyrillicUtf8 + "\nis long.\n"},
        {"a long word ends at a hyphen as at a blank", word97("Say " + digits + "-and more.\r"),
         "\nSay\n" + digits + "-\nand more.\n"},
        {"a long word ends before a Chinese character", word97(digits + "\xE4\xB8\xAD\xE6\x96\x87 end\r"),
         "\n" + digits + "\n\xE4\xB8\xAD\xE6\x96\x87 end\n"},
    };
    for (const Case& c : cases) {
        Conversion out = convert(c.document);
        EXPECT_EQ(out.result, 1) << c.what;
        EXPECT_EQ(out.text, c.expected) << c.what;
    }

    // Chinese text without blanks still fills its lines and goes on on the next.
    std::string chinese;
    for (int i = 0; i < 50; ++i)
        chinese += "\xE4\xB8\xAD";
    Conversion out = convert(word97(chinese + "\r"));
    std::vector<std::string> lines = linesOf(out.text);
    ASSERT_EQ(lines.size(), 4u) << out.text;
    EXPECT_EQ(lines[1].size(), 38u * 3);
    EXPECT_EQ(lines[2].size(), 12u * 3);
}

// The length of text in character positions: UTF-16 units in Word 97, bytes in Word 6.
uint32_t positionsIn(bool word97, const std::string& text)
{
    return uint32_t(word97 ? worddoc::utf16Units(text).size() : text.size());
}

// A 16-bit Word 97 document or an 8-bit Russian Word 6 one with this main text and formatting,
// fast-saved with these pieces and property groups when pieces are given.
Bytes documentOf(bool word97, const std::string& main, const worddoc::Formatting& formatting,
                 const std::vector<worddoc::Piece>& pieces = {}, const std::vector<Bytes>& groups = {})
{
    worddoc::Texts texts;
    texts.main = main;
    if (word97) {
        worddoc::Word97Options options;
        options.formatting = formatting;
        options.pieces = pieces;
        options.propertyGroups = groups;
        if (!pieces.empty())
            options.flags = 0x0200 | 0x0004;
        return worddoc::buildWord97Document(texts, options);
    }
    worddoc::Word6Options options;
    options.language = 0x0419;
    options.formatting = formatting;
    options.pieces = pieces;
    options.propertyGroups = groups;
    return worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts, options);
}

// The text of a row: each cell ended by a cell end, then the row-end mark.
std::string rowText(const std::vector<std::string>& cells)
{
    std::string row;
    for (const std::string& cell : cells)
        row += cell + "\x07";
    return row + "\x07";
}

// A table row between two paragraphs: its cells, each `twips` wide, in 16-bit Word 97 text or
// in the 8-bit text of a Russian Word 6 document.
Bytes tableDocument(bool word97, const std::vector<std::string>& cells, int16_t twips)
{
    const std::string before = "Before\r";
    const std::string row = rowText(cells);
    const std::string after = "After\r";
    const uint32_t start = positionsIn(word97, before);
    const uint32_t mark = start + positionsIn(word97, row) - 1;
    worddoc::Formatting formatting;
    formatting.paragraphs = worddoc::tableRuns(word97, {{start, mark, std::vector<int16_t>(cells.size(), twips)}},
                                               mark + 1 + positionsIn(word97, after));
    return documentOf(word97, before + row + after, formatting);
}

TEST(ConvertWordDocument, TableCellsKeepTheirWordsWhole)
{
    const std::string digits = longNumber();
    // 850 twips: 7 columns, 6 positions.
    struct Case {
        const char* what;
        Bytes document;
        std::vector<std::string> rowLines;
    } cases[] = {
        {"a long word in a narrow Word 97 cell", tableDocument(true, {"Antidisestablishmentarianism", "short words here"}, 850),
         {"|Antidisestablishmentarianism|short |", "|      |words |", "|      |here  |"}},
        {"a 99-digit number", tableDocument(true, {digits, "x"}, 850), {"|" + digits + "|x     |"}},
        {"a Cyrillic word in a narrow Word 6 cell",
         tableDocument(false, {kLongCyrillic, "\xEC\xEE\xF1\xF2 \xE8 \xF0\xE5\xEA\xE0"}, 850),
         {"|" + kLongCyrillicUtf8 + "|\xD0\xBC\xD0\xBE\xD1\x81\xD1\x82 \xD0\xB8|",
          "|      |\xD1\x80\xD0\xB5\xD0\xBA\xD0\xB0  |"}},
        {"check boxes before the text of their cells",
         tableDocument(true, {"\x13 FORMCHECKBOX \x01\x15yes", "\x13 FORMCHECKBOX \x01\x15no", "last"}, 1440),
         {"|yes       |no        |last      |"}},
        {"a check box in a Word 6 cell", tableDocument(false, {"\x13 FORMCHECKBOX \x01\x15" "da", "net"}, 1440),
         {"|da        |net       |"}},
    };
    for (const Case& c : cases) {
        Conversion out = convert(c.document);
        ASSERT_EQ(out.result, 1) << c.what;
        EXPECT_EQ(out.errors, "") << c.what;
        std::vector<std::string> expected = {"", "Before"};
        expected.insert(expected.end(), c.rowLines.begin(), c.rowLines.end());
        expected.insert(expected.end(), {"", "After", ""});
        EXPECT_EQ(linesOf(out.text), expected) << c.what;
    }
}

// The property group of a piece whose characters are row-end marks with a table definition of
// two 1440-twip columns.
Bytes rowEndMarkGroup(bool word97)
{
    Bytes group = word97 ? Bytes{0x17, 0x24, 1} : Bytes{25, 1};
    const Bytes definition = worddoc::tableDefinition(word97, {1440, 1440});
    group.insert(group.end(), definition.begin(), definition.end());
    return group;
}

// Table rows whose cells, columns, row ends and row-end marks do not agree, in Word 97 and Word 6
// (fast-saved where pieces carry row-end marks): every word of the row comes out, in order; a
// row that matches its columns is laid out as always.
TEST(ConvertWordDocument, MismatchedTableRowsKeepEveryWord)
{
    const std::string before = "Before\r";
    const std::string after = "After\r";
    const std::string pad5(5, ' ');
    const std::string grid = "|alpha" + pad5 + "|bravo" + pad5 + "|";
    const std::string message = "Skipping an unmatched table row\n";
    for (bool word97 : {true, false}) {
        auto at = [word97](const std::string& text) { return positionsIn(word97, text); };
        const std::string row = rowText({"alpha", "bravo"});
        const std::string wideRow = rowText({"alpha", "bravo", "charlie"});
        const uint32_t start = at(before);
        const uint32_t mark = start + at(row) - 1;
        const uint32_t wideMark = start + at(wideRow) - 1;
        const std::vector<int16_t> two = {1440, 1440};
        auto runs = [word97](const std::vector<worddoc::TableRow>& rows, const std::string& text) {
            return worddoc::tableRuns(word97, rows, positionsIn(word97, text));
        };
        struct Case {
            const char* what;
            Bytes document;
            std::vector<std::string> lines;  // after "Before"
            std::string errors;
        };
        std::vector<Case> cases;
        worddoc::Formatting formatting;

        formatting.paragraphs = runs({{start, mark, two}}, before + row + after);
        cases.push_back({"a matched row", documentOf(word97, before + row + after, formatting), {grid, "", "After"}, ""});

        formatting.paragraphs = runs({{start, wideMark, two}}, before + wideRow + after);
        cases.push_back({"a zero-width surplus cell", documentOf(word97, before + wideRow + after, formatting),
                         {grid, "charlie", "", "After"}, ""});

        // A second table definition of two columns after one of three leaves the third width.
        formatting.paragraphs = runs({{start, wideMark, {1440, 1440, 1440}}}, before + wideRow + after);
        const Bytes narrower = worddoc::tableDefinition(word97, two);
        for (worddoc::FormattedRun& run : formatting.paragraphs)
            if (run.firstCharacter == wideMark)
                run.codes.insert(run.codes.end(), narrower.begin(), narrower.end());
        cases.push_back({"a surplus cell with a width", documentOf(word97, before + wideRow + after, formatting),
                         {grid, "charlie", "", "After"}, ""});

        formatting.paragraphs = runs({{start, mark, {1440, 1440, 1440}}}, before + row + after);
        cases.push_back({"fewer cells than columns", documentOf(word97, before + row + after, formatting),
                         {"alpha", "bravo", "", "After"}, message});

        // The row ends on a character that is dropped (a NUL): the next paragraph keeps its first letter.
        const std::string nul(1, '\0');
        formatting.paragraphs = runs({{start, mark + 1, two}}, before + row + nul + after);
        cases.push_back({"a row end on a dropped character", documentOf(word97, before + row + nul + after, formatting),
                         {grid, "", "After"}, ""});

        // The row information ends the row at the end of the next paragraph; the pieces mark
        // the row's own last character as a row-end mark.
        const uint32_t afterEnd = mark + at(after);
        formatting.paragraphs = runs({{start, afterEnd, two}}, before + row + after);
        const std::vector<worddoc::Piece> markPieces = {{0, 0}, {mark, 1}, {mark + 1, 0}};
        cases.push_back({"a row-end mark without a row end",
                         documentOf(word97, before + row + after, formatting, markPieces, {rowEndMarkGroup(word97)}),
                         {"alpha", "bravo", "", "After"}, ""});

        // A row-end mark in the paragraph before the table belongs to no row.
        formatting.paragraphs = runs({{start, mark, two}}, before + row + after);
        const std::vector<worddoc::Piece> earlyMark = {{0, 1}, {start, 0}};
        cases.push_back({"a row-end mark before the row",
                         documentOf(word97, before + row + after, formatting, earlyMark, {rowEndMarkGroup(word97)}),
                         {grid, "", "After"}, ""});

        // A second row after the last row information, its last character a row-end mark.
        const std::string second = rowText({"delta", "echo"});
        const uint32_t secondMark = mark + at(second);
        formatting.paragraphs = runs({{start, mark, two}}, before + row + second + after);
        const std::vector<worddoc::Piece> lastMark = {{0, 0}, {secondMark, 1}, {secondMark + 1, 0}};
        cases.push_back({"a row end after the last row information",
                         documentOf(word97, before + row + second + after, formatting, lastMark,
                                    {rowEndMarkGroup(word97)}),
                         {grid, "", "delta |echo | |After"}, ""});

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(word97 ? "Word 97: " : "Word 6: ") + c.what);
            Conversion out = convert(c.document);
            ASSERT_EQ(out.result, 1);
            EXPECT_EQ(out.errors, c.errors);
            std::vector<std::string> expected = {"", "Before"};
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
            expected.push_back("");
            EXPECT_EQ(linesOf(out.text), expected) << out.text;
        }
    }
}

// A row whose text list ends before its row end gives its cells as plain lines.
TEST(ConvertWordDocument, RowOpenAtTheEndOfTheTextGivesItsWords)
{
    for (bool word97 : {true, false}) {
        SCOPED_TRACE(word97 ? "Word 97" : "Word 6");
        const std::string before = "Before\r";
        const std::string row = rowText({"alpha", "bravo"});
        const uint32_t start = positionsIn(word97, before);
        worddoc::Formatting formatting;
        // The row information ends the row after the text: the reader cuts the row short.
        const uint32_t mark = start + positionsIn(word97, row) - 1;
        formatting.paragraphs = worddoc::tableRuns(word97, {{start, mark, {1440, 1440}}}, mark + 1);
        Conversion out = convert(documentOf(word97, before + row.substr(0, row.size() - 2), formatting));
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(linesOf(out.text), (std::vector<std::string>{"", "Before", "alpha", "bravo", ""})) << out.text;
    }
}

TEST(ConvertWordDocument, FootnotesAndEndnotesAfterTheMainTextBehindSeparators)
{
    worddoc::Texts texts;
    texts.main = "Alpha\x02 beta\x02 gamma\x02.\r";
    texts.footnotes = "\x02 First footnote\r\x02 Second footnote\r";
    texts.endnotes = "\x02 Only endnote\r";
    worddoc::Word97Options options;
    options.eightBit = true;  // character positions then match stream positions
    options.footnoteReferences = {5, 11};
    options.endnoteReferences = {18};
    Conversion out = convert(worddoc::buildWord97Document(texts, options));
    ASSERT_EQ(out.result, 1) << out.errors;
    const std::string separator(23, '-');
    EXPECT_EQ(out.text, "\nAlpha[1] beta[2] gamma[i].\n" + separator + "\n[1] First footnote\n[2] Second footnote\n"
                            + separator + "\n[i] Only endnote\n");
}

TEST(ConvertWordDocument, EndnoteNumbersAreLowerCaseRomanAndTextBoxesComeLast)
{
    worddoc::Texts texts;
    texts.main = "a\x02 b\x02 c\r";
    texts.endnotes = "\x02 one\r\x02 two\r";
    texts.textBoxes = "Boxed\r";
    worddoc::Word97Options options;
    options.eightBit = true;
    options.endnoteReferences = {1, 4};
    Conversion out = convert(worddoc::buildWord97Document(texts, options));
    ASSERT_EQ(out.result, 1) << out.errors;
    const std::string separator(23, '-');
    EXPECT_EQ(out.text, "\na[i] b[ii] c\n" + separator + "\n[i] one\n[ii] two\n" + separator + "\nBoxed\n");
}

TEST(ConvertWordDocument, BlankTextBoxesGetNoSeparator)
{
    worddoc::Texts texts;
    texts.main = "Body\r";
    texts.textBoxes = "\r \r";
    Conversion out = convert(worddoc::buildWord97Document(texts));
    EXPECT_EQ(out.text, "\nBody\n");
}

// A piece whose property group holds a table definition of 64 columns: the row analysis of
// that piece is fatal in the middle of the conversion.
Bytes documentWithCorruptColumnsAfter(const std::string& before, const std::string& after)
{
    worddoc::Texts texts;
    texts.main = before + after;
    worddoc::Word97Options options;
    options.eightBit = true;
    options.pieces = {{0, 0}, {uint32_t(before.size()), 1}};
    options.flags = 0x0200 | 0x0004;  // several pieces: a fast-saved (complex) document
    Bytes group = {0x08, 0xD6};
    const int columns = 64;
    uint16_t length = uint16_t(1 + 2 * (columns + 1));
    group.push_back(uint8_t(length));
    group.push_back(uint8_t(length >> 8));
    group.push_back(uint8_t(columns));
    for (int i = 0; i <= columns; ++i) {
        group.push_back(uint8_t(i * 100));
        group.push_back(uint8_t((i * 100) >> 8));
    }
    options.propertyGroups = {group};
    return worddoc::buildWord97Document(texts, options);
}

TEST(ConvertWordDocument, FatalConditionAbandonsOnlyThisDocument)
{
    Conversion broken = convert(documentWithCorruptColumnsAfter("Delivered first\r", "Never seen\r"));
    EXPECT_EQ(broken.result, 0);
    EXPECT_EQ(broken.text, "\nDelivered first\n");
    EXPECT_EQ(broken.errors, "The number of columns is corrupt\n");
    for (int kind = 1; kind <= kTextListCount; ++kind)
        EXPECT_EQ(textListHead(kind), nullptr) << "list " << kind << " survived";

    Conversion next = convert(word97("Next document\r"));
    EXPECT_EQ(next.result, 1);
    EXPECT_EQ(next.text, "\nNext document\n");
}

TEST(ConvertWordDocument, DamagedDepotDuringSetUpIsFatalForThatDocumentOnly)
{
    worddoc::Texts texts;
    texts.main = "Word 6 text\r";
    cfb::MemoryFile probe(worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts));
    Bytes bytes = worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts);
    // Point every depot entry of the file's blocks far outside the depot.
    const size_t firstDepotBlock = 0x4C;
    uint32_t depotBlock = uint32_t(bytes[firstDepotBlock]) | uint32_t(bytes[firstDepotBlock + 1]) << 8;
    size_t depot = (size_t(depotBlock) + 1) * 512;
    for (size_t entry = 0; entry < 8; ++entry) {
        size_t at = depot + 4 * entry;
        uint32_t value = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
            | uint32_t(bytes[at + 3]) << 24;
        if (value < 0xFFFFFFF0u) {
            bytes[at] = bytes[at + 1] = 0x70;
            bytes[at + 2] = bytes[at + 3] = 0;
        }
    }
    Conversion out = convert(bytes);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.text, "\n");
    EXPECT_NE(out.errors.find("The Big Block Depot is damaged"), std::string::npos) << out.errors;

    Conversion next = convert(worddoc::buildWord6Document(worddoc::Word6Kind::Word7, texts));
    EXPECT_EQ(next.result, 1);
    EXPECT_EQ(next.text, "\nWord 6 text\n");
}

TEST(ConvertWordDocument, RefusedDocumentDeliversNothing)
{
    Bytes rtf(2048, ' ');
    const char head[] = "{\\rtf1";
    std::copy(head, head + 6, rtf.begin());
    Conversion out = convert(rtf);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.text, "\n");
}

} // namespace
