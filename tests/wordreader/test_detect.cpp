// Format detection and the set-up's refusals: signatures and the size rule, the header
// version word, and every refusal message with the lists left empty afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/support/testdir.h"
#include "tests/support/word_cfb.h"
#include "tests/support/word_docbuilder.h"
#include "wordreader/container.h"
#include "wordreader/convert.h"
#include "wordreader/detect.h"
#include "wordreader/output.h"
#include "wordreader/textlists.h"
#include "wordreader/wordreader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a zero-filled buffer of exactly size bytes that starts with head; head bytes past size
// are dropped, so a six-byte signature with size 5 keeps only its first five bytes.
Bytes startingWith(std::initializer_list<unsigned char> head, size_t size)
{
    Bytes b(size, 0);
    size_t i = 0;
    for (unsigned char c : head)
        if (i < size)
            b[i++] = c;
    return b;
}

// Runs format detection over an in-memory copy of the bytes; the cases below read the result as
// the detected version code, with -1 for a refusal.
int detect(const Bytes& bytes)
{
    cfb::MemoryFile f(bytes);
    return detectWordVersion(f.file(), f.size());
}

// Sets up the document and reports what standard error received.
int setUp(const Bytes& bytes, std::string& errors)
{
    cfb::MemoryFile f(bytes);
    // Standard error is captured around the set-up call alone, so errors holds only the messages
    // of that call.
    testing::internal::CaptureStderr();
    int result = setUpDocument(f.file(), f.size());
    errors = testing::internal::GetCapturedStderr();
    return result;
}

// True when no text list of any kind from 1 through kTextListCount has a head, that is when set-up
// or release left no list behind.
bool listsEmpty()
{
    for (int kind = 1; kind <= kTextListCount; ++kind)
        if (textListHead(kind) != nullptr)
            return false;
    return true;
}

// The eight-byte compound-file signature; a file that starts with it is detected as version 6 once
// it is at least 512 bytes long.
const std::initializer_list<unsigned char> kCompound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

TEST(DetectWordVersion, CompoundFileSizeRule)
{
    struct Case {
        size_t size;
        int expected;
    } cases[] = {
        // Only a file too small for the 512-byte header is refused by its size; stray bytes
        // after the last block or a cut last block are left to the container.
        {511, -1},
        {512, 6},
        {1535, 6},
        {1536, 6},
        {1537, 6},
        {1538, 6},
        {2051, 6},
        {4096 + 511, 6},
    };
    // Each size is the signature plus zeros; every size from 512 up gives 6, including sizes that
    // are not whole blocks such as 1537 or 4096 + 511.
    for (const Case& c : cases)
        EXPECT_EQ(detect(startingWith(kCompound, c.size)), c.expected) << "size " << c.size;
}

