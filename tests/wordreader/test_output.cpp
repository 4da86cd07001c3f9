// Line layout and text output: the target, the line buffer, indentation, alignment,
// justification, paragraph spacing and cutting lines at break points, never inside a word.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/word_recorder.h"
#include "wordreader/charset.h"
#include "wordreader/output.h"

namespace {

// One column is 6400 millipoints, as the TextWidth test shows, so the line width is 76 columns;
// every expected blank count below is measured against it.
const long kLineWidth = 76 * kColumnWidth;  // 486400 millipoints

// Lets unique_ptr release line buffers through freeLineBuffer, so a buffer is freed even when an
// ASSERT leaves the test early.
struct BufferDeleter {
    void operator()(LineBuffer* buffer) const { freeLineBuffer(buffer); }
};
typedef std::unique_ptr<LineBuffer, BufferDeleter> BufferPtr;

// Copies the UTF-8 bytes as they stand, without going through the per-character encoding of
// appendCharacter.
BufferPtr bufferWith(const std::string& utf8)
{
    BufferPtr buffer(createLineBuffer());
    appendBytes(buffer.get(), utf8.data(), utf8.size());
    return buffer;
}

// Reads length bytes rather than relying on the terminating NUL.
std::string textOf(const LineBuffer* buffer)
{
    return std::string(buffer->text, buffer->length);
}

// Each test gets a new target whose delivered text goes to the recorder, starting at position 0.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = createOutputTarget("szTask", "document.doc");
        attachRecorder(target, &recorder);
    }
    // The target is released with std::free instead of destroyOutputTarget, so the closing line
    // end that destroy delivers never reaches the recorder.
    void TearDown() override { std::free(target); }  // without the closing line end

    OutputTarget* target = nullptr;
    // text collects everything delivered, in order; pieces keeps each delivery apart so the UTF-8
    // check can look at them one by one.
    TextRecorder recorder;
};

TEST_F(OutputTest, NewTargetStartsAtZeroAndDestroyDeliversTheClosingLineEnd)
{
    OutputTarget* fresh = createOutputTarget("szTask", "x.doc");
    EXPECT_EQ(fresh->xPosition, 0);
    EXPECT_EQ(fresh->yPosition, 0);
    EXPECT_EQ(fresh->lastIndentedLine, 0);
    EXPECT_EQ(fresh->textCallback, nullptr);
    TextRecorder closing;
    attachRecorder(fresh, &closing);
    // Destroying the target delivers one line end to the attached callback; the next call shows a
    // null target is accepted.
    destroyOutputTarget(fresh);
    EXPECT_EQ(closing.text, "\n");
    destroyOutputTarget(nullptr);

    // Without a callback nothing is delivered and nothing breaks.
    OutputTarget* silent = createOutputTarget("szTask", "x.doc");
    BufferPtr line = bufferWith("text");
    // No callback is attached, so this must deliver nothing and must not fail.
    writeLine(silent, line.get());
    destroyOutputTarget(silent);
}

TEST_F(OutputTest, IndentationBlanksFollowTheLeftIndent)
{
    struct Case {
        long twips;
        long xPosition;
        size_t blanks;
    };
    // The indent is given in twips and multiplied by 50 into millipoints; xPosition is millipoints
    // times 16/25, so one column is 4096. Example: 720 twips is 36000 millipoints, 23040 units,
    // 5.625 columns, rounded to 6 blanks; 20 twips gives 0.16 columns, so no blank, and a negative
    // indent puts xPosition at 0.
    const Case cases[] = {
        {720, 23040, 6}, {1440, 46080, 11}, {360, 11520, 3}, {0, 0, 0}, {-720, 0, 0}, {20, 640, 0},
    };
    for (const Case& c : cases) {
        recorder.text.clear();
        setIndent(target, c.twips * 50);
        EXPECT_EQ(target->xPosition, c.xPosition) << c.twips;
        BufferPtr line = bufferWith("word");
        writeLine(target, line.get());
        EXPECT_EQ(recorder.text, "\n" + std::string(c.blanks, ' ') + "word") << c.twips;
        // writeLine returns the position to the start of the line after its line end, blanks and
        // text.
        EXPECT_EQ(target->xPosition, 0);
    }
}

