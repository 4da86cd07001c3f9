// Text extraction: the MIME road table, every document kind on real files, the Office Open XML
// member choice, the UTF-8 callback across chunk borders, entity and file-access refusals,
// files that are not regular or too large, and the result sink's contracts.
#include "core/textextractor.h"
#include "core/xsltroads.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <lucene++/StringUtils.h>

#include "core/fileutil.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"

namespace {

// The fixture documents of the source tree, read directly and never copied unless a test needs a
// changed name.
const std::string kFixtures = std::string(QUILLORN_SOURCE_DIR) + "/tests/data/extract/";

std::string fixture(const std::string& name)
{
    return kFixtures + name;
}

std::string utf8(const Lucene::String& text)
{
    // Extracted text is turned into UTF-8 so it can be searched with the UTF-8 literals of these
    // files and printed in failure messages.
    return wideToUtf8(text);
}

// Each word occurs in `text`, in the order given.
::testing::AssertionResult inOrder(const std::string& text,
                                   std::initializer_list<const char*> words)
{
    // `from` moves past the end of each word found, so two words can never be matched on the same
    // characters, and a word found only earlier in the text fails.
    std::size_t from = 0;
    for (const char* word : words) {
        const std::size_t at = text.find(word, from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure()
                   << "\"" << word << "\" missing (or out of order) in:\n" << text;
        from = at + std::strlen(word);
    }
    return ::testing::AssertionSuccess();
}

// Words never run together: each word stands between separators.
::testing::AssertionResult standsAlone(const std::string& text, const char* word)
{
    // Only the first occurrence of the word is checked, so a word found elsewhere in the text does
    // not save a first occurrence that runs into its neighbours.
    const std::size_t at = text.find(word);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "\"" << word << "\" missing in:\n" << text;
    auto separator = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f'; };
    const std::size_t end = at + std::strlen(word);
    // A period counts as a separator on either side, so a word at the end of a sentence still
    // stands alone. "café." passes, while "cafébar" fails.
    const bool before = at == 0 || separator(text[at - 1]) || text[at - 1] == '.';
    const bool after = end == text.size() || separator(text[end]) || text[end] == '.';
    if (before && after)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << word << "\" runs into its neighbours in:\n"
                                         << text;
}

// The count includes the entries "." and ".." and the descriptor of the directory stream itself.
// These cancel out when two counts are compared, and without /proc both counts are 0.
int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// An extractor whose data/ is the build's, as the program's would be beside its executable.
class Extraction : public ::testing::Test {
protected:
    // Members are built in declaration order, so the application directory points at the build
    // before extractor_ is constructed and loads its data from there.
    Extraction() : appDir_(QUILLORN_BUILD_DIR) {}
    AppDirScope appDir_;
    TextExtractor extractor_;
    TempDir dir_;
};

} // namespace

TEST_F(Extraction, StylesheetsAndDetectorLoadFromTheDataDirectory)
{
    for (xsltStylesheetPtr style :
         {extractor_.odfContentStyle, extractor_.odfMetaStyle, extractor_.ooxmlCoreStyle,
          extractor_.ooxmlSharedStringsStyle, extractor_.ooxmlDocumentStyle,
          extractor_.ooxmlSlideStyle, extractor_.xmlStyle})
        EXPECT_NE(style, nullptr);
    // A newly built extractor holds no text before its first extract.
    EXPECT_TRUE(extractor_.extractedText.empty());
}

TEST_F(Extraction, MimeTableChoosesTheRoadOrRefusesTheKind)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool handled;
        const char* expected;   // text that must come out; null for none
    };
    // The explicit length keeps the embedded NULs that a C-string constructor would stop at.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 29);
    std::string binary;
    // Because 37 is odd, each run of 256 consecutive i gives every byte value once. The 512 bytes
    // therefore hold each value twice, in no readable order.
    for (int i = 0; i < 512; ++i)
        binary += static_cast<char>((i * 37 + 11) % 256);
    const Case cases[] = {
        {"plain.txt", "plain words in a text file\n", true, "plain words in a text file"},
        {"page.html", "<!DOCTYPE html>\n<html><head><title>T</title></head><body><p>html words"
                      "</p></body></html>\n",
         true, "<p>html words</p>"},
        {"doc.xml", "<?xml version=\"1.0\"?>\n<root><a>xmlalpha</a><b>xmlbeta</b></root>\n", true,
         "xmlalpha\nxmlbeta\n"},
        {"script.sh", "#!/bin/sh\necho shellword\n", true, "echo shellword"},
        {"image.png", png, false, nullptr},
        {"blob.bin", binary, false, nullptr},
        {"latin1.txt", "caf\xe9 au lait, ni\xf1o, se\xf1or and more words\n", true,
         "café au lait, niño, señor"},
        {"empty.txt", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text left by an earlier call must never survive a call.
        ASSERT_TRUE(extractor_.extract(dir_.write("seed.txt", "leftover text\n")));
        EXPECT_EQ(extractor_.extract(dir_.write(c.name, c.bytes)), c.handled);
        // Only a substring is looked for. The XML road gives each element's text on its own line,
        // while the HTML road keeps the markup.
        if (c.expected != nullptr)
            EXPECT_NE(utf8(extractor_.extractedText).find(c.expected), std::string::npos)
                << utf8(extractor_.extractedText);
        else
            EXPECT_TRUE(extractor_.extractedText.empty()) << utf8(extractor_.extractedText);
    }
    // A missing file is refused and leaves no text, even straight after a successful call.
    EXPECT_FALSE(extractor_.extract(dir_.file("missing.txt")));
    EXPECT_TRUE(extractor_.extractedText.empty());
}

