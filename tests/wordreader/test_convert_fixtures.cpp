// Real Word 97 documents written by LibreOffice (tests/data/word, sources in src/): every word
// of the document comes out, in document order, with tables as rows of cells, notes after the
// main text, list numbers and bullets before their items, and hidden paragraphs and tracked
// deletions left out.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "wordreader/wordreader.h"

namespace {

void collect(const char* text, size_t length, void* userData)
{
    static_cast<std::string*>(userData)->append(text, length);
}

// Converts the open file at path; its messages on standard error are added to errors when given.
std::string convertOpenFile(FILE* file, const std::string& path, int& result, std::string* errors = nullptr)
{
    std::string text;
    OutputTarget* target = createOutputTarget("szTask", path.c_str());
    setOutputCallback(target, collect, &text);
    testing::internal::CaptureStderr();
    result = convertWordDocument(file, getFileSize(path.c_str()), target);
    std::string messages = testing::internal::GetCapturedStderr();
    if (errors != nullptr)
        *errors += messages;
    destroyOutputTarget(target);
    return text;
}

std::string convertFixture(const std::string& name, int& result)
{
    std::string path = std::string(QUILLORN_SOURCE_DIR) + "/tests/data/word/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "missing fixture " << path;
        return std::string();
    }
    std::string text = convertOpenFile(file, path, result);
    std::fclose(file);
    return text;
}

// The words of a text: runs of letters and digits (any byte from 0x80 counts as a letter).
// Bracketed note markers such as "[1]" or "[?]" are not words of the document.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inMarker = false;
    for (char c : text) {
        unsigned char u = (unsigned char)c;
        if (c == '[')
            inMarker = true;
        bool letter = !inMarker && (std::isalnum(u) || u >= 0x80);
        if (letter) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
        if (c == ']')
            inMarker = false;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The filler paragraphs that keep every fixture's text stream above 4,096 bytes.
std::string filler()
{
    std::string text;
    for (int i = 1; i <= 70; ++i)
        text += "Filler sentence " + std::to_string(i) + " keeps the text stream of this document long enough.\n";
    return text;
}

// The 99-digit number of narrowcells.doc.
std::string narrowNumber()
{
    std::string digits = "9";
    for (int i = 1; i < 99; ++i)
        digits += char('0' + (i * 7 + 3) % 10);
    return digits;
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

size_t lineIndex(const std::vector<std::string>& lines, const std::string& line)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return std::string::npos;
}

TEST(LibreOfficeDocuments, EveryWordInDocumentOrder)
{
    struct Case {
        const char* name;
        std::string words;  // the document's visible text, in reading order
    } cases[] = {
        {"paragraphs.doc",
         "Alpha bravo charlie delta. Echo foxtrot golf hotel india juliett kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu and then the alphabet begins again "
         "with alpha bravo charlie. Caf\xC3\xA9 na\xC3\xAFve Stra\xC3\x9F" "e \xCE\xA9mega r\xC3\xA9sum\xC3\xA9. "
         "Grinning \xF0\x9F\x98\x80 face and \xE4\xB8\xAD\xE6\x96\x87 text. Closing paragraph. " + filler()},
        {"table.doc", "Before the table. apple banana cherry dates elderberry figs After the table. " + filler()},
        {"notes.doc", "Main text with a footnote and an endnote in it. Second main paragraph ends. " + filler()
                          + "Footnote words here. Another footnote. Endnote words there."},
        {"lists.doc", "Numbered list follows. 1. first item 2. second item 3. third item Bulleted list follows. "
                      "\xE2\x80\xA2 red point \xE2\x80\xA2 green point End of lists. " + filler()},
        {"hidden.doc", "Visible opening line. Visible closing line. " + filler()},
        {"textbox.doc", "Body before the box. Body after the box. " + filler() + "Boxed words inside."},
        {"tracked.doc", "Kept beginning kept ending. Before the insertion added words after the insertion. "
                        "Closing paragraph stays. " + filler()},
        // Check boxes (begin, instructions, end: no separator) and drop-down fields.
        {"formfields.doc", "Before the form. tick here middle words last cell Colour after dropdown "
                           "second box third box closing cell Outside paragraph after. Choose then continue. "
                           + filler()},
        // Words longer than their narrow columns, and than the line.
        {"narrowcells.doc", "Before the narrow table. Antidisestablishmentarianism "
                            "\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5"
                            "\xD1\x87\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C "
                            "short words here " + narrowNumber() + " Stra\xC3\x9F" "enbahnhaltestelle a "
                            "pneumonoultramicroscopic word The number " + narrowNumber() + " stands alone in a "
                            "paragraph, and so does "
                            "Supercalifragilisticexpialidociousnessfulnessunderstandablenessarianismoidosaurusness "
                            "at the end. " + filler()},
    };
    for (const Case& c : cases) {
        int result = -1;
        std::string text = convertFixture(c.name, result);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(wordsOf(text), wordsOf(c.words)) << c.name << ":\n" << text;
    }
}

TEST(LibreOfficeDocuments, LinesAndLayout)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("paragraphs.doc", result));
    ASSERT_EQ(result, 1);
    EXPECT_NE(lineIndex(lines, "Caf\xC3\xA9 na\xC3\xAFve Stra\xC3\x9F" "e \xCE\xA9mega r\xC3\xA9sum\xC3\xA9."), std::string::npos);
    EXPECT_NE(lineIndex(lines, "Grinning \xF0\x9F\x98\x80 face and \xE4\xB8\xAD\xE6\x96\x87 text."), std::string::npos);
    // The long paragraph wraps at a blank before column 76.
    size_t echo = 0;
    while (echo < lines.size() && lines[echo].rfind("Echo", 0) != 0)
        ++echo;
    ASSERT_LT(echo + 2, lines.size());
    EXPECT_EQ(lines[echo], "Echo foxtrot golf hotel india juliett kilo lima mike november oscar papa");
    EXPECT_EQ(lines[echo + 1], "quebec romeo sierra tango uniform victor whiskey xray yankee zulu and then");
    EXPECT_EQ(lines[echo + 2], "the alphabet begins again with alpha bravo charlie.");
}