TEST_F(OutputTest, RunsOfOneLineAreIndentedOnceAndEmptyRunsWriteNothing)
{
    endLine(target);
    setIndent(target, 36000);
    // A run of length 0 writes nothing, whatever its text, so the recorder holds only endLine's
    // line end.
    emitTextRun(target, "", 0, 0);
    emitTextRun(target, "abc", 0, 0);
    EXPECT_EQ(recorder.text, "\n");
    // Only the first run on a line gets the 6 indentation blanks; lastIndentedLine records the
    // current yPosition so the second run is written right after the first. Each run adds its
    // given width, 8192, to xPosition.
    emitTextRun(target, "ab", 2, 8192);
    emitTextRun(target, "cd", 2, 8192);
    EXPECT_EQ(recorder.text, "\n      abcd");
    EXPECT_EQ(target->xPosition, 23040 + 2 * 8192);
    EXPECT_EQ(target->lastIndentedLine, target->yPosition);
}

TEST_F(OutputTest, CentredAndRightAlignedLinesReplaceTheIndentation)
{
    const int alignments[] = {kAlignCentre, kAlignRight, kAlignLeft};
    const size_t blanks[] = {33, 66, 6};
    // The trailing blanks are trimmed first, leaving 10 columns: right alignment puts 76 - 10 = 66
    // blanks in front, centring half of that, 33. Only left alignment keeps the 6-column indent.
    for (int i = 0; i < 3; ++i) {
        recorder.text.clear();
        setIndent(target, 36000);
        BufferPtr line = bufferWith("0123456789  ");
        printLine(target, line.get(), kLineWidth, alignments[i]);
        EXPECT_EQ(recorder.text, "\n" + std::string(blanks[i], ' ') + "0123456789") << alignments[i];
    }
    // A line wider than the line width is not moved.
    recorder.text.clear();
    BufferPtr wide = bufferWith(std::string(80, 'x'));
    // An 80-column line has no room to move, so it gets neither the alignment nor the indentation
    // blanks.
    printLine(target, wide.get(), kLineWidth, kAlignRight);
    EXPECT_EQ(recorder.text, "\n" + std::string(80, 'x'));
}

TEST_F(OutputTest, LineEmptyAfterTrimmingDeliversOnlyItsLineEnd)
{
    setIndent(target, 72000);
    BufferPtr line = bufferWith(" \t  ");
    // Once trimming leaves nothing, neither the indent nor the centring blanks are written.
    printLine(target, line.get(), kLineWidth, kAlignCentre);
    EXPECT_EQ(recorder.text, "\n");
}