TEST_F(Extraction, PlainTextOfReadOnlyFilesAndNonAsciiPaths)
{
    const std::string readOnly = dir_.write("read only.txt", "Grüße aus Köln\n");
    // With every write bit cleared, extraction still succeeds, since it needs only read access.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_TRUE(extractor_.extract(readOnly));
    EXPECT_EQ(extractor_.extractedText, L"Grüße aus Köln\n");

    // The path's directory and file names both hold blanks and letters outside ASCII.
    const std::string odd = dir_.write("Zürich 報告/naïve ünïcode.txt", "mixed path words\n");
    ASSERT_TRUE(extractor_.extract(odd));
    EXPECT_EQ(utf8(extractor_.extractedText), "mixed path words\n");

    // A copy of the OpenDocument fixture under a non-ASCII name takes the zip road.
    std::ifstream in(fixture("sample.odt"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy keeps the fixture's bytes under a new name and directory, so only the path differs
    // from the original.
    ASSERT_TRUE(extractor_.extract(dir_.write("Dokumente/Übersicht é.odt", bytes)));
    EXPECT_TRUE(inOrder(utf8(extractor_.extractedText), {"Quarterly", "Heading", "Alpha"}));
}

TEST_F(Extraction, PlainTextInUtf16AndLegacyCodePages)
{
    struct Case {
        const char* what;
        std::string bytes;
        Lucene::String expected;
    };
    // The byte-order marks select UTF-16 in one of the two byte orders.
    const std::string bom16le("\xFF\xFE", 2);
    const std::string bom16be("\xFE\xFF", 2);
    // A trailing single byte after whole UTF-16 characters is dropped. One invalid byte among
    // UTF-8 letters becomes its Windows-1252 letter, while the valid UTF-8 around it stays UTF-8.
    const Case cases[] = {
        {"UTF-16 little-endian (Notepad's Unicode)",
         bom16le + std::string("G\0r\0\xFC\0\xDF\0e\0 \0\xAC\x20\n\0", 16), L"Grüße €\n"},
        {"UTF-16 big-endian", bom16be + std::string("\0G\0r\0\xFC\0\xDF\0e\0\n", 12), L"Grüße\n"},
        {"UTF-16 surrogate pair", bom16le + std::string("a\0\x3D\xD8\x00\xDE!\0", 8), L"a\U0001F600!"},
        {"UTF-16 cut inside its last character", bom16le + std::string("a\0b\0c\0!\0z", 9), L"abc!"},
        {"Latin-1 letters", "na\xEFve caf\xE9 \xBFqu\xE9?\n", L"naïve café ¿qué?\n"},
        {"Windows-1252 punctuation", "\x93quoted\x94 \x96 \x80" "5\n", L"\u201Cquoted\u201D \u2013 €5\n"},
        {"one stray byte among UTF-8 letters takes its Windows-1252 letter",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xE9\n", L"Привет café\n"},
        {"a UTF-8 byte-order mark is dropped", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n", L"Grüße €\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(extractor_.extract(dir_.write("encoded.txt", c.bytes)));
        EXPECT_EQ(extractor_.extractedText, c.expected) << utf8(extractor_.extractedText);
    }
}

// Text files in the encodings of tests/data/extract/encodings (made by its make_fixtures.sh
// from the UTF-8 texts there): each gives the text of its UTF-8 original, every word whole.
TEST_F(Extraction, TextFilesInOtherEncodingsGiveTheirWordsWhole)
{
    struct Case {
        const char* file;
        const char* original;
        std::vector<const char*> words;
    };
    const Case cases[] = {
        {"russian.cp1251", "russian.txt", {"Вечером", "маленьком", "строительство", "сёл."}},
        {"russian.koi8r", "russian.txt", {"Вечером", "маленьком", "строительство", "сёл."}},
        {"russian.utf32le", "russian.txt", {"Вечером", "маленьком", "строительство", "сёл."}},
        {"russian.utf32be", "russian.txt", {"Вечером", "маленьком", "строительство", "сёл."}},
        {"french.latin1", "french.txt", {"réunis", "école", "à", "l'église", "café"}},
        {"western.cp1252", "western.txt", {"committee’s", "“Costs", "Œuvres”", "€,", "Muñoz", "Šárka", "‰", "ferry…", "café"}},
        {"german_bom.utf8", "german_bom.txt", {"Grüße", "Bürgermeister", "würden."}},
        {"greek_stray.utf8", "greek_stray.txt", {"Δευτέρας", "συγκεντρώθηκαν", "Вечером", "моста", "café"}},
    };
    const std::string dir = fixture("encodings/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each encoded fixture must decode to exactly the bytes of its UTF-8 original.
        ASSERT_TRUE(extractor_.extract(dir + c.file));
        const std::string text = utf8(extractor_.extractedText);
        EXPECT_EQ(text, readBytes(dir + c.original));
        for (const char* word : c.words)
            EXPECT_TRUE(standsAlone(text, word));
    }
    // The byte-order mark leaves no mark before the first word.
    ASSERT_TRUE(extractor_.extract(dir + "german_bom.utf8"));
    // The first five characters are the first word itself, so no character is left over from the
    // byte-order mark.
    EXPECT_EQ(extractor_.extractedText.compare(0, 5, L"Grüße"), 0);
}

// A legacy text larger than the detector's first bytes and the charset sample, its first letter
// far behind an ASCII head: read whole, in the encoding of its letters.
TEST_F(Extraction, LargeLegacyTextIsReadInTheEncodingOfItsLetters)
{
    const std::string russian = readBytes(fixture("encodings/russian.cp1251"));
    // Three charset samples of 'a' keep every non-ASCII byte out of both the detector's first
    // bytes and the sample.
    const std::string head(3 * kCharsetSampleBytes, 'a');
    std::string bytes = head + "\n";
    // Whole copies of the Russian fixture are appended until the file reaches at least five
    // samples.
    while (bytes.size() < 5 * kCharsetSampleBytes)
        bytes += russian;
    ASSERT_TRUE(extractor_.extract(dir_.write("large.txt", bytes)));
    const std::string text = utf8(extractor_.extractedText);
    // The ASCII head must come out unchanged, character for character, before the Cyrillic text.
    EXPECT_EQ(text.compare(0, head.size(), head), 0);
    EXPECT_TRUE(inOrder(text.substr(head.size()), {"Вечером", "маленьком", "сёл.", "Вечером"}));
    // Cyrillic read as Windows-1252 would be Latin letters from U+00C0 on.
    EXPECT_TRUE(std::none_of(extractor_.extractedText.begin(), extractor_.extractedText.end(),
                             [](wchar_t c) { return c >= 0xC0 && c <= 0xFF; }));
}

// The rule that decodes a plain-text file's bytes, case by case.
TEST(PlainTextDecoding, EachKindOfTextGivesItsCharacters)
{
    // decodePlainTextBytes takes the bytes and whether they were cut at the read limit. The cases
    // below use the Russian fixture in Windows-1251 together with its UTF-8 text.
    const std::string russian = readBytes(fixture("encodings/russian.cp1251"));
    const std::wstring russianText = utf8ToWide(readBytes(fixture("encodings/russian.txt")));
    // Texts longer than the charset sample.
    std::string longRussian;
    std::wstring longRussianText;
    // The fixture is repeated until the text is longer than the charset sample, so the last bytes
    // lie beyond what the sample sees.
    while (longRussian.size() <= kCharsetSampleBytes) {
        longRussian += russian;
        longRussianText += russianText;
    }
    std::string longFrench;
    std::wstring longFrenchText;
    while (longFrench.size() <= kCharsetSampleBytes) {
        longFrench += readBytes(fixture("encodings/french.latin1"));
        longFrenchText += utf8ToWide(readBytes(fixture("encodings/french.txt")));
    }
    // Привет takes 12 bytes and мир takes 6, which gives the 18 bytes of letters. The comma, the
    // exclamation mark and the blanks are ASCII.
    const std::string hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
                              "\xD0\xBC\xD0\xB8\xD1\x80! ";   // "Привет, мир! ": 18 bytes of letters
    struct Case {
        const char* what;
        std::string bytes;
        bool truncated;
        std::wstring expected;
    };
    // Each case names its rule. A cut last character is dropped only when truncated is true, and
    // the same byte in a whole file becomes its Windows-1252 letter. Bytes after a UTF-8
    // byte-order mark that are not UTF-8 are Windows-1252. UTF-16 and UTF-32 turn surrogates,
    // U+FFFE and U+FFFF into U+FFFD, and UTF-32 does the same for values above U+10FFFF.
    const Case cases[] = {
        {"ASCII", "plain words\n", false, L"plain words\n"},
        {"empty", "", false, L""},
        {"valid UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", false, L"Grüße € \U0001F600"},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", false, L"Grüße"},
        {"byte-order mark alone", "\xEF\xBB\xBF", false, L""},
        {"after a byte-order mark every stray byte is Windows-1252", "\xEF\xBB\xBF" "caf\xE9 na\xEFve \x80",
         false, L"café naïve €"},
        {"UTF-16 after its byte-order mark", std::string("\xFF\xFEG\0\xFC\0", 6), false, L"Gü"},
        {"UTF-16: a lone surrogate and the codes kept by the index become U+FFFD",
         std::string("\xFE\xFF\xD8\0\0a\xFF\xFF\xFF\xFE", 10), false, L"\uFFFDa\uFFFD\uFFFD"},
        {"UTF-32 little-endian after its byte-order mark",
         std::string("\xFF\xFE\0\0G\0\0\0\xFC\0\0\0\0\xF6\x01\0", 16), false, L"Gü\U0001F600"},
        {"UTF-32 big-endian after its byte-order mark",
         std::string("\0\0\xFE\xFF\0\0\0G\0\0\0\xFC\0\x01\xF6\0", 16), false, L"Gü\U0001F600"},
        {"UTF-32 beyond U+10FFFF, surrogates and the codes kept by the index become U+FFFD",
         std::string("\xFF\xFE\0\0\0\0\x11\0\0\xD8\0\0\xFF\xFF\xFF\xFF\xFE\xFF\0\0a\0\0\0", 24), false,
         L"\uFFFD\uFFFD\uFFFD\uFFFDa"},
        {"UTF-32 cut inside its last character", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0", 11), true, L"a"},
        {"UTF-32 byte-order mark alone", std::string("\xFF\xFE\0\0", 4), false, L""},
        {"stray bytes at the ratio stay Windows-1252 letters in UTF-8 text", hello + "\x93quoted\x94",
         false, L"Привет, мир! \u201Cquoted\u201D"},
        {"every byte of an overlong form or a surrogate is stray", hello + "\xC0\xAF \xED\xA0\x80" + hello + hello,
         false, L"Привет, мир! \u00C0\u00AF \u00ED\u00A0\u20AC" L"Привет, мир! Привет, мир! "},
        {"a lead byte without its continuation is stray", hello + "\xD0" "a", false, L"Привет, мир! \u00D0a"},
        {"U+FFFE and U+FFFF become U+FFFD", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", false, L"a\uFFFDb\uFFFD"},
        {"UTF-8 cut inside its last character at the read limit", hello + "\xD0", true, L"Привет, мир! "},
        {"the same last byte in a whole file", hello + "\xD0", false, L"Привет, мир! \u00D0"},
        {"Windows-1251", russian, false, russianText},
        {"a byte the detected code page lacks is Windows-1252", longRussian + "\x98", false,
         longRussianText + L"\u02DC"},
        {"UTF-8 letters in a legacy text are read in its code page", hello + russian, false,
         L"РџСЂРёРІРµС‚, РјРёСЂ! " + russianText},
        {"the detector names no encoding: Windows-1252", "abc \x81\x81\x81\x81 def", false,
         L"abc \u0081\u0081\u0081\u0081 def"},
        {"a Latin code page named on one letter gives way to Windows-1252", "El ni\xF1o", false, L"El niño"},
        {"quotes past the sample of a Latin-1 text are Windows-1252", longFrench + "\x93" "fin\x94", false,
         longFrenchText + L"\u201C" L"fin\u201D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is decoded on its own, with no state carried between calls.
        EXPECT_EQ(decodePlainTextBytes(c.bytes, c.truncated), c.expected);
    }
}

// Shift-JIS, a double-byte encoding: a character cut at the read limit is dropped, while the
// same lone lead byte at the end of a whole file is a Windows-1252 character.
TEST(PlainTextDecoding, CutDoubleByteCharacter)
{
    const std::string japanese = "\x8D\xF0\x93\xFA\x82\xCC\x8C\xDF\x8C\xE3\x81\x41\x8E\x84\x82\xBD\x82\xBF"
                                 "\x82\xCD\x89\x77\x82\xCC\x8B\xDF\x82\xAD\x82\xC9\x82\xA0\x82\xE9\x8F\xAC"
                                 "\x82\xB3\x82\xC8\x90\x7D\x8F\x91\x8A\xD9\x82\xC5\x90\x56\x82\xB5\x82\xA2"
                                 "\x96\x7B\x82\xF0\x92\x54\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    const std::wstring text = L"昨日の午後、私たちは駅の近くにある小さな図書館で新しい本を探しました。";
    // The expected text of the bytes is given on the line above, and it is decoded with the file
    // taken as whole.
    EXPECT_EQ(decodePlainTextBytes(japanese, false), text);
    // With truncated true, the trailing lead byte is the start of a cut character and is dropped.
    EXPECT_EQ(decodePlainTextBytes(japanese + "\x82", true), text);
    // In a whole file the same lone byte is read as Windows-1252, which gives U+201A.
    EXPECT_EQ(decodePlainTextBytes(japanese + "\x82", false), text + L"\u201A");
}

// Any bytes at all, whole or cut: the text holds only characters the full-text library can
// store.
TEST(PlainTextDecoding, ArbitraryBytesGiveStorableCharacters)
{
    // A linear congruential generator with a fixed seed returns the upper 16 bits of its state, so
    // every run checks the same 3,000 inputs.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    const std::string seeds[] = {"", readBytes(fixture("encodings/russian.cp1251")),
                                 readBytes(fixture("encodings/greek_stray.utf8"))};
    for (int round = 0; round < 3000; ++round) {
        // Each round takes a prefix of up to 299 bytes from one of the three seeds in turn, the
        // first of which is empty.
        std::string bytes = seeds[round % 3].substr(0, next() % 300);
        const std::size_t noise = next() % 40;
        for (std::size_t i = 0; i < noise; ++i)
            bytes.insert(bytes.empty() ? 0 : next() % bytes.size(), 1, static_cast<char>(next() & 0xFF));
        for (const bool truncated : {false, true}) {
            const Lucene::String text = decodePlainTextBytes(bytes, truncated);
            for (const wchar_t c : text) {
                const auto code = static_cast<uint32_t>(c);
                // A stored character must be at most U+10FFFF, must not be a surrogate, and must
                // not be U+FFFE or U+FFFF.
                ASSERT_TRUE(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE &&
                            code != 0xFFFF)
                    << std::hex << code << " from round " << std::dec << round;
            }
        }
    }
}

TEST_F(Extraction, DocumentKindsGiveTheirWordsInOrder)
{
    struct Case {
        const char* file;
        std::vector<const char*> words;
    };
    const std::vector<const char*> textWords = {
        "Quarterly", "Heading", "Alpha", "bravo", "charlie", "delta", "Zürich", "café",
        "naïve", "cellone", "celltwo", "itemfirst", "itemsecond", "Closing", "foxtrot"};
    // Each document must give its words in reading order, and each word must stand apart from its
    // neighbours. The text kinds share one word list, and the spreadsheets and presentations each
    // have their own.
    const Case cases[] = {
        {"sample.odt", textWords},
        {"sample.docx", textWords},
        {"sheet.xlsx", {"Name", "Fruit", "Count", "alice", "quince", "bob", "raspberry"}},
        {"sheet.ods", {"Name", "Fruit", "Count", "alice", "quince", "3", "bob", "raspberry"}},
        {"slides.pptx", {"Slideone", "kiwi", "lime", "melon", "Slidetwo", "nectarine"}},
        {"slides.odp", {"Slideone", "kiwi", "lime", "melon", "Slidetwo", "nectarine"}},
        {"twopage.pdf", {"Firstpage", "lemon", "mango", "Secondpage", "olive", "papaya"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(extractor_.extract(fixture(c.file)));
        const std::string text = utf8(extractor_.extractedText);
        std::size_t from = 0;
        for (const char* word : c.words) {
            // The search resumes after the previous word, so a word that appears only before the
            // previous one fails.
            const std::size_t at = text.find(word, from);
            ASSERT_NE(at, std::string::npos) << word << " in:\n" << text;
            from = at + std::strlen(word);
            EXPECT_TRUE(standsAlone(text, word));
        }
    }
}

TEST_F(Extraction, PdfThatForbidsCopyingOrIsDamagedGivesNoText)
{
    // A PDF that forbids copying is still handled, so extract returns true, but it gives no text.
    ASSERT_TRUE(extractor_.extract(fixture("nocopy.pdf")));
    EXPECT_TRUE(extractor_.extractedText.empty()) << utf8(extractor_.extractedText);
    // Called directly, the PDF road reports a refused document as -1 and a readable one as 0.
    EXPECT_EQ(extractor_.extractPdf(fixture("nocopy.pdf")), -1);

    const std::string broken = dir_.write("broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(extractor_.extract(broken));
    // The C stdio buffer is flushed before the capture ends, so any message from the PDF library
    // that is still buffered would show in the check.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // poppler says nothing there
    EXPECT_TRUE(extractor_.extractedText.empty());
    EXPECT_EQ(extractor_.extractPdf(broken), -1);
    EXPECT_EQ(extractor_.extractPdf(dir_.file("missing.pdf")), -1);
    EXPECT_EQ(extractor_.extractPdf(fixture("twopage.pdf")), 0);
}

// PDF/A files carry an output intent (a colour profile); the text of their pages is that of the
// same pages without one, whatever was read before or after.
TEST_F(Extraction, PdfOutputIntentChangesNothingOfTheText)
{
    ASSERT_TRUE(extractor_.extract(fixture("twopage.pdf")));
    // The text of the plain PDF is kept and is the reference for every later read.
    const Lucene::String plain = extractor_.extractedText;
    ASSERT_TRUE(inOrder(utf8(plain), {"Firstpage", "mango", "Secondpage", "papaya"}));
    // Reading the two files alternately, twice, shows that neither read changes the other's text.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(extractor_.extract(fixture("twopage_pdfa.pdf")));
        // Both sides are compared as UTF-8 so that a difference prints readably.
        EXPECT_EQ(utf8(extractor_.extractedText), utf8(plain));
        ASSERT_TRUE(extractor_.extract(fixture("twopage.pdf")));
        EXPECT_EQ(extractor_.extractedText, plain);
    }
}

// The hostile PDFs of the corpus (tests/corpus/pdf).
TEST_F(Extraction, HostileCorpusPdfsNeverCrash)
{
    const std::string corpus = std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus/pdf/";
    DIR* dir = opendir(corpus.c_str());
    ASSERT_NE(dir, nullptr) << corpus;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
            names.push_back(name);
    }
    closedir(dir);
    // Sorting gives the same order on every file system, so a failure can be repeated.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Every hostile PDF must be handled without a crash, and extract must return true.
        EXPECT_TRUE(extractor_.extract(corpus + name));
    }
    ASSERT_TRUE(extractor_.extract(corpus + "encryption_nocopy.pdf"));
    // The corpus file that forbids copying must give empty text after all the others were read.
    EXPECT_TRUE(extractor_.extractedText.empty());
}

TEST_F(Extraction, OfficeMemberChoice)
{
    // Only word/document.xml is read, even beside a spreadsheet's shared strings.
    ASSERT_TRUE(extractor_.extract(fixture("docx_with_shared.docx")));
    std::string text = utf8(extractor_.extractedText);
    EXPECT_TRUE(inOrder(text, {"Quarterly", "foxtrot"}));
    // Text that only the shared strings hold must not appear in the output.
    EXPECT_EQ(text.find("sharedonly"), std::string::npos);

    // A main member that differs only in letter case matches nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(extractor_.extract(fixture("docx_lettercase.docx")));
    std::fflush(stdout);
    // The captured output is thrown away, which keeps the run quiet; only the empty text is
    // checked.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(extractor_.extractedText.empty()) << utf8(extractor_.extractedText);

    // Slides come in the container's directory order, not by their numbers; the slides'
    // relationship members are not read.
    ASSERT_TRUE(extractor_.extract(fixture("slides_reversed.pptx")));
    text = utf8(extractor_.extractedText);
    EXPECT_TRUE(inOrder(text, {"Slidetwo", "nectarine", "Slideone", "kiwi"}));
    // Finding the word only once shows that each slide is read once and that the relationship
    // members add no copy.
    EXPECT_EQ(text.find("Slideone"), text.rfind("Slideone"));

    // A spreadsheet of numbers only has no shared strings and no slides.
    ASSERT_TRUE(extractor_.extract(fixture("numbers.xlsx")));
    EXPECT_TRUE(extractor_.extractedText.empty()) << utf8(extractor_.extractedText);
    // A container with nothing to read still counts as success on the Office road, which returns
    // 0.
    EXPECT_EQ(extractor_.extractOfficeXml(fixture("numbers.xlsx")), 0);
}

TEST_F(Extraction, ZipRoadMessagesGoToStandardOutput)
{
    struct Case {
        std::string path;
        std::string member;
        const char* message;   // prefix of what standard output shows
    };
    const Case cases[] = {
        {fixture("odt_no_content.odt"), "content.xml", "error -4124: "},
        {dir_.write("notzip.odt", "this is not a zip container at all\n"), "content.xml",
         "error -4122.\n"},
        {dir_.file("missing.odt"), "content.xml", "could not open input file"},
        {dir_.path(), "content.xml", "could not open input file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The text is seeded before each call, so the check shows that a failing call on this road
        // leaves earlier text in place.
        extractor_.extractedText = L"kept";
        testing::internal::CaptureStdout();
        extractor_.extractZipMember(c.path, c.member, extractor_.odfContentStyle);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the start of the message is compared, so whatever detail follows it may vary.
        EXPECT_EQ(out.compare(0, std::strlen(c.message), c.message), 0) << out;
        EXPECT_EQ(extractor_.extractedText, L"kept");   // this road appends, never empties
    }
    testing::internal::CaptureStdout();
    // Through extract, the same container gives the message but no text, since extract clears any
    // earlier text.
    EXPECT_TRUE(extractor_.extract(fixture("odt_no_content.odt")));
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("error -4124: "), std::string::npos);
    EXPECT_TRUE(extractor_.extractedText.empty());
}

TEST_F(Extraction, ZipRoadsLeaveNoDescriptorBehind)
{
    const std::string notZip = dir_.write("notzip.docx", "plain bytes, no zip here\n");
    const std::string truncated = dir_.write("truncated.odt", std::string("PK\x03\x04", 4));
    // The count is taken before the loop. Twenty rounds mean that leaking even one descriptor per
    // call would show as a difference of twenty or more.
    const int before = openDescriptors();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        extractor_.extractZipMember(fixture("sample.odt"), "content.xml",
                                    extractor_.odfContentStyle);
        extractor_.extractZipMember(notZip, "content.xml", extractor_.odfContentStyle);
        extractor_.extractZipMember(truncated, "content.xml", extractor_.odfContentStyle);
        // The Office road gets a file that is not a zip at all, next to a real presentation.
        extractor_.extractOfficeXml(notZip);
        extractor_.extractOfficeXml(fixture("slides.pptx"));
        extractor_.extract(fixture("odt_no_content.odt"));
    }
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Extraction, MemberAboveTheByteLimitIsCutNotLoadedWhole)
{
    // 80 MiB of one letter in content.xml: read up to the limit, which no longer parses.
    ASSERT_TRUE(extractor_.extract(fixture("odt_huge_member.odt")));
    // extract still returns true: cutting the member at the limit leaves XML that does not parse,
    // so no text comes out.
    EXPECT_TRUE(extractor_.extractedText.empty());
}

TEST(Utf8Chunks, IncompleteTailIsKeptForTheNextChunk)
{
    struct Case {
        std::vector<std::string> chunks;
        std::wstring expected;
    };
    const Case cases[] = {
        {{"a\xC3", "\xA9z"}, L"aéz"},
        {{"x\xF0\x9F", "\x98", "\x80y"}, L"x\U0001F600y"},
        {{"\xE2", "\x82", "\xAC"}, L"€"},
        {{"ok ", "", "still ok"}, L"ok still ok"},
        {{"bad \xE9 byte", "good"}, L"good"},               // invalid in itself: nothing
        {{"cut \xC3", "no continuation"}, L"cut no continuation"},   // dangling lead dropped
        {{"\xC3", "\xA9\xFF", "after"}, L"after"},          // completed, but chunk invalid
        {{"tail \xE2\x82"}, L"tail "},                       // never completed
        {{"\xED\xA0", "\x80 surrogate"}, L""},
        {{"\xEF\xBF", "\xBF"}, L""},                         // U+FFFF
    };
    for (const Case& c : cases) {
        // A new extractor for each case keeps a held-back tail from running into the next case.
        TextExtractor extractor;
        // appendUtf8Chunk takes the bytes, their length and the extractor. It keeps an incomplete
        // last sequence for the next chunk, and it adds nothing from a chunk that is invalid once
        // completed, as with "\xC3" followed by "\xA9\xFF".
        for (const std::string& chunk : c.chunks)
            TextExtractor::appendUtf8Chunk(chunk.data(), static_cast<int>(chunk.size()),
                                           &extractor);
        EXPECT_EQ(extractor.extractedText, c.expected) << c.chunks.front();
    }

    TextExtractor extractor;
    // A zero length, null data and a null extractor are all ignored and change no text.
    TextExtractor::appendUtf8Chunk("abc", 0, &extractor);
    TextExtractor::appendUtf8Chunk(nullptr, 3, &extractor);
    TextExtractor::appendUtf8Chunk("abc", 3, nullptr);
    EXPECT_TRUE(extractor.extractedText.empty());
}

TEST(Utf8Chunks, IncompleteTailLength)
{
    struct Case {
        std::string bytes;
        std::size_t tail;
    };
    const Case cases[] = {
        {"", 0},          {"abc", 0},           {"a\xC3", 1},        {"a\xC3\xA9", 0},
        {"\xE2\x82", 2},  {"\xF0\x9F\x98", 3},  {"\xF0\x9F\x98\x80", 0}, {"\x80\x80\x80", 0},
        {"a\xFF", 0},     {"a\xC0", 0},         {"\xE9", 1},
    };
    // incompleteUtf8Tail counts the last bytes that begin a sequence still missing bytes: "a\xC3"
    // gives 1 and "\xF0\x9F\x98" gives 3. Complete sequences, lone continuation bytes and bytes
    // that cannot lead, such as 0xFF or 0xC0, give 0. A lone 0xE9 gives 1 because it leads a
    // three-byte sequence.
    for (const Case& c : cases)
        EXPECT_EQ(incompleteUtf8Tail(c.bytes.data(), c.bytes.size()), c.tail) << c.bytes;
}

TEST_F(Extraction, LongNonAsciiTextSurvivesTheSinksBlocks)
{
    // The output buffer hands the text over in blocks of its own size; the leading letter
    // puts every block border inside a two-byte letter.
    std::string body = "x";
    // "x" plus 20,000 two-byte letters is 40,001 bytes. The odd length puts every even-sized block
    // border between the two bytes of one letter.
    for (int i = 0; i < 20000; ++i)
        body += "\xC3\xA9";
    ASSERT_TRUE(extractor_.extract(
        dir_.write("accents.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>" + body + "</r>")));
    // The XML road ends the element's text with a newline, which gives 20,002 characters in all.
    const std::wstring expected = L"x" + std::wstring(20000, L'é') + L"\n";
    EXPECT_EQ(extractor_.extractedText.size(), expected.size());
    EXPECT_TRUE(extractor_.extractedText == expected);   // not printed: 20,000 letters
}

TEST_F(Extraction, ExternalEntitiesAndDtdsAreNeverRead)
{
    const std::string secret = dir_.write("secret.txt", "secretword");
    dir_.write("secret.dtd", "<!ENTITY leak \"dtdsecret\">");
    // The four documents try an external general entity by absolute file URL, the same by relative
    // name, a parameter entity from a file, and an external DTD subset. The internal entity
    // "innerword" must still expand.
    const std::string cases[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY inner \"innerword\">\n"
        "<!ENTITY ext SYSTEM \"file://" + secret + "\">\n]>\n"
        "<r><a>&inner;</a><b>visible &ext; tail</b></r>\n",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY inner \"innerword\">\n"
        "<!ENTITY ext SYSTEM \"secret.txt\">\n]>\n<r><a>&inner;</a><b>visible &ext; tail</b></r>\n",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY inner \"innerword\">\n"
        "<!ENTITY % pe SYSTEM \"" + dir_.file("secret.dtd") + "\">\n%pe;\n]>\n"
        "<r><a>&inner;</a><b>visible tail</b></r>\n",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + dir_.file("secret.dtd") + "\">\n"
        "<r><a>innerword</a><b>visible tail</b></r>\n",
    };
    int n = 0;
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        ASSERT_TRUE(extractor_.extract(dir_.write("doc" + std::to_string(n++) + ".xml", xml)));
        const std::string text = utf8(extractor_.extractedText);
        EXPECT_TRUE(inOrder(text, {"innerword", "visible", "tail"}));
        // "secret" covers both the secret file's word and the entity value in the DTD file.
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
}

TEST_F(Extraction, StylesheetsMayNotReadOrWriteFiles)
{
    const std::string secret = dir_.write("secret.txt", "<s>secretword</s>");
    const std::string written = dir_.file("written.txt");
    // The stylesheet tries to read a file with document() and to write one with xsl:document,
    // around the words start and end.
    const std::string sheet =
        "<?xml version=\"1.0\"?>\n"
        "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:output method=\"text\"/>\n"
        "<xsl:template match=\"/\">start <xsl:value-of select=\"document('file://" + secret +
        "')\"/> <xsl:document href=\"file://" + written + "\" method=\"text\">x</xsl:document>"
        " end</xsl:template>\n</xsl:stylesheet>\n";
    xsltStylesheetPtr hostile = loadStylesheetFile(dir_.write("hostile.xsl", sheet));
    ASSERT_NE(hostile, nullptr);
    extractor_.extractedText.clear();
    // The stylesheet is applied to a real member through the zip road, so the transform runs in
    // the extractor's own settings.
    extractor_.extractZipMember(fixture("sample.odt"), "content.xml", hostile);
    const std::string text = utf8(extractor_.extractedText);
    EXPECT_EQ(text.find("secretword"), std::string::npos) << text;
    struct stat info;
    // stat failing shows that the file the stylesheet names was never created.
    EXPECT_NE(stat(written.c_str(), &info), 0);
    // The test loaded this stylesheet, so the test frees it.
    xsltFreeStylesheet(hostile);
}

TEST_F(Extraction, OnlyRegularFilesAreReadAndNothingBlocks)
{
    const std::string fifo = dir_.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string toZero = dir_.file("zero.txt");
    ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
    const std::string toFifo = dir_.file("pipe.txt");
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    const std::string toDir = dir_.file("dir.txt");
    ASSERT_EQ(symlink(dir_.path().c_str(), toDir.c_str()), 0);
    const std::string target = dir_.write("target.txt", "linked words\n");
    const std::string toText = dir_.file("link.txt");
    ASSERT_EQ(symlink(target.c_str(), toText.c_str()), 0);

    // A FIFO has no writer here, so extract must refuse it without waiting on the open.
    EXPECT_FALSE(extractor_.extract(fifo));
    for (const std::string& link : {toZero, toFifo, toDir}) {
        SCOPED_TRACE(link);
        // Links to a device, a FIFO and a directory are refused, and each leaves no text.
        EXPECT_FALSE(extractor_.extract(link));   // a link is of its target's kind
        EXPECT_TRUE(extractor_.extractedText.empty());
    }
    ASSERT_TRUE(extractor_.extract(toText));
    EXPECT_EQ(extractor_.extractedText, L"linked words\n");

    std::string bytes;
    // truncated starts true so that the later false shows readRegularFile really wrote it.
    bool truncated = true;
    // A FIFO and a character device are not regular files, so readRegularFile refuses them.
    EXPECT_FALSE(readRegularFile(fifo, 100, bytes, truncated));
    EXPECT_FALSE(readRegularFile("/dev/zero", 100, bytes, truncated));
    // With a limit of 6, the 13-byte file "linked words\n" gives "linked" and is reported as cut.
    EXPECT_TRUE(readRegularFile(target, 6, bytes, truncated));
    EXPECT_EQ(bytes, "linked");
    EXPECT_TRUE(truncated);
    EXPECT_TRUE(readRegularFile(target, 13, bytes, truncated));
    // A limit equal to the file's size reads the whole file, which is not cut.
    EXPECT_FALSE(truncated);
}

TEST_F(Extraction, PlainTextAboveTheByteLimitIsCutAtACharacter)
{
    // Two-byte letters past the limit: the cut falls inside one, which is dropped so that the
    // rest still decodes.
    const std::size_t letters = kMaxExtractBytes / 2 + 1000;
    std::string bytes = "x";
    // Reserving the final size up front avoids repeated growth across roughly kMaxExtractBytes
    // bytes of appends.
    bytes.reserve(letters * 2 + 1);
    for (std::size_t i = 0; i < letters; ++i)
        bytes += "\xC3\xA9";
    ASSERT_TRUE(extractor_.extract(dir_.write("huge.txt", bytes)));
    EXPECT_EQ(extractor_.extractedText.size(), kMaxExtractBytes / 2);
}

TEST_F(Extraction, TwoThreadsNeverExtractAtOnce)
{
    // The second extractor is separate, so each thread reads and checks only its own
    // extractedText.
    TextExtractor other;
    const std::string xml =
        dir_.write("t.xml", "<?xml version=\"1.0\"?><r><a>threadword</a></r>");
    bool okA = true;
    bool okB = true;
    std::thread a([&] {
        for (int i = 0; i < 25; ++i)
            okA = okA && extractor_.extract(fixture("sample.odt")) &&
                  utf8(extractor_.extractedText).find("foxtrot") != std::string::npos;
    });
    std::thread b([&] {
        for (int i = 0; i < 25; ++i)
            okB = okB && other.extract(xml) && other.extractedText == L"threadword\n" &&
                  other.extract(fixture("twopage.pdf"));
    });
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

TEST(ResultSink, RefusesNullArgumentsAndEmptyResults)
{
    AppDirScope appDir(QUILLORN_BUILD_DIR);
    TextExtractor extractor;
    int calls = 0;
    // The sink's callback only counts its calls, so the checks can see whether any bytes were
    // handed over.
    TextSink sink{[](const char*, int, void* data) { ++*static_cast<int*>(data); }, &calls};
    xmlDocPtr empty = xmlNewDoc(BAD_CAST "1.0");
    // A null sink, a null document or a null stylesheet gives -1. An empty document gives 0 and
    // never calls the sink.
    EXPECT_EQ(xsltSaveResultToCustome(nullptr, empty, extractor.xmlStyle), -1);
    EXPECT_EQ(xsltSaveResultToCustome(&sink, nullptr, extractor.xmlStyle), -1);
    EXPECT_EQ(xsltSaveResultToCustome(&sink, empty, nullptr), -1);
    EXPECT_EQ(xsltSaveResultToCustome(&sink, empty, extractor.xmlStyle), 0);
    EXPECT_EQ(calls, 0);
    xmlFreeDoc(empty);

    // xmlSinkWrite refuses null data or a null sink with -1, then reports 3 for three bytes
    // written through one call.
    EXPECT_EQ(xmlSinkWrite(&sink, nullptr, 3), -1);
    EXPECT_EQ(xmlSinkWrite(nullptr, "abc", 3), -1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(xmlSinkWrite(&sink, "abc", 3), 3);
    EXPECT_EQ(calls, 1);

    // A result with text: the close reports the bytes written.
    xmlDocPtr source = parseXmlMemory("<r>sinkword</r>");
    ASSERT_NE(source, nullptr);
    xmlDocPtr result = xsltApplyStylesheet(extractor.xmlStyle, source, nullptr);
    ASSERT_NE(result, nullptr);
    TextSink toExtractor{&TextExtractor::appendUtf8Chunk, &extractor};
    // The result is "sinkword" plus a newline, 9 bytes, and the save reports exactly that count.
    EXPECT_EQ(xsltSaveResultToCustome(&toExtractor, result, extractor.xmlStyle), 9);
    EXPECT_EQ(extractor.extractedText, L"sinkword\n");
    xmlFreeDoc(result);
    xmlFreeDoc(source);
}

TEST(MimeDetector, MissingDatabaseAndStylesheetsAreReportedNotFatal)
{
    TempDir empty;
    testing::internal::CaptureStderr();
    // A missing database still gives a usable handle, and the problem is reported on standard
    // error rather than ending the process.
    magic_t handle = openMimeDetector(empty.file("data/magic.mgc"), 16);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(err.compare(0, 11, "progname2: "), 0) << err;
    magic_close(handle);

    {
        AppDirScope appDir(empty.path());
        testing::internal::CaptureStderr();
        TextExtractor bare;
        testing::internal::GetCapturedStderr();
        // With no data directory, no stylesheet loads and the extractor is still built.
        EXPECT_EQ(bare.xmlStyle, nullptr);
        EXPECT_EQ(bare.odfContentStyle, nullptr);
        const std::string xml = empty.write("a.xml", "<?xml version=\"1.0\"?><r>w</r>");
        bare.extract(xml);   // whatever the bare detector says, no stylesheet gives no text
        EXPECT_TRUE(bare.extractedText.empty());
    }
    // Put a working detector back for whatever runs next in this process.
    AppDirScope appDir(QUILLORN_BUILD_DIR);
    // The restored extractor shows that a working setup can be built again in the same process
    // after the bare one.
    TextExtractor restored;
    EXPECT_TRUE(restored.extract(empty.write("b.txt", "back\n")));
}

TEST(MimeDetector, DataDirectoryWithBlanksAndNonAsciiLetters)
{
    TempDir root;
    const std::string app = root.path() + "my app é/";
    const std::string build = std::string(QUILLORN_BUILD_DIR) + "/data/";
    // The stylesheets and the magic database are copied into a data directory whose parent name
    // holds a blank and a letter outside ASCII.
    for (const char* name :
         {"open_office_content.css", "open_office_meta.css", "open_xml_core.css",
          "open_xml_shared_string.css", "open_xml_word.css", "open_xml_ppt.css", "xml.css",
          "magic.mgc"}) {
        std::ifstream in(build + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        root.write(std::string("my app é/data/") + name,
                   std::string((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>()));
    }
    AppDirScope appDir(app);
    TextExtractor extractor;
    EXPECT_NE(extractor.odfContentStyle, nullptr);
    EXPECT_NE(extractor.xmlStyle, nullptr);
    // Reading an OpenDocument file needs both the detector and a stylesheet from the copied
    // directory.
    ASSERT_TRUE(extractor.extract(fixture("sample.odt")));
    EXPECT_TRUE(inOrder(utf8(extractor.extractedText), {"Quarterly", "foxtrot"}));
}

TEST_F(Extraction, EntityExpansionBombIsStoppedByTheParser)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e0 \"laugh\">\n";
    // e0 is five letters, and each of the twelve levels refers to the level below ten times. Fully
    // expanded, e12 would be 10^12 copies of "laugh", which is 5·10^12 bytes.
    for (int i = 1; i <= 12; ++i)
        xml += "<!ENTITY e" + std::to_string(i) + " \"" +
               [&] {
                   std::string refs;
                   for (int k = 0; k < 10; ++k)
                       refs += "&e" + std::to_string(i - 1) + ";";
                   return refs;
               }() +
               "\">\n";
    xml += "]>\n<r>&e12;</r>\n";
    // The parser's message about the expansion goes to standard error, and the capture keeps it
    // out of the test's output.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(extractor_.extract(dir_.write("bomb.xml", xml)));
    testing::internal::GetCapturedStderr();
    // Whatever the parser stops at, less than 10 MiB of text may come out.
    EXPECT_LT(extractor_.extractedText.size(), 10u * 1024u * 1024u);
}

TEST_F(Extraction, OutputEncodingOfTheStylesheetIsHonoured)
{
    // A stylesheet that writes Latin-1: its bytes are no longer UTF-8 once a letter needs
    // the high half, and such a block adds nothing.
    const std::string sheet =
        "<?xml version=\"1.0\"?>\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:output method=\"text\" encoding=\"ISO-8859-1\"/>\n"
        "<xsl:template match=\"/\"><xsl:value-of select=\".\"/></xsl:template>\n"
        "</xsl:stylesheet>\n";
    xsltStylesheetPtr latin1 = loadStylesheetFile(dir_.write("latin1.xsl", sheet));
    ASSERT_NE(latin1, nullptr);
    struct Case {
        const char* xml;
        const wchar_t* expected;
    };
    // Plain ASCII is the same in Latin-1 and UTF-8. The é is written as a single byte that is not
    // valid UTF-8, so the whole block adds no text.
    const Case cases[] = {{"<r>plain ascii</r>", L"plain ascii"},
                          {"<r>caf\xC3\xA9 au lait</r>", L""}};
    for (const Case& c : cases) {
        xmlDocPtr doc = parseXmlMemory(c.xml);
        ASSERT_NE(doc, nullptr);
        xmlDocPtr result = xsltApplyStylesheet(latin1, doc, nullptr);
        extractor_.extractedText.clear();
        TextSink sink{&TextExtractor::appendUtf8Chunk, &extractor_};
        // The save still reports a positive byte count even when the sink adds no text.
        EXPECT_GT(xsltSaveResultToCustome(&sink, result, latin1), 0);
        EXPECT_EQ(extractor_.extractedText, c.expected);
        xmlFreeDoc(result);
        xmlFreeDoc(doc);
    }
    xsltFreeStylesheet(latin1);
}

// The decoder that the roads use gives exactly what the full-text library's own decoder gives:
// the same characters for valid UTF-8, nothing at all for anything else.
TEST(Utf8Chunks, DecoderAgreesWithTheLibrarysDecoder)
{
    auto library = [](const std::string& bytes) {
        // The empty case is answered without calling the library, and both decoders must give
        // empty text for it.
        return bytes.empty() ? Lucene::String()
                             : Lucene::StringUtils::toUnicode(
                                   reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size()));
    };
    // The fixed cases cover NUL, overlong forms, the edges of the surrogate range, U+FFFE and
    // U+FFFF, values above U+10FFFF, lead bytes that cannot start a sequence, cut sequences and
    // continuation bytes that are not continuation bytes.
    std::vector<std::string> cases = {
        "", "plain ascii", std::string("nul\0inside", 10), "caf\xc3\xa9", "\xe5\xa0\xb1\xe5\x91\x8a",
        "\xf0\x9f\x98\x80 smile", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\xa0\x80",
        "\xed\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xee\x80\x80", "\xef\xbf\xbd",
        "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xff", "\x80", "abc\xc3",
        "abc\xe2\x82", "\xe2\x82\xac euro", "\xc3\x28", "\xe2\x28\xa1", "\xf0\x28\x8c\xbc",
    };
    // Random short strings, biased towards the bytes that make and break sequences.
    uint32_t state = 2024;
    // A fixed seed makes the 20,000 random strings the same on every run.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    const unsigned char interesting[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbe,
                                         0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4,
                                         0xf5, 0xff};
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        // Each string has 0 to 6 bytes. One byte in three is uniform, and the others come from the
        // bytes that start, continue or break sequences.
        const int length = static_cast<int>(next() % 7);
        for (int k = 0; k < length; ++k)
            bytes += static_cast<char>(next() % 3 == 0 ? next() % 256
                                                       : interesting[next() % sizeof interesting]);
        cases.push_back(bytes);
    }
    for (const std::string& bytes : cases)
        ASSERT_EQ(decodeUtf8Strict(bytes.data(), bytes.size()), library(bytes))
            << "bytes: " << ::testing::PrintToString(bytes);
}

// A symbolic link is read by the kind of the file it points to, with the same text.
TEST_F(Extraction, LinkedDocumentsGiveTheTextOfTheirTargets)
{
    const std::string word = std::string(QUILLORN_SOURCE_DIR) + "/tests/data/word/paragraphs.doc";
    for (const std::string& target :
         {fixture("twopage.pdf"), fixture("sample.odt"), fixture("sample.docx"), word}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(extractor_.extract(target));
        // The text read directly is the reference for the text read through the link.
        const Lucene::String direct = extractor_.extractedText;
        ASSERT_FALSE(direct.empty());
        // The link is named after the target's file name, so the kind of each link matches its
        // target.
        const std::string link = dir_.file("link-" + target.substr(target.rfind('/') + 1));
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_TRUE(extractor_.extract(link));
        EXPECT_EQ(extractor_.extractedText, direct);
    }
    // A link to a link, and a link to a plain text file.
    const std::string text = dir_.write("words.txt", "linked plain words\n");
    ASSERT_EQ(symlink(text.c_str(), dir_.file("text-link").c_str()), 0);
    // The chain link-link → text-link → words.txt is followed to the end.
    ASSERT_EQ(symlink(dir_.file("text-link").c_str(), dir_.file("link-link").c_str()), 0);
    EXPECT_TRUE(extractor_.extract(dir_.file("link-link")));
    EXPECT_EQ(utf8(extractor_.extractedText), "linked plain words\n");
    // A link to nothing is no document.
    ASSERT_EQ(symlink(dir_.file("nowhere.pdf").c_str(), dir_.file("dangling.pdf").c_str()), 0);
    // A dangling link is refused and leaves no text, even though its name ends in ".pdf".
    EXPECT_FALSE(extractor_.extract(dir_.file("dangling.pdf")));
    EXPECT_TRUE(extractor_.extractedText.empty());
}

// The PDF road sets poppler up once for the process: no document's text depends on which
// documents were read before it. Every PDF of the fixtures and the corpus gives the
// same text read first, read after all the others, and read by poppler's own pdftotext.
TEST_F(Extraction, PdfTextDoesNotDependOnTheDocumentsReadBefore)
{
    std::vector<std::string> files = {fixture("twopage.pdf"), fixture("twopage_pdfa.pdf"),
                                      fixture("nocopy.pdf")};
    const std::string corpus = std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus/pdf/";
    if (DIR* dir = opendir(corpus.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
                files.push_back(corpus + name);
        }
        closedir(dir);
    }
    // A sorted list gives a fixed forward order, and the loop below reads the same files in the
    // reverse order.
    std::sort(files.begin(), files.end());
    std::vector<Lucene::String> forward;
    for (const std::string& f : files) {
        extractor_.extract(f);
        forward.push_back(extractor_.extractedText);
    }
    // i runs from files.size() − 1 down to 0, so each file is read after the files that followed
    // it in the forward pass.
    for (size_t i = files.size(); i-- > 0;) {
        SCOPED_TRACE(files[i]);
        extractor_.extract(files[i]);
        EXPECT_EQ(extractor_.extractedText, forward[i]);
    }
    // Without pdftotext, the comparison with it is skipped and the order checks above still count.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pdftotext to compare with";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string out = dir_.file("out.txt");
        const std::string command = "pdftotext -q -enc UTF-8 '" + files[i] + "' '" + out + "'";
        // Files that pdftotext fails on, or that give no text here, are not compared.
        if (std::system(command.c_str()) != 0 || forward[i].empty())
            continue;   // refused by both, or by pdftotext alone (it ignores no permission)
        EXPECT_EQ(utf8(forward[i]), readBytes(out));
    }
}

// Following links changes no answer of the detector for a regular file: every file of the
// fixtures and of the corpus gets the answer that the bare MIME-type setting gives.
TEST_F(Extraction, DetectorAnswersAreTheBareMimeTypesForEveryFixtureAndCorpusFile)
{
    const std::string database = std::string(QUILLORN_BUILD_DIR) + "/data/magic.mgc";
    // One handle uses the bare MIME-type setting and the other uses the detector's flags, and both
    // open the same database.
    magic_t bare = openMimeDetector(database, MAGIC_MIME_TYPE);
    magic_t ours = openMimeDetector(database, kMimeDetectorFlags);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(ours, nullptr);
    int compared = 0;
    for (const std::string& root : {std::string(QUILLORN_SOURCE_DIR) + "/tests/data",
                                    std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus"}) {
        boost::system::error_code ec;
        for (boost::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            // symlink_status does not follow links, so links themselves are left out and only
            // regular files are compared.
            if (!boost::filesystem::is_regular_file(it->symlink_status()))
                continue;
            const std::string path = it->path().string();
            const char* a = magic_file(bare, path.c_str());
            const std::string expected = a ? a : "(none)";
            const char* b = magic_file(ours, path.c_str());
            EXPECT_EQ(b ? b : "(none)", expected) << path;
            ++compared;
        }
    }
    // More than 40 compared files guards against roots that were not found, which would leave the
    // loop with nothing to compare.
    EXPECT_GT(compared, 40);
    magic_close(bare);
    magic_close(ours);
}