// Each signature has its own minimum length: the DOS one needs 128 bytes, the Windows ones 384,
// and Mac 4 passes at six bytes; RTF, WordPerfect, a damaged compound signature and an empty file
// give -1.
TEST(DetectWordVersion, SignaturesAndTheirMinimumSizes)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int expected;
    } cases[] = {
        {"DOS", startingWith({0x31, 0xBE, 0, 0, 0, 0xAB}, 128), 0},
        {"DOS too short", startingWith({0x31, 0xBE, 0, 0, 0, 0xAB}, 100), -1},
        {"Win 1", startingWith({0x9B, 0xA5, 0x21, 0x00}, 384), 2},
        {"Win 2", startingWith({0xDB, 0xA5, 0x2D, 0x00}, 384), 2},
        {"Win 2 too short", startingWith({0xDB, 0xA5, 0x2D, 0x00}, 383), -1},
        {"Mac 4, any size", startingWith({0xFE, 0x37, 0x00, 0x1C, 0x00, 0x00}, 6), 5},
        {"Mac 5", startingWith({0xFE, 0x37, 0x00, 0x23, 0x00, 0x00}, 300), 5},
        {"RTF", startingWith({'{', '\\', 'r', 't', 'f', '1'}, 2048), -1},
        {"WordPerfect", startingWith({0xFF, 0x57, 0x50, 0x43}, 2048), -1},
        {"compound signature damaged", startingWith({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}, 2048), -1},
        {"empty", Bytes(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect(c.bytes), c.expected) << c.what;
    // A null file is refused even when the size given with it is large enough.
    EXPECT_EQ(detectWordVersion(nullptr, 4096), -1);
}

// The RTF and WordPerfect tests read from the start of the file whatever its position, and need
// only their signature's bytes: "{\rtf" alone, five bytes, is too few for RTF, while four
// WordPerfect bytes match.
TEST(DetectWordVersion, RtfAndWordPerfectTestsRewindAndIgnoreTheSize)
{
    Bytes rtf = startingWith({'{', '\\', 'r', 't', 'f', '1', '\\'}, 10);
    cfb::MemoryFile f(rtf);
    // The position is moved away from the start so that only a rewind inside isRtfFile lets it see
    // the signature.
    std::fseek(f.file(), 5, SEEK_SET);
    EXPECT_TRUE(isRtfFile(f.file()));
    EXPECT_FALSE(isWordPerfectFile(f.file()));

    cfb::MemoryFile wp(startingWith({0xFF, 0x57, 0x50, 0x43}, 4));
    EXPECT_TRUE(isWordPerfectFile(wp.file()));
    EXPECT_FALSE(isRtfFile(wp.file()));

    cfb::MemoryFile shortRtf(startingWith({'{', '\\', 'r', 't', 'f'}, 5));
    EXPECT_FALSE(isRtfFile(shortRtf.file()));
}

// The 16-bit word at offset 2 picks the generation, and isMacintoshDocument reports whether that
// header was a Macintosh one; for the words 0x68 and 0x67 the value at 0x14 and the byte at 5
// choose between 6 and 7 and set the flag.
TEST(VersionFromHeader, VersionWordsAndTheMacintoshFlag)
{
    struct Case {
        unsigned char b2, b3;   // version word bytes at offset 2
        uint16_t at14;          // 16-bit value at 0x14
        unsigned char at5;
        int expected;
        bool macintosh;
    } cases[] = {
        {0x00, 0x00, 0, 0, 0, false},
        {0x00, 0x1C, 0, 0, 4, true},   // big-endian Mac 4
        {0x21, 0x00, 0, 0, 1, false},
        {0x00, 0x23, 0, 0, 5, true},   // big-endian Mac 5
        {0x2D, 0x00, 0, 0, 2, false},
        {0x65, 0x00, 0, 0, 6, false},
        {0x66, 0x00, 0, 0, 6, false},
        {0x68, 0x00, 0, 0, 7, false},
        {0x68, 0x00, 0x0100, 0, 6, true},
        {0x67, 0x00, 0x0001, 0xE0, 7, false},
        {0x67, 0x00, 0x0001, 0x00, 6, true},
        {0xBF, 0x00, 0, 0, -1, false},
        {0xC0, 0x00, 0, 0, 8, false},
        {0xC1, 0x00, 0, 0, 8, false},
        {0x22, 0x00, 0, 0, -1, false},
        {0xFF, 0x0F, 0, 0, 8, false},  // 0x0FFF is read little-endian
    };
    for (const Case& c : cases) {
        // The header is rebuilt from zeros for each case so that bytes written for one case cannot
        // change the next.
        unsigned char header[32] = {};
        header[2] = c.b2;
        header[3] = c.b3;
        header[5] = c.at5;
        header[0x14] = uint8_t(c.at14);
        header[0x15] = uint8_t(c.at14 >> 8);
        // Words from 0xC0 up give 8, as 0x0FFF from the bytes FF 0F does, while unlisted words
        // such as 0xBF or 0x22 give -1.
        EXPECT_EQ(versionFromHeader(header, sizeof header), c.expected) << std::hex << int(c.b2) << " " << int(c.b3);
        // The Macintosh flag is state left by the last versionFromHeader call, so it is checked
        // right after each call.
        EXPECT_EQ(isMacintoshDocument(), c.macintosh) << std::hex << int(c.b2) << " " << int(c.b3);
    }
    // A short header reads missing bytes as zero: version word 0.
    unsigned char tiny[1] = {0xFF};
    EXPECT_EQ(versionFromHeader(tiny, 1), 0);
    EXPECT_EQ(versionFromHeader(nullptr, 0), 0);
}

// getFileSize gives the byte count of a regular file; a directory gives -1 without a message,
// while a missing path gives -1 and prints its error to standard error.
TEST(GetFileSize, RegularFilesOnly)
{
    TempDir dir;
    std::string path = dir.write("file.doc", std::string(1234, 'x'));
    EXPECT_EQ(getFileSize(path.c_str()), 1234);
    EXPECT_EQ(getFileSize(dir.path().c_str()), -1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(getFileSize(dir.file("missing.doc").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Get Filesize error 2\n");
}

// A DOS document with single bytes overwritten, each pair being offset then value; the refusal
// cases use it to write 0x02 at 0x75 for the autosave case.
Bytes dosHeader(std::initializer_list<std::pair<size_t, unsigned char>> patches)
{
    Bytes b = worddoc::buildDosDocument("Text\r\n");
    for (auto& p : patches)
        b[p.first] = p.second;
    return b;
}

// A small Word 97 document whose header flags are set to flags, so a case can ask for fast saving
// or encryption by bit.
Bytes word97With(uint16_t flags)
{
    worddoc::Texts texts;
    texts.main = "Some text\r";
    worddoc::Word97Options options;
    options.flags = flags;
    return worddoc::buildWord97Document(texts, options);
}

// A compound file holding one stream called name with data, for containers that hold no Word
// document.
Bytes containerWith(const std::string& name, const Bytes& data)
{
    cfb::Item item;
    item.name = name;
    item.data = data;
    return cfb::buildCompoundFile({item}).bytes;
}

// Each refusal returns -1, prints exactly its message (nothing for a too-short Mac file or RTF)
// and leaves every text list empty, so nothing has to be released after a failed set-up.
TEST(SetUpDocument, RefusalsGiveTheirMessageAndLeaveNoLists)
{
    worddoc::Texts text;
    text.main = "Text\r";
    Bytes win2 = worddoc::buildWinWordDocument(2, text);
    Bytes win2FastEncrypted = win2;
    // Bytes 0x0A and 0x0B are changed together here and 0x0B alone below; with both set the
    // fast-save message is expected, so that check comes before the encryption one.
    win2FastEncrypted[0x0A] = 0x04;
    win2FastEncrypted[0x0B] = 0x01;
    Bytes win2Encrypted = win2;
    win2Encrypted[0x0B] = 0x01;
    Bytes mac = worddoc::buildMacDocument(5, "Text\r");
    Bytes macFast = mac;
    macFast[0x0A] = 0x20;
    Bytes macShort = startingWith({0xFE, 0x37, 0x00, 0x1C, 0x00, 0x00}, 255);
    Bytes winNoText = win2;
    // Zeroing four bytes at 0x34 leaves the header naming no text, which gives both the text-block
    // message and the missing-text one.
    winNoText[0x34] = winNoText[0x35] = winNoText[0x36] = winNoText[0x37] = 0;

    // A container whose FIB carries a Word for Windows 2 version word.
    cfb::Image image = cfb::buildWordContainer(Bytes(4096, 0), "", Bytes());
    Bytes oldFib = image.bytes;
    // The FIB starts in the first block of the first stream; writing 0x2D into its version word at
    // offset 2 gives a Word for Windows 2 word inside a container.
    oldFib[cfb::Image::blockOffset(image.itemStart[0]) + 2] = 0x2D;
    // A short text stream lies in the small-block stream; here the root names none.
    cfb::Image noSmallStream = cfb::buildWordContainer(Bytes(4095, 0), "", Bytes());
    // The root entry's field at 0x74 is set to the end-of-chain marker, so the 4095-byte stream,
    // below the small-stream cutoff, has no small-block stream to be read from.
    noSmallStream.setU32(noSmallStream.directoryEntryOffset(0) + 0x74, cfb::kEnd);
    Bytes smallStream = noSmallStream.bytes;
    // A Word 97 document whose "1Table" is renamed, so that its piece table is not found.
    Bytes missingTable = word97With(0x0200);
    // Finds the first UTF-16 name with '1', a zero byte, 'T' and, two bytes on, 'a', and changes
    // its digit so the table stream the flags call for is absent.
    for (size_t i = 0; i + 6 <= missingTable.size(); ++i)
        if (missingTable[i] == '1' && missingTable[i + 1] == 0 && missingTable[i + 2] == 'T' && missingTable[i + 4] == 'a') {
            missingTable[i] = '2';
            break;
        }

    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"DOS autosave", dosHeader({{0x75, 0x02}}), "Word for DOS: autosave documents are not supported\n"},
        {"Mac fast saved", macFast, "MacWord: fast saved documents are not supported yet\n"},
        {"Mac too short", macShort, ""},
        {"Win2 fast saved and encrypted", win2FastEncrypted, "Word2: fast saved documents are not supported yet\n"},
        {"Win2 encrypted", win2Encrypted, "Encrypted documents are not supported\n"},
        {"Win2 without text", winNoText, "Software (textblock) error\nI can't find the text of this document\n"},
        {"Word 97 encrypted", word97With(0x0200 | 0x0100), "Encrypted documents are not supported\n"},
        {"Word 97 without its table stream", missingTable, "I can't find the text of this document\n"},
        {"older Word in a compound file", oldFib, "This file is from a version of Word before Word 6.\n"},
        {"text stream unreadable", smallStream,
         "Read big block 0x0 not possible\nI'm afraid the text stream of this file is too small to handle.\n"},
        {"spreadsheet", containerWith("Workbook", Bytes(5000, 1)), "Sorry, but this is an Excel spreadsheet\n"},
        {"other compound file", containerWith("Contents", Bytes(5000, 1)), "This OLE file does not contain a Word document\n"},
        {"RTF", startingWith({'{', '\\', 'r', 't', 'f', '1'}, 2048), ""},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(setUp(c.bytes, errors), -1) << c.what;
        EXPECT_EQ(errors, c.message) << c.what;
        EXPECT_TRUE(listsEmpty()) << c.what;
    }
}

// Each family's own set-up, given a file whose version word belongs elsewhere, returns -1 with
// that family's message; releaseDocument after each case keeps state from carrying over.
TEST(SetUpDocument, WrongVersionMessagesOfEachFamily)
{
    struct Case {
        const char* what;
        int (*setUp)(FILE*, long);
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"DOS", setUpDosDocument, startingWith({0x31, 0xBE, 0x21, 0x00}, 128), "This file is not from 'Word for DOS'.\n"},
        {"Mac", setUpMacDocument, startingWith({0xFE, 0x37, 0x00, 0x21}, 256), "This file is not from ''Mac Word 4 or 5'.\n"},
        {"Win", setUpWinWordDocument, startingWith({0xDB, 0xA5, 0x65, 0x00}, 384), "This file is not from ''Win Word 1 or 2'.\n"},
    };
    for (const Case& c : cases) {
        cfb::MemoryFile f(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.setUp(f.file(), f.size()), -1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        releaseDocument();
    }
}

// Each generation's set-up returns its version, sets the Macintosh flag only for Mac documents and
// builds the main text list; releaseDocument then empties all lists.
TEST(SetUpDocument, ExactVersionOfEachGeneration)
{
    worddoc::Texts texts;
    texts.main = "Text\r";
    struct Case {
        const char* what;
        Bytes bytes;
        int version;
        bool macintosh;
    } cases[] = {
        {"DOS", worddoc::buildDosDocument("Text\r\n"), 0, false},
        {"Win 1", worddoc::buildWinWordDocument(1, texts), 1, false},
        {"Win 2", worddoc::buildWinWordDocument(2, texts), 2, false},
        {"Mac 4", worddoc::buildMacDocument(4, "Text\r"), 4, true},
        {"Mac 5", worddoc::buildMacDocument(5, "Text\r"), 5, true},
        {"Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::Word6, texts), 6, false},
        {"Word 7", worddoc::buildWord6Document(worddoc::Word6Kind::Word7, texts), 7, false},
        {"Mac Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::MacWord6, texts), 6, true},
        {"Word 97", worddoc::buildWord97Document(texts), 8, false},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(setUp(c.bytes, errors), c.version) << c.what << ": " << errors;
        EXPECT_EQ(isMacintoshDocument(), c.macintosh) << c.what;
        EXPECT_NE(textListHead(kTextMain), nullptr) << c.what;
        releaseDocument();
        EXPECT_TRUE(listsEmpty()) << c.what;
    }
}

// Output callback: appends each delivered piece of text to the std::string passed as user data.
void collect(const char* text, size_t length, void* userData)
{
    static_cast<std::string*>(userData)->append(text, length);
}

// The whole text of a document, or "(refused)" with what standard error received.
std::string convert(const Bytes& bytes)
{
    cfb::MemoryFile f(bytes);
    std::string text;
    OutputTarget* target = createOutputTarget("szTask", "test.doc");
    setOutputCallback(target, collect, &text);
    testing::internal::CaptureStderr();
    int result = convertWordDocument(f.file(), f.size(), target);
    std::string errors = testing::internal::GetCapturedStderr();
    destroyOutputTarget(target);
    // A conversion that returns 1 gives its text; any other result gives the captured messages
    // behind "(refused)", so a failed comparison shows why.
    return result == 1 ? text : "(refused) " + errors;
}

// A stream of an opened container, through the depot its size calls for.
Bytes streamBytes(FILE* file, const CompoundFile& cf, uint32_t start, uint32_t size)
{
    // Streams under kSmallStreamLimit bytes are read in small blocks through the small-block
    // depot, larger ones in big blocks through the big-block depot, whole from offset 0.
    Bytes out(size);
    bool small = size < kSmallStreamLimit;
    EXPECT_TRUE(readFromChain(file, start, small ? cf.smallBlockDepot : cf.bigBlockDepot,
                              small ? cf.smallBlockDepotLength : cf.bigBlockDepotLength,
                              small ? kSmallBlockSize : kBigBlockSize, out.data(), 0, size));
    return out;
}

// The same document with its "WordDocument" stream cut to `length` bytes, so that it lies in
// the small-block stream as the text stream of a short letter does.
Bytes withShortTextStream(const Bytes& document, size_t length, const std::string& tableName)
{
    cfb::MemoryFile f(document);
    CompoundFileHolder holder;
    const CompoundFile& cf = holder.file;
    if (!openCompoundFile(f.file(), f.size(), &holder.file)) {
        ADD_FAILURE() << "the document does not open";
        return Bytes();
    }
    // The small-stream list must be built before streamBytes reads a small stream, and it is
    // released once both streams are read.
    buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
    Bytes word = streamBytes(f.file(), cf, cf.streams.wordDocumentStart, cf.streams.wordDocumentSize);
    // Only the name "1Table" reads the first table stream; any other name reads the "0Table" one.
    const bool one = tableName == "1Table";
    Bytes table = streamBytes(f.file(), cf, one ? cf.streams.table1Start : cf.streams.table0Start,
                              one ? cf.streams.table1Size : cf.streams.table0Size);
    releaseSmallStreamList();
    // Cutting the stream keeps the FIB and the text at its start; the rebuilt container stores it
    // below the small-stream cutoff beside the unchanged table stream.
    word.resize(length);
    return cfb::buildWordContainer(word, tableName, table).bytes;
}

TEST(SetUpDocument, ShortTextStreamsAreReadFromTheSmallBlockStream)
{
    worddoc::Texts texts;
    texts.main = "Dear Sir,\rThe parcel came on Monday; thank you.\r";
    texts.footnotes = "Posted in Leeds.\r";
    worddoc::Texts eightBit = texts;
    eightBit.main = "Caf\xE9 au lait, na\xEFve r\xE9sum\xE9.\r";
    worddoc::Word97Options narrow;
    narrow.eightBit = true;
    worddoc::Word97Options complex;
    complex.flags = 0x0200 | 0x0004;
    worddoc::Word97Options notes;
    notes.footnoteReferences = {4};
    struct Case {
        const char* what;
        Bytes document;
        const char* table;
        size_t textBytes;
        int version;
    } cases[] = {
        {"Word 6", worddoc::buildWord6Document(worddoc::Word6Kind::Word6, eightBit), "0Table",
         eightBit.main.size() + eightBit.footnotes.size(), 6},
        {"Word 7", worddoc::buildWord6Document(worddoc::Word6Kind::Word7, texts), "0Table",
         texts.main.size() + texts.footnotes.size(), 7},
        {"Word 97, 16-bit text", worddoc::buildWord97Document(texts), "1Table",
         2 * (texts.main.size() + texts.footnotes.size()), 8},
        {"Word 97, 8-bit text", worddoc::buildWord97Document(eightBit, narrow), "1Table",
         eightBit.main.size() + eightBit.footnotes.size(), 8},
        {"Word 97, complex", worddoc::buildWord97Document(texts, complex), "1Table",
         2 * (texts.main.size() + texts.footnotes.size()), 8},
        {"Word 97 with a footnote reference", worddoc::buildWord97Document(texts, notes), "1Table",
         2 * (texts.main.size() + texts.footnotes.size()), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Just the FIB and the text: well below the small-stream cutoff.
        const size_t length = worddoc::kTextOffset + c.textBytes;
        ASSERT_LT(length, size_t(kSmallStreamLimit));
        Bytes small = withShortTextStream(c.document, length, c.table);
        std::string errors;
        EXPECT_EQ(setUp(small, errors), c.version) << errors;
        releaseDocument();
        // Word for word what the same document gives with its stream in big blocks.
        const std::string expected = convert(c.document);
        ASSERT_EQ(expected.rfind("(refused)", 0), std::string::npos) << expected;
        EXPECT_EQ(convert(small), expected);
    }
}

// A real file whose WordDocument stream is below kSmallStreamLimit checks the small-block path on
// output from another writer; convert keeps the leading and closing line ends.
TEST(SetUpDocument, AShortLetterWrittenByLibreOffice)
{
    // tests/data/word/short.doc: three short paragraphs, saved by LibreOffice as Word 97.
    const std::string path = std::string(QUILLORN_SOURCE_DIR) + "/tests/data/word/short.doc";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    Bytes bytes;
    // Reads the whole file one byte at a time.
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back((unsigned char)c);
    std::fclose(file);
    {
        cfb::MemoryFile f(bytes);
        CompoundFileHolder holder;
        ASSERT_TRUE(openCompoundFile(f.file(), f.size(), &holder.file));
        EXPECT_LT(holder.file.streams.wordDocumentSize, kSmallStreamLimit);
    }
    EXPECT_EQ(convert(bytes),
              "\nDear Ms Quill,\n"
              "Thank you for your letter of Tuesday. The meeting is moved to Friday at\nten.\n"
              "Kind regards, Orn\n");
}

} // namespace