TEST_F(OutputTest, JustifiedLineSpreadsExtraBlanksTowardsTheLaterGaps)
{
    // 70 columns: ten words, nine gaps; six blanks to spread.
    std::string text = "aaaaaaa";
    for (int i = 0; i < 9; ++i)
        text += " aaaaaa";
    ASSERT_EQ(text.size(), 70u);
    // 76 - 70 leaves 6 blanks to add across 9 gaps. They go to the last six gaps, so the first
    // three keep one blank and the rest get two.
    BufferPtr line = bufferWith(text);
    printWrappedLine(target, line.get(), kLineWidth, 0, kAlignJustify);
    std::vector<size_t> gaps;
    const std::string& out = recorder.text;
    // Starts at 1 to skip the leading line end, then measures each run of blanks in turn.
    for (size_t i = 1; i < out.size();) {
        if (out[i] != ' ') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < out.size() && out[j] == ' ')
            ++j;
        gaps.push_back(j - i);
        i = j;
    }
    EXPECT_EQ(gaps, (std::vector<size_t>{1, 1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(out.size(), 1u + 76u);
    // After justifying, the line's recorded width is the full line width.
    EXPECT_EQ(line->width, kLineWidth);
}

TEST_F(OutputTest, JustificationLeavesFullIndentedAndBlankLinesAlone)
{
    struct Case {
        std::string text;
        long indent;        // millipoints
        long rightIndent;   // millipoints
        std::string expected;
    };
    // The room is 76 columns, less the indent, plus the right indent. With an indent of 70
    // columns, "a b" has 3 extra blanks for its single gap. At 76 columns of indent nothing is
    // left, so nothing is added. A right indent of -72 columns leaves 4 columns, so one extra
    // blank. In the last case -70 leaves 6 columns for 4, and the leading gap and the inner gap
    // get one extra blank each.
    const Case cases[] = {
        {std::string(38, 'a') + " " + std::string(37, 'b'), 0, 0, std::string(38, 'a') + " " + std::string(37, 'b')},
        {"a b", 70 * kColumnWidth, 0, std::string(70, ' ') + "a" + std::string(4, ' ') + "b"},
        {"a b", 76 * kColumnWidth, 0, std::string(76, ' ') + "a b"},
        {"a b", 0, -72 * kColumnWidth, "a  b"},
        {"   ", 0, 0, ""},
        // Leading white space counts as a gap.
        {" a b", 0, -70 * kColumnWidth, "  a  b"},
    };
    for (const Case& c : cases) {
        recorder.text.clear();
        setIndent(target, c.indent);
        BufferPtr line = bufferWith(c.text);
        printWrappedLine(target, line.get(), kLineWidth, c.rightIndent, kAlignJustify);
        EXPECT_EQ(recorder.text, "\n" + c.expected) << c.text;
    }
    // Other alignments go to printLine.
    recorder.text.clear();
    BufferPtr line = bufferWith("0123456789");
    printWrappedLine(target, line.get(), kLineWidth, 0, kAlignRight);
    EXPECT_EQ(recorder.text, "\n" + std::string(66, ' ') + "0123456789");
}

TEST_F(OutputTest, ParagraphSpacingNeedsMoreThan5999Millipoints)
{
    // 120 twips is 6000 millipoints: enough for a blank line before the paragraph. 119 twips,
    // 5950, is not.
    spaceBeforeParagraph(target, 120 * 50);
    EXPECT_EQ(recorder.text, "\n");
    spaceBeforeParagraph(target, 119 * 50);
    EXPECT_EQ(recorder.text, "\n");
    endParagraph(target, 119 * 50);
    EXPECT_EQ(recorder.text, "\n");
    endParagraph(target, 120 * 50);
    EXPECT_EQ(recorder.text, "\n\n");
    // An unfinished line (xPosition above 0) is ended first.
    setIndent(target, 6400);
    endParagraph(target, 0);
    EXPECT_EQ(recorder.text, "\n\n\n");
    EXPECT_EQ(target->yPosition, 3);
}

TEST(LineBuffer, AppendsEncodedOrRawBytesAndTracksTheWidth)
{
    struct Case {
        unsigned character;
        bool encode;
        std::string bytes;
        long width;
    };
    // Encoded characters become UTF-8; the double-width ideograph counts 12800 and the combining
    // accent 0. Without encoding, the low byte is stored as is: 0x1C3 becomes 0xC3, and both 0 and
    // 0x100 add nothing. Noncharacters, a lone low surrogate and values above 0x10FFFF are written
    // as U+FFFD, one column wide.
    const Case cases[] = {
        {'A', true, "A", 6400}, {0xE9, true, "\xC3\xA9", 6400}, {0x4E2D, true, "\xE4\xB8\xAD", 12800},
        {0x301, true, "\xCC\x81", 0}, {0x1C3, false, "\xC3", 6400}, {0x1E9, false, "\xE9", 12800}, {0xA2, false, "\xA2", 0},
        {0, true, "", 0}, {0x100, false, "", 0}, {0xFFFE, true, "\xEF\xBF\xBD", 6400},
        {0xFFFF, true, "\xEF\xBF\xBD", 6400}, {0xDC00, true, "\xEF\xBF\xBD", 6400},
        {0x110000, true, "\xEF\xBF\xBD", 6400},
    };
    for (const Case& c : cases) {
        BufferPtr buffer(createLineBuffer());
        appendCharacter(buffer.get(), c.character, c.encode);
        EXPECT_EQ(textOf(buffer.get()), c.bytes) << std::hex << c.character;
        // Whatever was appended, the byte after the text must stay a NUL.
        EXPECT_EQ(buffer->text[buffer->length], '\0');
        EXPECT_EQ(buffer->width, c.width) << std::hex << c.character;
    }
}

TEST(LineBuffer, GrowsForLongLinesAndStaysTerminated)
{
    BufferPtr buffer(createLineBuffer());
    EXPECT_GE(buffer->capacity, 40u);
    std::string expected;
    // Every third character is a 3-byte ideograph, so the 20000 characters need far more than the
    // starting capacity of at least 40 bytes. The width must still equal the width computed from
    // the whole text.
    for (int i = 0; i < 20000; ++i) {
        unsigned c = i % 3 == 0 ? 0x4E2D : 'a' + i % 26;
        appendCharacter(buffer.get(), c, true);
        expected += c == 0x4E2D ? "\xE4\xB8\xAD" : std::string(1, static_cast<char>(c));
    }
    EXPECT_EQ(textOf(buffer.get()), expected);
    EXPECT_EQ(std::strlen(buffer->text), buffer->length);
    EXPECT_GT(buffer->capacity, buffer->length);
    EXPECT_EQ(buffer->width, textWidth(buffer->text, buffer->length));
}

TEST(LineBuffer, VisibleTextAndTrimming)
{
    // Blank, tab, line end, vertical tab, form feed and return are not visible; any other byte,
    // 0x80 included, is.
    const std::pair<std::string, bool> visible[] = {
        {"", false}, {" \t\n\v\f\r", false}, {"a", true}, {"  .", true}, {" \x80", true},
    };
    for (const auto& c : visible)
        EXPECT_EQ(hasVisibleText(bufferWith(c.first).get()), c.second) << c.first;

    // trimmedWidth shortens the buffer itself, dropping the trailing blanks and the line end. It
    // returns the width of what is left: a, b, the blank and é, 4 columns.
    BufferPtr buffer = bufferWith("ab \xC3\xA9 \t\n ");
    EXPECT_EQ(trimmedWidth(buffer.get()), 4 * 6400);
    EXPECT_EQ(textOf(buffer.get()), "ab \xC3\xA9");
    BufferPtr blank = bufferWith("   ");
    EXPECT_EQ(trimmedWidth(blank.get()), 0);
    EXPECT_EQ(blank->length, 0u);
}

TEST(LineBuffer, SurrogatePairsBecomeOneCharacter)
{
    struct Case {
        std::vector<unsigned> units;
        std::string bytes;
        long width;
    };
    // A high half is shown as U+FFFD until a low half follows and the pair becomes one 4-byte
    // character. A high half followed by anything else stays U+FFFD, and so does any low half that
    // no pending high half precedes. U+20000 counts two columns.
    const Case cases[] = {
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", 6400},
        {{0xD840, 0xDC00}, "\xF0\xA0\x80\x80", 12800},                 // a wide ideograph
        {{'a', 0xD83D, 0xDE00, 'b'}, "a\xF0\x9F\x98\x80" "b", 3 * 6400},
        {{0xD83D}, "\xEF\xBF\xBD", 6400},                              // lone high at the end
        {{0xD83D, 'a'}, "\xEF\xBF\xBD" "a", 2 * 6400},
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", 2 * 6400},      // wrong order
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80", 2 * 6400},
        {{0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80\xEF\xBF\xBD", 2 * 6400},
    };
    for (const Case& c : cases) {
        BufferPtr buffer(createLineBuffer());
        for (unsigned unit : c.units)
            appendCharacter(buffer.get(), unit, true);
        EXPECT_EQ(textOf(buffer.get()), c.bytes);
        EXPECT_EQ(buffer->width, c.width);
    }
    // A raw byte between the halves breaks the pair.
    BufferPtr buffer(createLineBuffer());
    appendCharacter(buffer.get(), 0xD83D, true);
    // A raw byte cancels the pending high half, so the low half that follows stands alone.
    appendCharacter(buffer.get(), '-', false);
    appendCharacter(buffer.get(), 0xDE00, true);
    EXPECT_EQ(textOf(buffer.get()), "\xEF\xBF\xBD-\xEF\xBF\xBD");
}

TEST_F(OutputTest, EveryLineOfAnyCodeUnitSequenceIsValidUtf8)
{
    // All 16-bit code units, surrogates included, in an order that pairs some of them and
    // leaves others alone; cut into lines as the wrapping does.
    BufferPtr line(createLineBuffer());
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        // Every seventh unit becomes a high surrogate. Every eleventh is followed by a low one,
        // which pairs only when the unit before it was a high surrogate. Every thirteenth is
        // followed by a blank that gives the split a break point.
        unsigned code = unit % 7 == 0 ? 0xD800 + unit % 0x400 : unit;
        appendCharacter(line.get(), code, true);
        if (unit % 11 == 0)
            appendCharacter(line.get(), 0xDC00 + unit % 0x400, true);
        if (unit % 13 == 0)
            appendCharacter(line.get(), ' ', true);
        if (line->width >= kLineWidth) {
            // When there is no break point, the whole line is printed and the next one starts in a
            // fresh buffer.
            LineBuffer* tail = splitLineAtBreak(line.get());
            printWrappedLine(target, line.get(), kLineWidth, 0, unit % 2 ? kAlignJustify : kAlignCentre);
            line.reset(tail != nullptr ? tail : createLineBuffer());
        }
    }
    printLine(target, line.get(), kLineWidth, kAlignLeft);
    for (const std::string& piece : recorder.pieces)
        ASSERT_TRUE(isStrictUtf8(piece.data(), piece.size())) << piece;
    // About 65535 characters at 76 columns a line must give well over 500 lines.
    EXPECT_GT(target->yPosition, 500);
}

TEST(SplitLineAtBreak, BlanksAndInnerHyphens)
{
    struct Case {
        std::string text;
        bool cut;
        std::string head;
        std::string tail;
    };
    // The cut falls at the last run of blanks, and the blanks are dropped from both parts, or else
    // just after an inner hyphen. A blank or hyphen at the very start is no break point; with none
    // left, null is returned and the text is unchanged. A trailing blank still cuts, leaving an
    // empty tail.
    const Case cases[] = {
        {"hello world", true, "hello", "world"},
        {"hello   world", true, "hello", "world"},
        {"one two three", true, "one two", "three"},
        {"well-known", true, "well-", "known"},
        {"say well-known", true, "say well-", "known"},
        {"a -b", true, "a", "-b"},
        {"abc ", true, "abc", ""},
        {"x-", true, "x-", ""},
        {" -abc", false, "", ""},
        {"abcdef", false, "", ""},
        {"-abc", false, "", ""},
        {" abc", false, "", ""},
        {"a", false, "", ""},
        {"", false, "", ""},
        {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE4\xB8\xAD", true, "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        BufferPtr head = bufferWith(c.text);
        BufferPtr tail(splitLineAtBreak(head.get()));
        ASSERT_EQ(tail != nullptr, c.cut) << c.text;
        if (!c.cut) {
            EXPECT_EQ(textOf(head.get()), c.text);
            continue;
        }
        EXPECT_EQ(textOf(head.get()), c.head) << c.text;
        EXPECT_EQ(textOf(tail.get()), c.tail) << c.text;
        // Both parts have their widths recomputed from their own text.
        EXPECT_EQ(head->width, textWidth(c.head.data(), c.head.size())) << c.text;
        EXPECT_EQ(tail->width, textWidth(c.tail.data(), c.tail.size())) << c.text;
        EXPECT_EQ(head->text[head->length], '\0');
    }
}

TEST(SplitLineAtBreak, PendingSurrogateMovesToTheTail)
{
    BufferPtr head = bufferWith("abc de");
    appendCharacter(head.get(), 0xD83D, true);
    BufferPtr tail(splitLineAtBreak(head.get()));
    ASSERT_NE(tail, nullptr);
    // The pending high half moved into the tail, so the low half completes the pair there rather
    // than in the head.
    appendCharacter(tail.get(), 0xDE00, true);
    EXPECT_EQ(textOf(head.get()), "abc");
    EXPECT_EQ(textOf(tail.get()), "de\xF0\x9F\x98\x80");
}

// A full line is cut at its last break point; a word longer than the line is never cut: the
// line runs on as it grows and is cut where that word ends.
TEST(CutFullLine, WordsLongerThanTheLineStayWhole)
{
    struct Case {
        const char* what;
        std::vector<std::string> growth;  // the line's text, then what is added before each further cut
        std::string head;                 // what the last cut leaves; empty: the line runs on
        std::string tail;
    };
    // Three UTF-8 bytes, two columns.
    const std::string wide = "\xE4\xB8\xAD";  // a double-width character
    const Case cases[] = {
        {"a break point cuts as before", {"say well-known"}, "say well-", "known"},
        {"a long word runs on", {"abcdef", "gh"}, "", ""},
        {"and ends at a blank", {"abcdef", "gh", " ij"}, "abcdefgh", "ij"},
        {"or after an inner hyphen", {"abcdef", "-x"}, "abcdef-", "x"},
        {"or before a double-width character", {"abcdef", "g" + wide + "h"}, "abcdefg", wide + "h"},
        {"a blank before a hyphen at the start is no break", {" -abc", "d e"}, " -abcd", "e"},
        {"Hangul syllables are a word's letters", {"\xED\x95\x9C", "\xEA\xB5\xAD \xEC\x96\xB4"},
         "\xED\x95\x9C\xEA\xB5\xAD", "\xEC\x96\xB4"},
        {"Cyrillic letters are a word's letters", {"\xD0\xB4\xD0\xBE", "\xD0\xBC \xD0\xB0"},
         "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\xB0"},
    };
    for (const Case& c : cases) {
        BufferPtr line = bufferWith(c.growth[0]);
        bool runsOn = false;
        BufferPtr tail;
        for (size_t step = 0; step < c.growth.size(); ++step) {
            if (step > 0)
                appendBytes(line.get(), c.growth[step].data(), c.growth[step].size());
            // A cut is tried after each growth step. Until the last step the line must report that
            // it runs on: it has no break point, and cutFullLine returns no tail.
            tail.reset(cutFullLine(line.get(), &runsOn));
            if (step + 1 < c.growth.size()) {
                ASSERT_TRUE(runsOn) << c.what << ", step " << step;
            }
        }
        if (c.head.empty()) {
            EXPECT_TRUE(runsOn) << c.what;
            EXPECT_EQ(tail, nullptr) << c.what;
            continue;
        }
        EXPECT_FALSE(runsOn) << c.what;
        ASSERT_NE(tail, nullptr) << c.what;
        EXPECT_EQ(textOf(line.get()), c.head) << c.what;
        EXPECT_EQ(textOf(tail.get()), c.tail) << c.what;
        EXPECT_EQ(line->width, textWidth(c.head.data(), c.head.size())) << c.what;
        // A cut clears the count of the unbroken word that was running on.
        EXPECT_EQ(line->unbrokenLength, 0u) << c.what;
    }

    // Chinese or Japanese text without break points is cut after its last character, as before;
    // an empty line has nothing to cut.
    for (const std::string& text : {wide + wide + wide, "abc" + wide, std::string()}) {
        BufferPtr line = bufferWith(text);
        // runsOn starts true to show that cutFullLine clears it when it leaves the line whole.
        bool runsOn = true;
        EXPECT_EQ(cutFullLine(line.get(), &runsOn), nullptr);
        EXPECT_FALSE(runsOn);
        EXPECT_EQ(textOf(line.get()), text);
    }
}

TEST(CutFullLine, ASurrogatePairCompletedWhileTheLineRunsOnIsReadWhole)
{
    // The pair's stand-in U+FFFD is one column, the ideograph U+20000 that replaces it two: the
    // line is cut before the ideograph, not inside its bytes.
    BufferPtr line = bufferWith("abcdef");
    bool runsOn = false;
    // "abcdef" has no break point, so the line runs on; after the high half, U+FFFD is still part
    // of the running word.
    EXPECT_EQ(cutFullLine(line.get(), &runsOn), nullptr);
    appendCharacter(line.get(), 0xD840, true);
    EXPECT_EQ(cutFullLine(line.get(), &runsOn), nullptr);
    ASSERT_TRUE(runsOn);
    appendCharacter(line.get(), 0xDC00, true);
    // The low half turns the character into the two-column U+20000, which is a break point before
    // itself; the cut lands on the character's first byte.
    BufferPtr tail(cutFullLine(line.get(), &runsOn));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(textOf(line.get()), "abcdef");
    EXPECT_EQ(textOf(tail.get()), "\xF0\xA0\x80\x80");
}

TEST_F(OutputTest, ParagraphOfFiveLetterWordsWrapsAtTheLastBlankBeforeColumn76)
{
    // The wrapping as the conversion does it: cut when the width reaches the line width.
    setIndent(target, 0);
    BufferPtr line(createLineBuffer());
    for (int word = 0; word < 100; ++word) {
        for (const char* c = word == 99 ? "abcde" : "abcde "; *c != '\0'; ++c) {
            appendCharacter(line.get(), static_cast<unsigned char>(*c), true);
            // Adds the current position converted back to millipoints, 16/25 undone with rounding.
            // It stays 0 here, since the indent is 0 and each printed line resets the position.
            if (line->width + (target->xPosition * 25 + 8) / 16 >= kLineWidth) {
                LineBuffer* tail = splitLineAtBreak(line.get());
                ASSERT_NE(tail, nullptr);
                printWrappedLine(target, line.get(), kLineWidth, 0, kAlignLeft);
                line.reset(tail);
            }
        }
    }
    printLine(target, line.get(), kLineWidth, kAlignLeft);

    std::vector<std::string> lines;
    size_t start = 1;
    ASSERT_EQ(recorder.text[0], '\n');
    for (size_t i = 1; i <= recorder.text.size(); ++i)
        if (i == recorder.text.size() || recorder.text[i] == '\n') {
            lines.push_back(recorder.text.substr(start, i - start));
            start = i + 1;
        }
    // Each "abcde " is 6 columns: 12 words fill 72, and the 13th reaches 76 at its "d". The cut at
    // the last blank leaves 71 columns, 12 words without the trailing blank, and carries "abcd"
    // on. So 96 words fill 8 lines and the last 4 words form the ninth.
    ASSERT_EQ(lines.size(), 9u);  // 8 lines of 12 words and one of 4
    std::string joined;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 76u);
        EXPECT_NE(l.back(), ' ');
        EXPECT_NE(l.front(), ' ');
        // Rejoining with single blanks must give back the 100 words exactly, so no word was split
        // or lost.
        joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(lines[0].size(), 71u);
    std::string words;
    for (int word = 0; word < 100; ++word)
        words += word == 0 ? "abcde" : " abcde";
    EXPECT_EQ(joined, words);
}

TEST_F(OutputTest, RunawayPositionsStayBounded)
{
    // An indent beyond the line width places the text at the end of the line.
    const long indents[] = {77 * kColumnWidth, 32767L * 50 * 2, LONG_MAX};
    for (long indent : indents) {
        recorder.text.clear();
        setIndent(target, indent);
        EXPECT_GE(target->xPosition, 0);
        BufferPtr line = bufferWith("x");
        writeLine(target, line.get());
        EXPECT_EQ(recorder.text, "\n" + std::string(76, ' ') + "x") << indent;
    }

    recorder.text.clear();
    BufferPtr words = bufferWith("a b");
    // Even with both widths at LONG_MAX, the justified output must stay within 8192 bytes.
    printWrappedLine(target, words.get(), LONG_MAX, LONG_MAX, kAlignJustify);
    EXPECT_LE(recorder.text.size(), 8192u);
    EXPECT_EQ(recorder.text.substr(0, 2), "\na");

    recorder.text.clear();
    BufferPtr centred = bufferWith("x");
    // Extreme line widths for centring and right alignment must not make the blank padding
    // unbounded.
    printLine(target, centred.get(), LONG_MIN, kAlignCentre);
    printLine(target, centred.get(), LONG_MAX, kAlignRight);
    EXPECT_LE(recorder.text.size(), 4096u);
}

TEST(TextWidth, ColumnsTimes6400)
{
    EXPECT_EQ(textWidth("", 0), 0);
    // A null text counts 0 whatever length is given; the ideograph counts two columns and "a" one.
    EXPECT_EQ(textWidth(nullptr, 3), 0);
    EXPECT_EQ(textWidth("abc", 3), 3 * 6400);
    EXPECT_EQ(textWidth("\xE4\xB8\xAD" "a", 4), 3 * 6400);
}

} // namespace

namespace {

TEST(ReportMessage, WarningsReturnAndFatalMessagesAbandonOnlyTheCaller)
{
    ::testing::internal::CaptureStderr();
    // A level-0 message is printed with a line end added, and the call returns.
    reportMessage(0, "Skipping %s", "an unmatched table row");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Skipping an unmatched table row\n");

    ::testing::internal::CaptureStderr();
    // A level-1 message is printed too, then thrown as WordFatalError. The exception carries the
    // text without the line end, so ADD_FAILURE runs only if the call returned.
    try {
        reportMessage(1, "%s", "damaged");
        ADD_FAILURE() << "a fatal message returned";
    } catch (const WordFatalError& error) {
        EXPECT_STREQ(error.what(), "damaged");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "damaged\n");
}

TEST(ReportMessage, AnImpossibleAllocationIsFatalWithItsMessage)
{
    const std::string message = "Memory allocation failed, unable to continue\n";
    ::testing::internal::CaptureStderr();
    // Half the address space cannot be granted, so checkedMalloc prints its message and throws
    // instead of returning null.
    EXPECT_THROW(checkedMalloc(SIZE_MAX / 2), WordFatalError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
    ::testing::internal::CaptureStderr();
    // SIZE_MAX / 8 elements of 16 bytes exceed SIZE_MAX in total, so the request must fail, with
    // the same message.
    EXPECT_THROW(checkedCalloc(SIZE_MAX / 8, 16), WordFatalError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
}

} // namespace