// LibreOffice writes the indents of paragraphs and list levels only with the codes of Word 2000
// and later; the numbers and bullets stand before their items.
TEST(LibreOfficeDocuments, ListNumbersAndBulletsBeforeTheirItems)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("lists.doc", result));
    ASSERT_EQ(result, 1);
    const char* items[] = {"1. first item", "2. second item", "3. third item",
                           "\xE2\x80\xA2 red point", "\xE2\x80\xA2 green point"};
    size_t previous = 0;
    for (const char* item : items) {
        size_t at = std::string::npos;
        for (size_t i = 0; i < lines.size() && at == std::string::npos; ++i) {
            size_t first = lines[i].find_first_not_of(' ');
            if (first != std::string::npos && first > 0 && lines[i].substr(first) == item)
                at = i;
        }
        ASSERT_NE(at, std::string::npos) << "no indented line " << item;
        EXPECT_GT(at, previous) << item;
        previous = at;
    }
}

// Tracked changes: a deletion inside a paragraph and a deleted paragraph end are left out
// without leaving a gap, an insertion stays.
TEST(LibreOfficeDocuments, TrackedDeletionsLeaveNoTrace)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("tracked.doc", result));
    ASSERT_EQ(result, 1);
    size_t kept = lineIndex(lines, "Kept beginning kept ending.");
    ASSERT_NE(kept, std::string::npos);
    ASSERT_LT(kept + 2, lines.size());
    EXPECT_EQ(lines[kept + 1], "Before the insertion added words after the insertion.");
    EXPECT_EQ(lines[kept + 2], "Closing paragraph stays.");
}

