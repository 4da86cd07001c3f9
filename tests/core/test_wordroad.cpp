// The Word road of the text extraction: the screening messages, Word documents reaching the
// extractor's text through the MIME table, and documents the reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/fileutil.h"
#include "core/textextractor.h"
#include "tests/support/testdir.h"
#include "tests/support/word_cfb.h"
#include "tests/support/word_docbuilder.h"

namespace {

std::string narrow(const Lucene::String& text)
{
    std::string out;
    for (wchar_t c : text) {
        uint32_t cp = uint32_t(c);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string bytesText(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class WordRoad : public ::testing::Test {
protected:
    WordRoad() : appDir_(QUILLORN_BUILD_DIR) {}

    // extractWord on a file holding `bytes`; its result, and standard error into `errors`.
    int extractWordFrom(const std::string& name, const std::string& bytes, std::string& errors)
    {
        std::string path = dir_.write(name, bytes);
        testing::internal::CaptureStderr();
        int result = extractor_.extractWord(path);
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    AppDirScope appDir_;
    TextExtractor extractor_;
    TempDir dir_;
};

TEST_F(WordRoad, ScreeningMessages)
{
    std::string errors;
    std::string missing = dir_.file("missing.doc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(extractor_.extractWord(missing), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "I can't open '" + missing + "' for reading\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(extractor_.extractWord(dir_.path()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "I can't get the size of '" + dir_.path() + "'\n");

    std::string rtf = "{\\rtf1\\ansi Not Word}" + std::string(2000, ' ');
    EXPECT_EQ(extractWordFrom("letter.doc", rtf, errors), 0);
    EXPECT_EQ(errors, dir_.file("letter.doc") + " is not a Word Document. It is probably a Rich Text Format file\n");
    EXPECT_TRUE(extractor_.extractedText.empty());

    std::string wp = "\xFF" "WPC" + std::string(2000, '\0');
    EXPECT_EQ(extractWordFrom("perfect.doc", wp, errors), 0);
    EXPECT_EQ(errors, dir_.file("perfect.doc") + " is not a Word Document. It is probably a Word Perfect file\n");

    EXPECT_EQ(extractWordFrom("other.doc", std::string(3000, 'x'), errors), 0);
    EXPECT_EQ(errors, "");
}

TEST_F(WordRoad, EveryGenerationReachesTheExtractedText)
{
    worddoc::Texts texts;
    texts.main = "Quillorn finds words\r";
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"dos.doc", worddoc::buildDosDocument("Quillorn finds words\r\n")},
        {"win2.doc", worddoc::buildWinWordDocument(2, texts)},
        {"mac5.doc", worddoc::buildMacDocument(5, texts.main)},
        {"word6.doc", worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts)},
        {"word97.doc", worddoc::buildWord97Document(texts)},
    };
    for (const Case& c : cases) {
        std::string path = dir_.write(c.name, bytesText(c.bytes));
        EXPECT_TRUE(extractor_.extract(path)) << c.name;
        EXPECT_EQ(narrow(extractor_.extractedText), "\nQuillorn finds words\n") << c.name;
    }
}

TEST_F(WordRoad, MainTextThenFootnotesThenEndnotesThenTextBoxes)
{
    worddoc::Texts texts;
    texts.main = "Body\x02 text\x02 end\r";
    texts.footnotes = "\x02 foot\r";
    texts.endnotes = "\x02 endnote\r";
    texts.textBoxes = "boxed\r";
    worddoc::Word97Options options;
    options.eightBit = true;
    options.footnoteReferences = {4};
    options.endnoteReferences = {10};
    std::string path = dir_.write("notes.doc", bytesText(worddoc::buildWord97Document(texts, options)));
    ASSERT_TRUE(extractor_.extract(path));
    std::string separator(23, '-');
    EXPECT_EQ(narrow(extractor_.extractedText), "\nBody[1] text[i] end\n" + separator + "\n[1] foot\n" + separator
                                                    + "\n[i] endnote\n" + separator + "\nboxed\n");
}

TEST_F(WordRoad, RefusedOrDamagedDocumentsGiveNoTextButCountAsHandled)
{
    worddoc::Texts texts;
    texts.main = "Secret\r";
    worddoc::Word97Options encrypted;
    encrypted.flags = 0x0200 | 0x0100;
    std::string path = dir_.write("locked.doc", bytesText(worddoc::buildWord97Document(texts, encrypted)));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(extractor_.extract(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Encrypted documents are not supported\n");
    EXPECT_TRUE(extractor_.extractedText.empty() || narrow(extractor_.extractedText) == "\n");

    // The chain of "WordDocument" leaves the big block depot: fatal for this document.
    cfb::Image image = cfb::buildWordContainer(worddoc::Bytes(4096, 0), "", worddoc::Bytes());
    image.setDepotEntry(image.itemStart[0], 0x7000);
    path = dir_.write("damaged.doc", bytesText(image.bytes));
    testing::internal::CaptureStderr();
    std::string errors;
    bool handled = extractor_.extract(path);
    errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handled);
    EXPECT_EQ(errors, "The Big Block Depot is damaged\n");
    EXPECT_EQ(narrow(extractor_.extractedText).find_first_not_of('\n'), std::string::npos);

    // The next document is read normally.
    path = dir_.write("after.doc", bytesText(worddoc::buildWord97Document(texts)));
    EXPECT_TRUE(extractor_.extract(path));
    EXPECT_EQ(narrow(extractor_.extractedText), "\nSecret\n");
}

} // namespace
