// Character runs over hand-built Word 6 and Word 97 documents: hidden text and tracked
// deletions decided per run (paragraph style, character style, the run's own codes, the
// piece's codes), and 8-bit Word 6 text decoded in the code page of its language or font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_properties_docs.h"
#include "tests/support/word_cfb.h"
#include "tests/support/word_docbuilder.h"
#include "wordreader/convert.h"
#include "wordreader/output.h"

namespace {

using Bytes = std::vector<unsigned char>;
using propdocs::Style8;

void collect(const char* text, size_t length, void* userData)
{
    static_cast<std::string*>(userData)->append(text, length);
}

// The delivered text of a document, without its leading and closing line ends. With
// QUILLORN_WRITE_SEEDS set, the document is kept as a seed of the whole-file fuzzer under name.
std::string convertText(const Bytes& bytes, const std::string& name)
{
    propdocs::saveSeed("document/" + name, bytes);
    std::string text;
    cfb::MemoryFile file(bytes);
    OutputTarget* target = createOutputTarget("szTask", "memory.doc");
    target->textCallback = collect;
    target->callbackData = &text;
    testing::internal::CaptureStderr();
    int result = convertWordDocument(file.file(), file.size(), target);
    testing::internal::GetCapturedStderr();
    destroyOutputTarget(target);
    EXPECT_EQ(result, 1);
    if (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The codes of one generation: Word 6/7 one-byte codes or Word 97 two-byte codes.
struct Generation {
    bool word8;
    Bytes hidden(unsigned operand) const { return word8 ? propdocs::code8(0x083C, {uint8_t(operand)}) : Bytes{92, uint8_t(operand)}; }
    Bytes deleted(unsigned operand) const { return word8 ? propdocs::code8(0x0800, {uint8_t(operand)}) : Bytes{65, uint8_t(operand)}; }
    Bytes inserted() const { return word8 ? propdocs::code8(0x0801, {1}) : Bytes{66, 1}; }
    Bytes characterStyle(unsigned position) const
    {
        return word8 ? propdocs::code8u16(0x4A30, position) : Bytes{80, uint8_t(position), uint8_t(position >> 8)};
    }
    Bytes capitals() const { return word8 ? propdocs::code8(0x083B, {1}) : Bytes{91, 1}; }
};

// A sheet with the normal style at 0, a hidden paragraph style "Secret" at 15 and a hidden
// character style at 16.
const unsigned kSecret = 15;
const unsigned kHidingCharacterStyle = 16;
Bytes styleSheet(const Generation& g)
{
    std::vector<Style8> styles(17);
    for (Style8& s : styles)
        s.empty = true;
    styles[0] = Style8{};
    styles[0].ownIndex = 0;
    styles[kSecret] = Style8{};
    styles[kSecret].name = "Secret";
    styles[kSecret].ownIndex = int(kSecret);
    styles[kSecret].next = kSecret;
    styles[kSecret].withCharacterBlock = true;
    styles[kSecret].characterCodes = g.hidden(1);
    styles[kHidingCharacterStyle] = Style8{};
    styles[kHidingCharacterStyle].kind = 2;
    styles[kHidingCharacterStyle].name = "Hide";
    styles[kHidingCharacterStyle].withCharacterBlock = true;
    styles[kHidingCharacterStyle].characterCodes = g.hidden(1);
    return propdocs::styleSheet(styles, g.word8);
}

// Paragraphs of the text (each ends with '\r') and runs: text pieces with their codes.
struct Piece {
    std::string text;
    Bytes codes;
};
struct Paragraph {
    unsigned style;
    std::vector<Piece> pieces;
};

Bytes build(const Generation& g, const std::vector<Paragraph>& paragraphs)
{
    worddoc::Texts texts;
    worddoc::Formatting formatting;
    formatting.styleSheet = styleSheet(g);
    for (const Paragraph& p : paragraphs) {
        formatting.paragraphs.push_back({uint32_t(texts.main.size()), p.style, {}});
        for (const Piece& piece : p.pieces) {
            formatting.characters.push_back({uint32_t(texts.main.size()), 0, piece.codes});
            texts.main += piece.text;
        }
    }
    if (g.word8) {
        worddoc::Word97Options options;
        options.formatting = formatting;
        return worddoc::buildWord97Document(texts, options);
    }
    worddoc::Word6Options options;
    options.formatting = formatting;
    return worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts, options);
}

const Generation kGenerations[] = {{false}, {true}};

TEST(CharacterRuns, HiddenTextIsDecidedPerRun)
{
    for (const Generation& g : kGenerations) {
        std::vector<Paragraph> paragraphs = {
            // The first paragraph is never hidden by its style alone.
            {kSecret, {{"Opening words stay.\r", {}}}},
            {kSecret, {{"Secret words ", {}}, {"vanish too.\r", g.hidden(0x80)}}},
            {kSecret, {{"Shown again here.\r", g.hidden(0x81)}}},
            {0, {{"Normal text with ", {}}, {"concealed bits ", g.hidden(1)}, {"and ", {}},
                 {"styled secret ", g.characterStyle(kHidingCharacterStyle)}, {"ending", {}},
                 {" but visible", g.hidden(0)}, {".\r", {}}}},
            {0, {{"Last paragraph.\r", {}}}},
        };
        EXPECT_EQ(convertText(build(g, paragraphs), g.word8 ? "runs_hidden_word8" : "runs_hidden_word6"),
                  "Opening words stay.\nShown again here.\nNormal text with and ending but visible.\n"
                  "Last paragraph.")
            << (g.word8 ? "Word 97" : "Word 6");
    }
}

TEST(CharacterRuns, TrackedDeletionsAreLeftOutInsertionsStay)
{
    for (const Generation& g : kGenerations) {
        std::vector<Paragraph> paragraphs = {
            {0, {{"Keep this ", {}}, {"deleted words ", g.deleted(1)}, {"text.\r", {}}}},
            {0, {{"Gone paragraph.\r", g.deleted(1)}}},
            {0, {{"Words ", {}}, {"inserted ", g.inserted()}, {"stay.\r", {}}}},
            {0, {{"Undeleted ", g.deleted(0)}, {"last.\r", {}}}},
        };
        EXPECT_EQ(convertText(build(g, paragraphs), g.word8 ? "runs_deleted_word8" : "runs_deleted_word6"),
                  "Keep this text.\nWords inserted stay.\nUndeleted last.")
            << (g.word8 ? "Word 97" : "Word 6");
    }
}

TEST(CharacterRuns, CapitalsOfARun)
{
    for (const Generation& g : kGenerations) {
        std::vector<Paragraph> paragraphs = {{0, {{"plain ", {}}, {"loud", g.capitals()}, {" plain\r", {}}}}};
        EXPECT_EQ(convertText(build(g, paragraphs), g.word8 ? "runs_capitals_word8" : "runs_capitals_word6"),
                  "plain LOUD plain") << (g.word8 ? "Word 97" : "Word 6");
    }
}

// A piece of a fast-saved Word 97 document can carry the deletion in its own property group.
TEST(CharacterRuns, DeletionInThePropertyGroupOfAPiece)
{
    worddoc::Texts texts;
    texts.main = "Before gone after\r";
    worddoc::Word97Options options;
    options.pieces = {{0, 0}, {7, 1}, {12, 0}};
    options.flags = 0x0200 | 0x0004;  // several pieces: fast-saved
    options.propertyGroups = {propdocs::code8(0x0800, {1})};
    options.formatting.characters = {{0, 0, {}}};
    EXPECT_EQ(convertText(worddoc::buildWord97Document(texts, options), "runs_piece_deletion"), "Before after");
}

// Word 6 text is 8-bit: its code page is the font's character set where that names one, else
// the one of the document's language.
TEST(CharacterRuns, WordSixTextInTheCodePageOfItsLanguageOrFont)
{
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";  // "Привет мир" in 1251
    const std::string cyrillicUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";
    struct Case {
        const char* what;
        uint16_t language;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Russian", 0x0419, cyrillic + "\r", cyrillicUtf8},
        {"Serbian in Cyrillic", 0x0C1A, cyrillic + "\r", cyrillicUtf8},
        {"Greek", 0x0408, "\xC1\xE8\xE7\xED\xE1\r", "\xCE\x91\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"},
        {"Polish", 0x0415, "\xA3\xF3\x9F\r", "\xC5\x81\xC3\xB3\xC5\xBA"},
        {"English stays 1252", 0x0409, "caf\xE9 \x93q\x94\r", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"no language: 1252", 0, "caf\xE9\r", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        worddoc::Texts texts;
        texts.main = c.text;
        worddoc::Word6Options options;
        options.language = c.language;
        EXPECT_EQ(convertText(worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts, options), "language_" + std::to_string(c.language)),
                  c.expected)
            << c.what;
    }

    // Word for Windows 2 names its language at the same place of its header.
    worddoc::Texts word2;
    word2.main = cyrillic + "\r";
    Bytes win2 = worddoc::buildWinWordDocument(2, word2);
    cfb::putU16(win2, 6, 0x0419);
    EXPECT_EQ(convertText(win2, "language_word2"), cyrillicUtf8);

    // An English document with a Cyrillic font for one run.
    worddoc::Texts texts;
    texts.main = "caf\xE9 " + cyrillic + "\r";
    worddoc::Word6Options options;
    options.language = 0x0409;
    options.fontTable = worddoc::word6FontTable({{"Times New Roman", 0}, {"Symbol", 2}, {"Times New Roman Cyr", 204}});
    options.formatting.styleSheet = styleSheet(Generation{false});
    options.formatting.paragraphs = {{0, 0, {}}};
    options.formatting.characters = {{0, 0, {}}, {5, 0, {93, 2, 0}}};
    EXPECT_EQ(convertText(worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts, options), "runs_font_set"),
              "caf\xC3\xA9 " + cyrillicUtf8);
}

} // namespace