TEST(LibreOfficeDocuments, TableRowsAreFollowedByAnEmptyLine)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("table.doc", result));
    ASSERT_EQ(result, 1);
    size_t before = lineIndex(lines, "Before the table.");
    ASSERT_NE(before, std::string::npos);
    ASSERT_LT(before + 4, lines.size());
    for (size_t row = before + 1; row <= before + 2; ++row) {
        EXPECT_EQ(lines[row].front(), '|') << lines[row];
        EXPECT_EQ(lines[row].back(), '|') << lines[row];
    }
    EXPECT_EQ(lines[before + 1].substr(0, 7), "|apple ");
    EXPECT_NE(lines[before + 2].find("|elderberry"), std::string::npos);
    EXPECT_EQ(lines[before + 3], "");
    EXPECT_EQ(lines[before + 4], "After the table.");
}

// A check box is a field without a separator: the text after it, in its cell, in the next
// cells and outside the table, comes out.
TEST(LibreOfficeDocuments, TextAfterCheckBoxesInTableCells)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("formfields.doc", result));
    ASSERT_EQ(result, 1);
    size_t before = lineIndex(lines, "Before the form.");
    ASSERT_NE(before, std::string::npos);
    ASSERT_LT(before + 5, lines.size());
    const std::string blanks(15, ' ');
    EXPECT_EQ(lines[before + 1], "|tick here" + blanks + "|middle words" + std::string(12, ' ') + "|last cell" + blanks + "|");
    EXPECT_EQ(lines[before + 2], "|Colour  after dropdown  |second box third box    |closing cell" + std::string(12, ' ') + "|");
    EXPECT_EQ(lines[before + 4], "Outside paragraph after.");
}

// Words longer than their column, or than the line, stay whole; the cell text that fits wraps
// at blanks as before.
TEST(LibreOfficeDocuments, LongWordsInNarrowCellsStayWhole)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("narrowcells.doc", result));
    ASSERT_EQ(result, 1);
    size_t before = lineIndex(lines, "Before the narrow table.");
    ASSERT_NE(before, std::string::npos);
    ASSERT_LT(before + 6, lines.size());
    EXPECT_EQ(lines[before + 1], "|Antidisestablishmentarianism|\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBF\xD1\x80"
                                 "\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE"
                                 "\xD1\x81\xD1\x82\xD1\x8C|short |");
    EXPECT_EQ(lines[before + 2], "|      |      |words |");
    EXPECT_EQ(lines[before + 3], "|      |      |here  |");
    EXPECT_EQ(lines[before + 4], "|" + narrowNumber() + "|Stra\xC3\x9F" "enbahnhaltestelle|a     |");
    EXPECT_EQ(lines[before + 5], "|      |      |pneumonoultramicroscopic|");
    EXPECT_NE(lineIndex(lines, narrowNumber()), std::string::npos);
    EXPECT_NE(lineIndex(lines, "Supercalifragilisticexpialidociousnessfulnessunderstandablenessarianismoidosaurusness"),
              std::string::npos);
}

TEST(LibreOfficeDocuments, TextBoxesFollowTheirSeparatorAtTheEnd)
{
    int result = -1;
    std::vector<std::string> lines = linesOf(convertFixture("textbox.doc", result));
    ASSERT_EQ(result, 1);
    size_t box = lineIndex(lines, "Boxed words inside.");
    ASSERT_NE(box, std::string::npos);
    EXPECT_EQ(lines[box - 1], std::string(23, '-'));
    EXPECT_GT(box, lineIndex(lines, "Filler sentence 70 keeps the text stream of this document long enough."));
}

} // namespace

