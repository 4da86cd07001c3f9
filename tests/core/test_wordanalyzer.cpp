// What a word is: the analyser of document text and queries against the library's standard
// analyser below U+FFFF, and the characters above it read by their kind.
#include "core/wordanalyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lucene++/OffsetAttribute.h>
#include <lucene++/PositionIncrementAttribute.h>
#include <lucene++/TermAttribute.h>
#include <lucene++/TypeAttribute.h>

#include "core/stdstr.h"

using namespace Lucene;

namespace {

// Every token of the stream as "term@start-end+increment:type", UTF-8.
std::vector<std::string> tokensOf(const TokenStreamPtr& stream)
{
    TermAttributePtr term = stream->addAttribute<TermAttribute>();
    OffsetAttributePtr offsets = stream->addAttribute<OffsetAttribute>();
    PositionIncrementAttributePtr increments = stream->addAttribute<PositionIncrementAttribute>();
    TypeAttributePtr type = stream->addAttribute<TypeAttribute>();
    stream->reset();
    std::vector<std::string> tokens;
    while (stream->incrementToken())
        tokens.push_back(wideToUtf8(term->term()) + "@" + std::to_string(offsets->startOffset()) +
                         "-" + std::to_string(offsets->endOffset()) + "+" +
                         std::to_string(increments->getPositionIncrement()) + ":" +
                         wideToUtf8(type->type()));
    stream->end();
    stream->close();
    return tokens;
}

std::vector<std::string> tokensOf(const AnalyzerPtr& analyzer, const String& text, bool reusable)
{
    const ReaderPtr reader = newLucene<StringReader>(text);
    return tokensOf(reusable ? analyzer->reusableTokenStream(L"contents", reader)
                             : analyzer->tokenStream(L"contents", reader));
}

// The terms alone, UTF-8.
std::vector<std::string> termsOf(const std::string& text)
{
    std::vector<std::string> terms;
    TokenStreamPtr stream =
        newWordAnalyzer()->tokenStream(L"contents", newLucene<StringReader>(utf8ToWide(text)));
    TermAttributePtr term = stream->addAttribute<TermAttribute>();
    stream->reset();
    while (stream->incrementToken())
        terms.push_back(wideToUtf8(term->term()));
    stream->close();
    return terms;
}

} // namespace

// Below U+FFFF the analyser is the library's standard one: the same terms, offsets, positions
// and types, fresh or reused over one text after another.
TEST(WordAnalyzer, BelowUFFFFItIsTheStandardAnalyzer)
{
    const std::vector<std::string> texts = {
        "The quick brown fox jumps over the lazy dog.",
        "I.B.M. and AT&T at www.example.com, mail joe@example.com; 1-800-555 v2.0 O'Reilly's",
        "Größe straße ÉCOLE Ελληνικά кириллица",
        "日本語のテキスト 中文字 한국어 ㄅㄆ",
        "a★b☃c → x\u0301y ① ²",
        "\ufffd\ufeff zero\u200dwidth",
        std::string(300, 'w') + " after a word too long to keep",
        "",
    };
    const AnalyzerPtr standard = newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT);
    const AnalyzerPtr ours = newWordAnalyzer();
    for (const bool reusable : {false, true}) {
        for (const std::string& text : texts) {
            const String wide = utf8ToWide(text);
            EXPECT_EQ(tokensOf(standard, wide, reusable), tokensOf(ours, wide, reusable))
                << text << (reusable ? " (reused)" : "");
        }
    }
}

TEST(WordAnalyzer, CharactersAboveUFFFFFollowTheRuleOfTheirKind)
{
    const struct {
        const char* text;
        std::vector<std::string> terms;
    } cases[] = {
        // Emoji and other symbols separate words, as ★ does.
        {"great job👍 see you", {"great", "job", "see", "you"}},
        {"hello😀world", {"hello", "world"}},
        {"👍🏽ok 🇩🇪flag x\U000E0041y", {"ok", "flag", "x", "y"}},
        {"one\U000F0000two \U0010FFFFend", {"one", "two", "end"}},   // private use
        {"rule𐅀count", {"rule", "count"}},   // a number that is no digit
        // Ideographs are words one by one, as those below U+FFFF are.
        {"name 𠀀𠀁 here", {"name", "𠀀", "𠀁", "here"}},
        {"ab𪜀cd 中𠀂", {"ab", "𪜀", "cd", "中", "𠀂"}},
        {"\U00017000\U00017001 \U0001B001x", {"\U00017000", "\U00017001", "\U0001B001", "x"}},
        // Other letters and digits are letters.
        {"x𝐀y 𝟏2 go𝔞l", {"x𝐀y", "𝟏2", "go𝔞l"}},
        {"𐐀BC 𐌰𐌱", {"𐐨bc", "𐌰𐌱"}},   // lower case as the library makes it
        {"i.𝐁.m. cat's 𝐱's", {"i𝐁m", "cat", "𝐱"}},   // acronyms and possessives as ever
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.terms, termsOf(c.text)) << c.text;
}

