// Table rows as text: cells in fixed columns between bars, cut at blanks and padded, words
// longer than their column kept whole, and the rows whose cells do not match their columns
// given as plain lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/word_recorder.h"
#include "wordreader/output.h"
#include "wordreader/tablerow.h"

namespace {

// Lets std::unique_ptr release a LineBuffer through freeLineBuffer, so each test frees its buffer
// when the pointer leaves scope.
struct BufferDeleter {
    void operator()(LineBuffer* buffer) const { freeLineBuffer(buffer); }
};

// Builds a RowInfo whose column count is the vector's length and whose first widths are the given
// twip values; every other field and every later width stays zero.
RowInfo rowOf(std::vector<int16_t> widths)
{
    RowInfo row;
    // Zeroing first means a column not named in widths reads as width zero. The surplus-cell test
    // relies on this before it sets widths 2 and 3 by hand.
    std::memset(&row, 0, sizeof row);
    row.columnCount = static_cast<uint8_t>(widths.size());
    for (size_t i = 0; i < widths.size(); ++i)
        row.columnWidths[i] = widths[i];
    return row;
}

// Lays the row text out and returns what was delivered, and the messages on standard error.
std::string layOut(const std::string& text, const RowInfo& row, std::string* messages = nullptr,
                   long xPosition = 0)
{
    // The target is released with std::free at the end of layOut, after the recorder has taken the
    // delivered text.
    OutputTarget* target = createOutputTarget("szTask", "table.doc");
    TextRecorder recorder;
    attachRecorder(target, &recorder);
    // The indentation of the row's first line, at 4096 per blank: 4096 * 3 puts three blanks
    // before the first bar.
    target->xPosition = xPosition;
    std::unique_ptr<LineBuffer, BufferDeleter> buffer(createLineBuffer());
    appendBytes(buffer.get(), text.data(), text.size());
    ::testing::internal::CaptureStderr();
    tableRowText(target, buffer.get(), &row);
    std::string errors = ::testing::internal::GetCapturedStderr();
    if (messages != nullptr)
        *messages = errors;
    else
        EXPECT_EQ(errors, "");
    std::free(target);
    return recorder.text;
}

// Puts a line feed before every row, so the expected text starts with one: lines({"a", "b"}) gives
// "\na\nb". An empty list gives "", which is the output of a row that writes nothing.
std::string lines(std::initializer_list<std::string> rows)
{
    std::string out;
    for (const std::string& row : rows)
        out += "\n" + row;
    return out;
}

// \7 ends a cell and a second \7 ends the row. Widths are in twips: 1440 gives ten positions
// between the bars, 768 gives five, and 100 or less still keeps one.
TEST(TableRowText, CellsInColumnsBetweenBars)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<int16_t> widths;
        std::string expected;
    };
    // A one-letter cell in a ten-position column is followed by nine blanks of padding.
    const std::string pad9(9, ' ');
    const Case cases[] = {
        {"one letter in each of two 1440-twip columns", "a\7b\7\7", {1440, 1440},
         lines({"|a" + pad9 + "|b" + pad9 + "|"})},
        {"long text continues on further lines, cut at blanks", "the quick brown fox\7x\7\7", {1440, 1440},
         lines({"|the quick |x         |", "|brown fox |          |"})},
        {"a word longer than its column stays whole and runs past it", "abcdefghijkl\7\7", {768},
         lines({"|abcdefghijkl|"})},
        {"the words around a long one wrap as before", "ab abcdefghijkl cd\7\7", {768},
         lines({"|ab   |", "|abcdefghijkl|", "|cd   |"})},
        {"the next cells go on after a long word", "abcdefghijkl x\7y\7\7", {768, 768},
         lines({"|abcdefghijkl|y    |", "|x    |     |"})},
        {"a long Cyrillic word stays whole",
         "\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x87 \xD0\xB0\7\7", {768},
         lines({"|\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x87|",
                "|\xD0\xB0    |"})},
        {"a long Hangul word stays whole", "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD\7\7", {768},
         lines({"|\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD|"})},
        {"a long word ends at a Chinese character, where the text may be cut",
         "abcde\xE4\xB8\xAD\7\7", {768}, lines({"|abcde|", "|\xE4\xB8\xAD   |"})},
        {"a cut inside a word goes back to the last blank", "ab cdefg\7\7", {768},
         lines({"|ab   |", "|cdefg|"})},
        {"blanks after a cut are skipped", "abcde   fg\7\7", {768}, lines({"|abcde|", "|fg   |"})},
        {"an empty cell yields only blanks", "\7b\7\7", {1440, 1440},
         lines({"|" + std::string(10, ' ') + "|b" + pad9 + "|"})},
        {"a line feed ends the cell's text on this line", "ab\ncd\7x\7\7", {1440, 1440},
         lines({"|ab        |x         |", "|cd        |          |"})},
        {"a column of 100 twips keeps one position", "a b\7\7", {100}, lines({"|a|", "|b|"})},
        {"a negative width counts as none", "a b\7\7", {-500}, lines({"|a|", "|b|"})},
        {"a double-width character in a one-position column runs past it", "\xE4\xB8\xAD\xE4\xB8\xAD\7\7",
         {100}, lines({"|\xE4\xB8\xAD|", "|\xE4\xB8\xAD|"})},
        {"a double-width character fills two positions", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\7\7", {768},
         lines({"|\xE4\xB8\xAD\xE4\xB8\xAD |", "|\xE4\xB8\xAD   |"})},
        {"characters are never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\7\7", {768},
         lines({"|\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|", "|\xC3\xA9    |"})},
        {"a combining mark stays with its letter", "abcde\xCC\x81 f\7\7", {768},
         lines({"|abcde\xCC\x81|", "|f    |"})},
        {"a row of empty cells writes nothing", "\7\7\7", {1440, 1440}, ""},
        {"a cell of blanks and line feeds ends", "  \n \n\7x\7\7", {768, 768},
         lines({"|     |x    |", "|     |     |"})},
    };
    // Each case lays out a fresh row. The case name goes into the failure message so the failing
    // layout can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(layOut(c.text, rowOf(c.widths)), c.expected) << c.name;
}

