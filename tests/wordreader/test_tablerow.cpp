// Table rows as text: cells in fixed columns between bars, cut and padded, and the rows whose
// cells do not match their columns.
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

struct BufferDeleter {
    void operator()(LineBuffer* buffer) const { freeLineBuffer(buffer); }
};

RowInfo rowOf(std::vector<int16_t> widths)
{
    RowInfo row;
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
    OutputTarget* target = createOutputTarget("szTask", "table.doc");
    TextRecorder recorder;
    attachRecorder(target, &recorder);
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

std::string lines(std::initializer_list<std::string> rows)
{
    std::string out;
    for (const std::string& row : rows)
        out += "\n" + row;
    return out;
}

TEST(TableRowText, CellsInColumnsBetweenBars)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<int16_t> widths;
        std::string expected;
    };
    const std::string pad9(9, ' ');
    const Case cases[] = {
        {"one letter in each of two 1440-twip columns", "a\7b\7\7", {1440, 1440},
         lines({"|a" + pad9 + "|b" + pad9 + "|"})},
        {"long text continues on further lines, cut at blanks", "the quick brown fox\7x\7\7", {1440, 1440},
         lines({"|the quick |x         |", "|brown fox |          |"})},
        {"a word longer than its column is cut where it fills it", "abcdefghijkl\7\7", {768},
         lines({"|abcde|", "|fghij|", "|kl   |"})},
        {"a cut inside a word goes back to the last blank", "ab cdefg\7\7", {768},
         lines({"|ab   |", "|cdefg|"})},
        {"blanks after a cut are skipped", "abcde   fg\7\7", {768}, lines({"|abcde|", "|fg   |"})},
        {"an empty cell yields only blanks", "\7b\7\7", {1440, 1440},
         lines({"|" + std::string(10, ' ') + "|b" + pad9 + "|"})},
        {"a line feed ends the cell's text on this line", "ab\ncd\7x\7\7", {1440, 1440},
         lines({"|ab        |x         |", "|cd        |          |"})},
        {"a column of 100 twips keeps one position", "ab\7\7", {100}, lines({"|a|", "|b|"})},
        {"a negative width counts as none", "ab\7\7", {-500}, lines({"|a|", "|b|"})},
        {"a double-width character in a one-position column is dropped", "\xE4\xB8\xAD\7\7", {100},
         lines({"| |"})},
        {"a double-width character fills two positions", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\7\7", {768},
         lines({"|\xE4\xB8\xAD\xE4\xB8\xAD |", "|\xE4\xB8\xAD   |"})},
        {"characters are never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\7\7", {768},
         lines({"|\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|", "|\xC3\xA9    |"})},
        {"a combining mark stays with its letter", "abcde\xCC\x81" "f\7\7", {768},
         lines({"|abcde\xCC\x81|", "|f    |"})},
        {"a row of empty cells writes nothing", "\7\7\7", {1440, 1440}, ""},
        {"a cell of blanks and line feeds ends", "  \n \n\7x\7\7", {768, 768},
         lines({"|     |x    |", "|     |     |"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layOut(c.text, rowOf(c.widths)), c.expected) << c.name;
}

TEST(TableRowText, RowEndMarksOfEveryGeneration)
{
    const std::string expected = lines({"|a    |b    |"});
    const char* texts[] = {"a\7b\7\7", "a\7b\7\n", "a\7b\7\n\7", "a\7b\n\7", "a\7b\7", "a\7b\n", "a\7b"};
    for (const char* text : texts)
        EXPECT_EQ(layOut(text, rowOf({768, 768})), expected) << text;
}

TEST(TableRowText, SurplusCellsNeedZeroWidthsBeyondTheColumns)
{
    RowInfo row = rowOf({768, 768});
    // Three cells, two columns: accepted when the width entries beyond the columns are zero.
    EXPECT_EQ(layOut("a\7b\7c\7\7", row), lines({"|a    |b    |"}));

    row.columnWidths[3] = 500;
    std::string messages;
    EXPECT_EQ(layOut("a\7b\7c\7\7", row, &messages), "");
    EXPECT_EQ(messages, "Skipping an unmatched table row\n");
}

TEST(TableRowText, FewerCellsThanColumnsAreSkipped)
{
    std::string messages;
    EXPECT_EQ(layOut("a\7b\7\7", rowOf({768, 768, 768}), &messages), "");
    EXPECT_EQ(messages, "Skipping an unmatched table row\n");
}

TEST(TableRowText, AtMost31CellsTheLastKeepsTheRest)
{
    std::vector<int16_t> widths(31, 100);
    std::string text;
    for (int i = 0; i < 35; ++i)
        text += "x\7";
    text += "\7";
    std::string out = layOut(text, rowOf(widths));
    std::string first = out.substr(1, out.find('\n', 1) - 1);
    std::string expected = "|";
    for (int i = 0; i < 30; ++i)
        expected += "x|";
    EXPECT_EQ(first, expected + "x\7|");
    // The last cell's five letters take five lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5);
}

TEST(TableRowText, TheFirstLineCarriesTheIndentation)
{
    EXPECT_EQ(layOut("abcdefg\7\7", rowOf({768}), nullptr, 4096 * 3),
              lines({"   |abcde|", "|fg   |"}));
}

TEST(TableRowText, HostileRowsEndAndStayBounded)
{
    // Every byte value in cells of every width, with line feeds and blanks among them.
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        unsigned char b = static_cast<unsigned char>((i * 37 + i / 7) & 0xFF);
        text += b == 0 ? '\n' : static_cast<char>(b);
        if (i % 97 == 0)
            text += '\7';
    }
    for (int16_t width : {0, 1, 100, 1440, 32767}) {
        std::vector<int16_t> widths(31, width);
        std::string messages;
        std::string out = layOut(text, rowOf(widths), &messages);
        EXPECT_LE(out.size(), text.size() * (31u * 257u + 40u));
    }
    // A long cell in a narrow column is read once, not once per line.
    std::string longCell(200000, 'x');
    std::string out = layOut(longCell + "\7\7", rowOf({100}));
    EXPECT_EQ(out.size(), 200000u * 4);
}

} // namespace