// The characters above U+FFFF keep their places: offsets count characters of the text, across
// the tokenizer's reads of its buffer, so that the highlighting marks what was found.
TEST(WordAnalyzer, OffsetsAndPositionsHoldOverLongTexts)
{
    std::string text;
    std::vector<std::string> expected;
    size_t offset = 0;
    for (int i = 0; i < 3000; ++i) {
        text += "w" + std::to_string(i) + "𝐀 😀 𠀀 ";
        const size_t word = 1 + std::to_string(i).size() + 1;
        expected.push_back("w" + std::to_string(i) + "𝐀@" + std::to_string(offset) + "-" +
                           std::to_string(offset + word) + "+1:<ALPHANUM>");
        expected.push_back("𠀀@" + std::to_string(offset + word + 3) + "-" +
                           std::to_string(offset + word + 4) + "+1:<CJ>");
        offset += word + 5;
    }
    const String wide = utf8ToWide(text);
    ASSERT_EQ(offset, wide.size());
    const AnalyzerPtr analyzer = newWordAnalyzer();
    EXPECT_EQ(expected, tokensOf(analyzer, wide, false));
    EXPECT_EQ(expected, tokensOf(analyzer, wide, true));
    EXPECT_EQ(expected, tokensOf(analyzer, wide, true));   // the reused chain starts afresh
}

TEST(WordAnalyzer, KindsOfCharactersAboveUFFFF)
{
    const struct {
        uint32_t c;
        SupplementaryKind kind;
    } cases[] = {
        {0x1F600, SupplementaryKind::Separator},   // emoji
        {0x1F3FB, SupplementaryKind::Separator},   // skin tone
        {0x1F1E9, SupplementaryKind::Separator},   // regional indicator
        {0xE0041, SupplementaryKind::Separator},   // tag
        {0x1D165, SupplementaryKind::Separator},   // combining musical mark
        {0x10140, SupplementaryKind::Separator},   // letter number
        {0xF0000, SupplementaryKind::Separator},   // private use
        {0x2FFFD, SupplementaryKind::Separator},   // not assigned
        {0x110000, SupplementaryKind::Separator},  // no character
        {0xFFFF, SupplementaryKind::Separator},    // below: not this rule's
        {0x20000, SupplementaryKind::Ideograph},   // CJK Extension B
        {0x2F800, SupplementaryKind::Ideograph},   // compatibility ideograph
        {0x30000, SupplementaryKind::Ideograph},   // Extension G
        {0x17000, SupplementaryKind::Ideograph},   // Tangut
        {0x1B001, SupplementaryKind::Ideograph},   // hentaigana
        {0x1D400, SupplementaryKind::Letter},      // mathematical bold A
        {0x1D7CE, SupplementaryKind::Letter},      // mathematical bold digit 0
        {0x10400, SupplementaryKind::Letter},      // Deseret
        {0x10330, SupplementaryKind::Letter},      // Gothic
        {0x12000, SupplementaryKind::Letter},      // cuneiform
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, supplementaryKind(c.c)) << std::hex << c.c;
}

TEST(WordAnalyzer, TermsOnlyTheEarlierAnalysisMade)
{
    const struct {
        const char* term;
        bool earlier;
    } cases[] = {
        {"job👍", true},   {"hello😀world", true}, {"𠀀𠀁", true},  {"a𠀀", true},
        {"x\U000E0041", true},
        {"job", false},    {"𠀀", false},          {"x𝐀y", false}, {"𐐨bc", false},
        {"中", false},     {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.earlier, isTermOfEarlierAnalysis(utf8ToWide(c.term))) << c.term;
}

TEST(WordAnalyzer, SurrogateFormOfQueries)
{
    const String text = utf8ToWide("x😀y 𠀀 plain é");
    const String units = surrogatesOf(text);
    EXPECT_EQ(text.size() + 2, units.size());
    for (const wchar_t c : units)
        EXPECT_LE(static_cast<uint32_t>(c), 0xFFFFu);
    EXPECT_EQ(text, wideFromSurrogates(units));
    // A surrogate without its partner stays as it is.
    const String lone = {L'a', wchar_t(0xD83D), L'b', wchar_t(0xDE00)};
    EXPECT_EQ(lone, wideFromSurrogates(lone));
    EXPECT_EQ(lone, surrogatesOf(lone));
}

// A run of letters above U+FFFF far too long to be a word (a hostile file) gives no word, and
// the words after it keep their characters.
TEST(WordAnalyzer, ARunTooLongForAWordLeavesTheWordsAfterIt)
{
    const String run(3000000, wchar_t(0x1D400));
    const String text = L"before " + run + L" x\U0001D400y 𠀀 end";
    std::vector<std::string> terms;
    TokenStreamPtr stream = newWordAnalyzer()->tokenStream(L"contents", newLucene<StringReader>(text));
    TermAttributePtr term = stream->addAttribute<TermAttribute>();
    stream->reset();
    while (stream->incrementToken())
        terms.push_back(wideToUtf8(term->term()));
    stream->close();
    EXPECT_EQ((std::vector<std::string>{"before", "x𝐀y", "𠀀", "end"}), terms);
}