// Different row endings must all close the same two-cell row. This includes a line feed in place
// of either mark, and text that simply stops after "b" with no mark at all.
TEST(TableRowText, RowEndMarksOfEveryGeneration)
{
    // Two cells of five positions: one letter each, padded with four blanks.
    const std::string expected = lines({"|a    |b    |"});
    const char* texts[] = {"a\7b\7\7", "a\7b\7\n", "a\7b\7\n\7", "a\7b\n\7", "a\7b\7", "a\7b\n", "a\7b"};
    for (const char* text : texts)
        EXPECT_EQ(layOut(text, rowOf({768, 768})), expected) << text;
}

// Cells beyond the row's columns, with or without widths of their own, follow the row as
// plain lines; a row with fewer cells than columns gives up its grid, not its words.
TEST(TableRowText, CellsThatDoNotMatchTheColumnsKeepTheirWords)
{
    // The one message expected on standard error, and only when a row has fewer cells than
    // columns.
    const std::string message = "Skipping an unmatched table row\n";
    // Gives columns 2 and 3 widths while columnCount stays 2. The third and fourth cells then have
    // widths of their own, yet still fall outside the grid.
    RowInfo widthBeyond = rowOf({768, 768});
    widthBeyond.columnWidths[2] = 500;
    widthBeyond.columnWidths[3] = 500;
    struct Case {
        const char* name;
        std::string text;
        RowInfo row;
        std::string expected;
        std::string messages;
    };
    // In the last two cases the whole row becomes plain lines and the message is written. "a b"
    // stays on one line because no column width applies any more.
    const Case cases[] = {
        {"a surplus cell without a width", "a\7b\7c\7\7", rowOf({768, 768}), lines({"|a    |b    |", "c"}), ""},
        {"surplus cells with widths", "a\7b\7c\7d\7\7", widthBeyond, lines({"|a    |b    |", "c", "d"}), ""},
        {"surplus cells keep their line feeds and skip the empty ones", "a\7b\7c one\nc two\7\7\n\7e\7\7",
         rowOf({768, 768}), lines({"|a    |b    |", "c one", "c two", "e"}), ""},
        {"a row without columns", "a\7b\7\7", rowOf({}), lines({"a", "b"}), ""},
        {"fewer cells than columns", "a b\7c\nd\7\7", rowOf({768, 768, 768}), lines({"a b", "c", "d"}), message},
        {"an empty row with too few cells", "\7\7", rowOf({768, 768}), "", message},
    };
    // Messages are always captured here, so an unexpected message fails even the cases that expect
    // none.
    for (const Case& c : cases) {
        std::string messages;
        EXPECT_EQ(layOut(c.text, c.row, &messages), c.expected) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

// A row without row information: its cells as plain lines, wrapped at the width of a line and
// never inside a word, the first carrying the row's indentation.
TEST(TableRowLines, CellsAfterEachOtherAsPlainLines)
{
    // Word i starts at 6 * i, and the twenty words with their blanks take 119 characters.
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += (i ? " " : "") + std::string("word") + char('a' + i);  // 20 words of 5 letters
    const std::string longWord(100, 'x');
    struct Case {
        const char* name;
        std::string text;
        long xPosition;
        std::string expected;
    };
    // Twelve words take 12 * 6 - 1 = 71 positions, and a thirteenth would reach 77. With ten
    // blanks of indentation, eleven words reach 75 and a twelfth would reach 81. Both cuts fall at
    // the last blank that fits.
    const Case cases[] = {
        {"cells and line feeds end lines", "one\7two\nthree\7\7", 0, lines({"one", "two", "three"})},
        {"blank cells and lines write nothing", " \7\n\n\7  x  \7\7", 0, lines({"  x"})},
        {"a long cell wraps at the last blank before the width", words + "\7\7", 0,
         lines({words.substr(0, 12 * 6 - 1), words.substr(12 * 6)})},
        {"the first line carries the indentation", words + "\7\7", 4096 * 10,
         lines({"          " + words.substr(0, 11 * 6 - 1), words.substr(11 * 6)})},
        {"a word longer than the line stays whole", "ab " + longWord + " cd\7\7", 0, lines({"ab", longWord, "cd"})},
        {"nothing at all", "", 0, ""},
    };
    for (const Case& c : cases) {
        OutputTarget* target = createOutputTarget("szTask", "table.doc");
        TextRecorder recorder;
        attachRecorder(target, &recorder);
        target->xPosition = c.xPosition;
        std::unique_ptr<LineBuffer, BufferDeleter> buffer(createLineBuffer());
        appendBytes(buffer.get(), c.text.data(), c.text.size());
        // This reader takes no RowInfo, and standard error is not captured, so any message goes
        // through to the test log.
        tableRowLines(target, buffer.get());
        // Freed only after the recorder is read back, because the recorder was attached to this
        // target.
        std::free(target);
        EXPECT_EQ(recorder.text, c.expected) << c.name;
    }
}

// Thirty-five cells meet thirty-one one-position columns. The first thirty cells fill their
// columns, and the thirty-first takes the remaining five x with the four marks between them as one
// unbroken word.
TEST(TableRowText, AtMost31CellsTheLastKeepsTheRest)
{
    std::vector<int16_t> widths(31, 100);
    std::string text;
    for (int i = 0; i < 35; ++i)
        text += "x\7";
    // The final \7 after the thirty-fifth cell's own mark ends the row.
    text += "\7";
    std::string out = layOut(text, rowOf(widths));
    // Skips the leading line feed and keeps the text up to the next one, or to the end when there
    // is none.
    std::string first = out.substr(1, out.find('\n', 1) - 1);
    std::string expected = "|";
    for (int i = 0; i < 30; ++i)
        expected += "x|";
    // The last cell keeps the rest, its cell ends among its text: one word on one line.
    EXPECT_EQ(first, expected + "x\7x\7x\7x\7x|");
    // The only line feed is the one that opens the row, so everything fits on one line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// Only the first line carries the 4096 * 3 indentation. The wrapped "fg" starts at the margin.
TEST(TableRowText, TheFirstLineCarriesTheIndentation)
{
    EXPECT_EQ(layOut("abcde fg\7\7", rowOf({768}), nullptr, 4096 * 3),
              lines({"   |abcde|", "|fg   |"}));
}

TEST(TableRowText, HostileRowsEndAndStayBounded)
{
    // Every byte value in cells of every width, with line feeds and blanks among them.
    std::string text;
    // Bytes follow (i * 37 + i / 7) & 0xFF. A zero becomes a line feed, and a cell mark follows
    // every 97th byte, starting with the first.
    for (int i = 0; i < 4000; ++i) {
        unsigned char b = static_cast<unsigned char>((i * 37 + i / 7) & 0xFF);
        text += b == 0 ? '\n' : static_cast<char>(b);
        if (i % 97 == 0)
            text += '\7';
    }
    // Covers zero, one twip, ordinary widths and the largest 16-bit width, each across all
    // thirty-one columns.
    for (int16_t width : {0, 1, 100, 1440, 32767}) {
        std::vector<int16_t> widths(31, width);
        std::string messages;
        std::string out = layOut(text, rowOf(widths), &messages);
        // A loose bound that is linear in the input: the layout must end and cannot grow faster
        // than a fixed multiple of the text.
        EXPECT_LE(out.size(), text.size() * (31u * 257u + 40u));
    }
    // A long cell in a narrow column is read once, not once per line; so is one long word.
    std::string longCell;
    // Each of the 100,000 one-letter words gets its own line "\n|x|" in a one-position column: 4
    // bytes each, 400,000 in all.
    for (int i = 0; i < 100000; ++i)
        longCell += "x ";
    std::string out = layOut(longCell + "\7\7", rowOf({100}));
    EXPECT_EQ(out.size(), 100000u * 4);
    std::string longWord(200000, 'x');
    // A 200,000-letter word with no blank is kept whole on a single line instead of being cut.
    EXPECT_EQ(layOut(longWord + "\7\7", rowOf({100})), "\n|" + longWord + "|");
}

} // namespace