namespace {

// The corpus of third-party Word files (tests/corpus/word): each gives text or its message on standard
// error, and none ends the process.
TEST(WordCorpus, EveryWordFileGivesTextOrItsMessage)
{
    namespace fs = std::filesystem;
    fs::path corpus = fs::path(QUILLORN_SOURCE_DIR) / "tests" / "corpus" / "word";
    std::error_code ec;
    ASSERT_TRUE(fs::is_directory(corpus, ec)) << corpus;
    size_t files = 0;
    size_t withText = 0;
    for (const auto& entry : fs::directory_iterator(corpus, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::string path = entry.path().string();
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        ++files;
        long size = getFileSize(path.c_str());
        std::string text;
        std::string errors;
        int result = 0;
        testing::internal::CaptureStderr();
        bool detected = detectWordVersion(file, size) >= 0;
        errors = testing::internal::GetCapturedStderr();
        if (detected) {
            std::rewind(file);
            text = convertOpenFile(file, path, result, &errors);
        }
        std::fclose(file);
        if (result == 1) {
            withText += !wordsOf(text).empty();
        } else if (detected) {
            EXPECT_FALSE(errors.empty()) << path << ": refused without a message";
            EXPECT_TRUE(wordsOf(text).empty()) << path;
        }
    }
    EXPECT_GT(files, 0u);
    EXPECT_GT(withText, files / 2) << "most corpus documents have text";
}

} // namespace

namespace {

// The text of a file of the Word corpus with its lines joined by single blanks; empty when
// the file cannot be opened.
std::string corpusText(const std::string& name)
{
    std::string path = std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus/word/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string();
    int result = 0;
    std::string text = convertOpenFile(file, path, result);
    std::fclose(file);
    std::string joined;
    for (char c : text) {
        if (c == '\n' || c == ' ') {
            if (!joined.empty() && joined.back() != ' ')
                joined += ' ';
        } else {
            joined += c;
        }
    }
    return joined;
}

// Paragraphs of a hidden paragraph style whose runs make them visible again come out; those
// that stay hidden do not.
TEST(WordCorpus, HiddenParagraphStyleWithVisibleRuns)
{
    std::string text = corpusText("Bug53380_3.doc");
    ASSERT_FALSE(text.empty());
    const char* visible[] = {
        "[The IR spectrum would be presented.]",
        "[The UV spectrum and a table of assignments would be presented.]",
        "Only brief details of the validation performed are required.",
        "[Stability data available to date would be presented].",
        "Results to date are summarised in Table 5.",
        "[The site of manufacture only may be stated",
    };
    for (const char* sentence : visible)
        EXPECT_NE(text.find(sentence), std::string::npos) << sentence;
    const char* hidden[] = {
        "A simple flow diagram or a brief, general description",
        "A list of the excipients with associated specifications",
        "For proprietary mixtures",
        "The table lists as an example the tests",
        "At Phase I it would be proposed that stability studies",
        "It should be noted that this is not a CTD heading.",
    };
    for (const char* sentence : hidden)
        EXPECT_EQ(text.find(sentence), std::string::npos) << sentence;
}

// A table row whose row information ends it on the padding after a block of text: the paragraph
// after the row keeps its first letter, and the row's one cell, too few for its two columns,
// comes out as a plain line.
TEST(WordCorpus, RowEndingInBlockPaddingLeavesTheNextWordWhole)
{
    std::string text = corpusText("Bug48075.doc");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(" \xD0\x9A\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB8\xD1\x82\xD1\x83 \xD0\xB1\xD0\xBE\xD0\xBB\xD0\xB5\xD0\xB5 90 "
                        "\xD0\xB4\xD0\xBD\xD0\xB5\xD0\xB9. \xD0\x9A\xD0\xBE\xD0\xBC\xD0\xB8\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F "),
              std::string::npos)
        << "Кредиту более 90 дней. Комиссия";
}

// A Word 95 document in US English whose text is set in a Cyrillic font: Cyrillic letters.
TEST(WordCorpus, WordSevenTextInTheCodePageOfItsFont)
{
    std::string text = corpusText("Bug49933.doc");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBF\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8F"), std::string::npos)
        << "Компания";
    EXPECT_NE(text.find("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB5"), std::string::npos) << "Москве";
    EXPECT_EQ(text.find("\xC3\x8A\xC3\xAE\xC3\xAC"), std::string::npos) << "no Latin-1 letters in their place";
}

} // namespace

// Word 97 stores its text with two bytes a character; note references are character
// positions, so they must still find their footnote and endnote markers.
TEST(ConvertFixtures, NoteReferencesOfSixteenBitTextGetTheirMarkers)
{
    int result = 0;
    std::string text = convertFixture("notes.doc", result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(text.find("[1]"), std::string::npos) << text;
    EXPECT_NE(text.find("[i]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
}
