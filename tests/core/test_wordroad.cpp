// The Word road of the text extraction: the screening messages, Word documents reaching the
// extractor's text through the MIME table, and documents the reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/fileutil.h"
#include "core/mimedetector.h"
#include "core/textextractor.h"
#include "tests/support/testdir.h"
#include "tests/support/word_cfb.h"
#include "tests/support/word_docbuilder.h"

namespace {

// Encodes each wide character as UTF-8 by hand, taking one to four bytes by the size of the code
// point, so results compare with UTF-8 literals; for example U+00E9 gives 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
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

// Copies the bytes one for one, zeros included, so a built binary image can go through the
// string-taking write helper unchanged.
std::string bytesText(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Reads a little-endian 32-bit value; bytes 01 02 00 00 give 0x0201. at() throws std::out_of_range
// when the four bytes run past the image.
uint32_t u32At(const cfb::Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// Writes the name of every directory entry of a compound file (512-byte blocks, depot blocks
// all listed in the header) in capitals, as some writers store them.
void capitaliseNames(cfb::Bytes& image)
{
    // The header's depot list starts at 0x4C and holds 109 entries of four bytes; each depot block
    // it names adds 128 entries (512 / 4). Block n starts at (n + 1) * 512, as the first 512 bytes
    // are the header.
    std::vector<uint32_t> depot;
    for (size_t i = 0; i < 109; ++i) {
        uint32_t block = u32At(image, 0x4C + 4 * i);
        // An entry at or above cfb::kExtensionBlock ends the list, so unused header slots are
        // never read as block numbers.
        if (block >= cfb::kExtensionBlock)
            break;
        for (size_t k = 0; k < 128; ++k)
            depot.push_back(u32At(image, (block + 1) * 512 + 4 * k));
    }
    // The directory chain starts at the block named at 0x30 and follows the depot until a value
    // outside it; the step count stops a chain that loops after depot.size() steps.
    size_t steps = 0;
    for (uint32_t block = u32At(image, 0x30); block < depot.size() && steps < depot.size();
         block = depot[block], ++steps)
        for (size_t entry = 0; entry < 4; ++entry)
            for (size_t c = 0; c < 32; ++c) {
                // Each 512-byte block holds four 128-byte entries whose names are up to 32
                // two-byte units; only the low byte of each unit is changed, and only from
                // 'a'–'z'.
                unsigned char& unit = image.at((block + 1) * 512 + entry * 128 + 2 * c);
                if (unit >= 'a' && unit <= 'z')
                    unit = (unsigned char)(unit - 'a' + 'A');
            }
}

class WordRoad : public ::testing::Test {
protected:
    // Members are built in declaration order, so the application-directory scope is in place
    // before extractor_ is constructed.
    WordRoad() : appDir_(QUILLORN_BUILD_DIR) {}

    // extractWord on a file holding `bytes`; its result, and standard error into `errors`.
    int extractWordFrom(const std::string& name, const std::string& bytes, std::string& errors)
    {
        // The write helper returns the full path of the file it made, which is what extractWord is
        // given.
        std::string path = dir_.write(name, bytes);
        // Capture brackets only the extraction, so nothing printed while writing the file lands in
        // `errors`.
        testing::internal::CaptureStderr();
        int result = extractor_.extractWord(path);
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    AppDirScope appDir_;
    TextExtractor extractor_;
    TempDir dir_;
};

// Every screened case returns 0, and each message names the path as it was given.
TEST_F(WordRoad, ScreeningMessages)
{
    std::string errors;
    std::string missing = dir_.file("missing.doc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(extractor_.extractWord(missing), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "I can't open '" + missing + "' for reading\n");

    testing::internal::CaptureStderr();
    // A directory opens but has no size the reader accepts, which gives the second message.
    EXPECT_EQ(extractor_.extractWord(dir_.path()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "I can't get the size of '" + dir_.path() + "'\n");

    std::string rtf = "{\\rtf1\\ansi Not Word}" + std::string(2000, ' ');
    EXPECT_EQ(extractWordFrom("letter.doc", rtf, errors), 0);
    EXPECT_EQ(errors, dir_.file("letter.doc") + " is not a Word Document. It is probably a Rich Text Format file\n");
    // A refused file leaves no extracted text behind.
    EXPECT_TRUE(extractor_.extractedText.empty());

    std::string wp = "\xFF" "WPC" + std::string(2000, '\0');
    EXPECT_EQ(extractWordFrom("perfect.doc", wp, errors), 0);
    EXPECT_EQ(errors, dir_.file("perfect.doc") + " is not a Word Document. It is probably a Word Perfect file\n");

    // Bytes that match no known header still give 0, but print nothing.
    EXPECT_EQ(extractWordFrom("other.doc", std::string(3000, 'x'), errors), 0);
    EXPECT_EQ(errors, "");
}

// The DOS builder takes its text with CR LF, the others with CR alone; every generation must come
// out as the same text between two newlines.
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

// A 0x02 marks a note reference; in the main text it sits at offset 4 ("Body" is offsets 0–3) and
// offset 10, which the options name as the footnote and endnote references.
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
    // The footnote shows as [1] and the endnote as [i], and each following part comes after a line
    // of 23 hyphens.
    EXPECT_EQ(narrow(extractor_.extractedText), "\nBody[1] text[i] end\n" + separator + "\n[1] foot\n" + separator
                                                    + "\n[i] endnote\n" + separator + "\nboxed\n");
}

TEST_F(WordRoad, RefusedOrDamagedDocumentsGiveNoTextButCountAsHandled)
{
    worddoc::Texts texts;
    texts.main = "Secret\r";
    worddoc::Word97Options encrypted;
    // These flag bits make the builder mark the document as encrypted, as the expected message
    // shows.
    encrypted.flags = 0x0200 | 0x0100;
    std::string path = dir_.write("locked.doc", bytesText(worddoc::buildWord97Document(texts, encrypted)));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(extractor_.extract(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Encrypted documents are not supported\n");
    // Either no text or a lone newline is accepted here.
    EXPECT_TRUE(extractor_.extractedText.empty() || narrow(extractor_.extractedText) == "\n");

    // The chain of "WordDocument" leaves the big block depot: fatal for this document.
    cfb::Image image = cfb::buildWordContainer(worddoc::Bytes(4096, 0), "", worddoc::Bytes());
    // The first block of item 0 is made to point at 0x7000, which the comment above says is
    // outside the big block depot.
    image.setDepotEntry(image.itemStart[0], 0x7000);
    path = dir_.write("damaged.doc", bytesText(image.bytes));
    testing::internal::CaptureStderr();
    std::string errors;
    bool handled = extractor_.extract(path);
    errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handled);
    EXPECT_EQ(errors, "The Big Block Depot is damaged\n");
    // Only newlines may remain once the damaged document is handled.
    EXPECT_EQ(narrow(extractor_.extractedText).find_first_not_of('\n'), std::string::npos);

    // The next document is read normally.
    path = dir_.write("after.doc", bytesText(worddoc::buildWord97Document(texts)));
    EXPECT_TRUE(extractor_.extract(path));
    EXPECT_EQ(narrow(extractor_.extractedText), "\nSecret\n");
}

// libmagic names a compound file only by stream names written as Office writes them, or by
// its summary; other compound files it calls "application/x-ole-storage". Those take the Word
// road: a Word document among them gives its text, anything else the reader's message, no text
// and false, as a kind the extraction does not read.
TEST_F(WordRoad, CompoundFilesTheDetectorCannotName)
{
    // The detector uses the magic file built with the program, so the types expected below come
    // from that database.
    MimeDetector detector(std::string(QUILLORN_BUILD_DIR) + "/data/magic.mgc", kMimeDetectorFlags);
    auto typeOf = [&detector](const std::string& path) {
        const char* type = detector.detect(path);
        // A null result becomes the empty string, so the comparisons never read a null pointer.
        return std::string(type ? type : "");
    };

    worddoc::Texts texts;
    texts.main = "Capital stream names hide no words\r";
    cfb::Bytes capitals = worddoc::buildWord97Document(texts);
    // With capitalised stream names, the detector falls back to the generic compound-file type
    // checked next.
    capitaliseNames(capitals);
    std::string path = dir_.write("CAPITALS.DOC", bytesText(capitals));
    ASSERT_EQ(typeOf(path), "application/x-ole-storage");
    EXPECT_TRUE(extractor_.extract(path));
    EXPECT_EQ(narrow(extractor_.extractedText), "\nCapital stream names hide no words\n");

    // The corpus document whose stream names are in lower case.
    path = std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus/word/47950_lower.doc";
    ASSERT_EQ(typeOf(path), "application/x-ole-storage");
    EXPECT_TRUE(extractor_.extract(path));
    // Any character other than a space or newline shows that the reader found text.
    EXPECT_NE(narrow(extractor_.extractedText).find_first_not_of(" \n"), std::string::npos);

    // Builds a stream of `size` 'x' bytes; parent -1 leaves it at the top, and 0 places it under
    // item 0, the "Objects" storage.
    auto stream = [](const std::string& name, size_t size, int parent = -1) {
        cfb::Item item;
        item.name = name;
        item.data = cfb::Bytes(size, 'x');
        item.parent = parent;
        return item;
    };
    cfb::Item storage;
    storage.name = "Objects";
    storage.type = cfb::kStorage;
    cfb::Image installer = cfb::buildCompoundFile({stream("Property", 600), stream("File", 5000)});
    // The root's class identifier of an installer database, {000C1084-0000-0000-C000-000000000046}.
    const unsigned char installerClass[16] = {0x84, 0x10, 0x0C, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    for (size_t i = 0; i < 16; ++i)
        installer.setU8(installer.directoryEntryOffset(0) + 0x50 + i, installerClass[i]);
    cfb::Bytes cut = worddoc::buildWord97Document(texts);
    // Halving the document leaves a container that breaks partway, so the container prints its own
    // message.
    cut.resize(cut.size() / 2);
    cfb::Item mail = stream("__substg1.0_0037001F", 40);

    struct Case {
        const char* name;
        cfb::Bytes bytes;
        const char* type;
        const char* message;
    } cases[] = {
        {"sheet.xls", cfb::buildCompoundFile({stream("WORKBOOK", 5000)}).bytes, "application/x-ole-storage",
         "Sorry, but this is an Excel spreadsheet\n"},
        {"slides.ppt", cfb::buildCompoundFile({stream("PowerPoint Document", 5000)}).bytes,
         "application/x-ole-storage", "This OLE file does not contain a Word document\n"},
        {"setup.msi", installer.bytes, "application/x-ole-storage",
         "This OLE file does not contain a Word document\n"},
        {"Thumbs.db", cfb::buildCompoundFile({stream("Catalog", 100), stream("1", 3000), stream("2", 3000)}).bytes,
         "application/x-ole-storage", "This OLE file does not contain a Word document\n"},
        {"storage.bin", cfb::buildCompoundFile({storage, stream("Contents", 800, 0)}).bytes,
         "application/x-ole-storage", "This OLE file does not contain a Word document\n"},
        {"cut.doc", cut, "application/x-ole-storage", nullptr},
        // Kinds libmagic names stay off the Word road.
        {"named.xls", cfb::buildCompoundFile({stream("Workbook", 5000)}).bytes, "application/vnd.ms-excel", ""},
        {"mail.msg", cfb::buildCompoundFile({mail, stream("__properties_version1.0", 64)}).bytes,
         "application/vnd.ms-outlook", ""},
    };
    // Each case first extracts seed.txt, so that text left over from an earlier extraction would
    // show if a refused file failed to clear it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = dir_.write(c.name, bytesText(c.bytes));
        EXPECT_EQ(typeOf(path), c.type);
        ASSERT_TRUE(extractor_.extract(dir_.write("seed.txt", "leftover words\n")));
        testing::internal::CaptureStderr();
        // Every case, whether refused by the reader or named by the detector, must return false.
        EXPECT_FALSE(extractor_.extract(path));
        const std::string errors = testing::internal::GetCapturedStderr();
        // A null message accepts any non-empty error, while an empty one requires silence, as for
        // the kinds the detector names.
        if (c.message != nullptr)
            EXPECT_EQ(errors, c.message);
        else
            EXPECT_NE(errors, "");   // the container's own message
        EXPECT_TRUE(extractor_.extractedText.empty()) << narrow(extractor_.extractedText);
    }

    // The next Word document is read normally.
    EXPECT_TRUE(extractor_.extract(dir_.write("after.doc", bytesText(capitals))));
    // The capitalised document from the start must read as before, after all the refused files.
    EXPECT_EQ(narrow(extractor_.extractedText), "\nCapital stream names hide no words\n");
}

} // namespace
