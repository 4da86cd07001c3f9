// The compound-file container: opening valid and damaged containers built by the test writer,
// stream lookup, chain reads through both depots, and the directory walk.
#include "wordreader/container.h"
#include "wordreader/messages.h"

#include "tests/support/word_cfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cfb::Bytes;

// Deterministic bytes that differ with seed and position. The i / 251 term breaks the 256-byte
// period of i * 31, so a block read from the wrong place shows up as a mismatch.
Bytes pattern(size_t size, unsigned seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

// parent is an index into the same item list, as with the storage at index 0 in StreamLookup.
// Streams placed directly under the root keep the default -1.
cfb::Item stream(const std::string& name, const Bytes& data, int parent = -1)
{
    cfb::Item item;
    item.name = name;
    item.data = data;
    item.parent = parent;
    return item;
}

cfb::Item storage(const std::string& name)
{
    cfb::Item item;
    item.name = name;
    item.type = cfb::kStorage;
    return item;
}

// One container opened from bytes; what it reported is kept.
struct Opened {
    explicit Opened(const Bytes& bytes) : memory(bytes) {}

    // stderr is captured around the open so tests can compare messages exactly. A WordFatalError
    // leaves ok false and keeps its text in fatal.
    bool open()
    {
        testing::internal::CaptureStderr();
        bool ok = false;
        try {
            ok = openCompoundFile(memory.file(), memory.size(), &holder.file);
        } catch (const WordFatalError& e) {
            fatal = e.what();
        }
        messages = testing::internal::GetCapturedStderr();
        return ok;
    }

    // Reads a whole stream through the depot its size calls for; fatal errors are kept.
    bool read(uint32_t start, size_t blockSize, Bytes& out, size_t offset, size_t size)
    {
        // out is resized to the requested size first, because readFromChain writes straight into
        // its buffer.
        out.assign(size, 0);
        const CompoundFile& cf = holder.file;
        testing::internal::CaptureStderr();
        bool ok = false;
        try {
            // Small-block reads go through the small depot. These also need buildSmallStreamList
            // to have run, or the small blocks have no place in the file.
            if (blockSize == kSmallBlockSize)
                ok = readFromChain(memory.file(), start, cf.smallBlockDepot, cf.smallBlockDepotLength,
                                   blockSize, out.data(), offset, size);
            else
                ok = readFromChain(memory.file(), start, cf.bigBlockDepot, cf.bigBlockDepotLength,
                                   blockSize, out.data(), offset, size);
        } catch (const WordFatalError& e) {
            fatal = e.what();
        }
        messages = testing::internal::GetCapturedStderr();
        return ok;
    }

    cfb::MemoryFile memory;
    CompoundFileHolder holder;
    std::string messages;
    std::string fatal;
};

class ContainerTest : public testing::Test {
protected:
    // Releasing the small-stream list after each test keeps a list built in one test out of the
    // next.
    void TearDown() override { releaseSmallStreamList(); }
};

TEST_F(ContainerTest, OpensAMinimalWordContainerAndReadsItsStreams)
{
    const Bytes word = pattern(5000, 1);
    const Bytes table = pattern(300, 2);
    cfb::Image image = cfb::buildWordContainer(word, "1Table", table);
    Opened c(image.bytes);
    ASSERT_TRUE(c.open()) << c.messages << c.fatal;
    EXPECT_EQ(c.messages, "");

    const CompoundFile& cf = c.holder.file;
    // The big-block depot has one entry per block of the image.
    EXPECT_EQ(cf.bigBlockDepotLength, image.blockCount());
    // The small depot has one entry per 64-byte block of the small stream.
    EXPECT_EQ(cf.smallBlockDepotLength, image.smallStreamSize / 64);
    EXPECT_EQ(cf.smallStreamStart, image.smallStreamStart);
    EXPECT_EQ(cf.streams.wordDocumentStart, image.itemStart[0]);
    EXPECT_EQ(cf.streams.wordDocumentSize, 5000u);
    EXPECT_EQ(cf.streams.table1Start, image.itemStart[1]);
    EXPECT_EQ(cf.streams.table1Size, 300u);
    EXPECT_EQ(cf.streams.table0Size, 0u);
    // Opening leaves tableSize at zero; callers choose table0 or table1 themselves.
    EXPECT_EQ(cf.streams.tableSize, 0u);

    Bytes out;
    // The 5000-byte stream lies in big blocks, while the 300-byte table below lies in small
    // blocks.
    ASSERT_TRUE(c.read(cf.streams.wordDocumentStart, kBigBlockSize, out, 0, word.size()));
    EXPECT_EQ(out, word);
    // A range that starts inside one block and ends in another.
    ASSERT_TRUE(c.read(cf.streams.wordDocumentStart, kBigBlockSize, out, 1000, 1100));
    EXPECT_EQ(out, Bytes(word.begin() + 1000, word.begin() + 2100));
    // Past the chain's end: false without a message.
    EXPECT_FALSE(c.read(cf.streams.wordDocumentStart, kBigBlockSize, out, 4990, 600));
    EXPECT_EQ(c.messages, "");

    buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
    ASSERT_TRUE(c.read(cf.streams.table1Start, kSmallBlockSize, out, 0, table.size()));
    EXPECT_EQ(out, table);
    // Offset 130 starts two bytes into the third small block and ends at 229 in the fourth.
    ASSERT_TRUE(c.read(cf.streams.table1Start, kSmallBlockSize, out, 130, 100));
    EXPECT_EQ(out, Bytes(table.begin() + 130, table.begin() + 230));
}

TEST_F(ContainerTest, ReadingZeroBytesTouchesNothing)
{
    unsigned char buffer[1] = {0x5A};
    // A read of size 0 returns true without using the file, the depot or the buffer, so null
    // pointers and an out-of-range start are accepted.
    EXPECT_TRUE(readFromChain(nullptr, 12345, nullptr, 0, kBigBlockSize, buffer, 99999, 0));
    EXPECT_EQ(buffer[0], 0x5A);
}

TEST_F(ContainerTest, FileOfThreeBlocksHasTwoBigBlocks)
{
    // Header, one depot block, one directory block: 1,536 bytes, and no streams at all.
    cfb::Image image = cfb::buildCompoundFile({});
    // The header plus two 512-byte blocks: the header is not counted as a big block.
    ASSERT_EQ(image.bytes.size(), 1536u);
    Opened c(image.bytes);
    // No WordDocument stream gives a message but no fatal error.
    EXPECT_FALSE(c.open());
    EXPECT_EQ(c.messages, "This OLE file does not contain a Word document\n");
    EXPECT_EQ(c.fatal, "");

    // A file too small for the header is refused by its size alone.
    Bytes headerOnly(image.bytes.begin(), image.bytes.begin() + 511);
    Opened d(headerOnly);
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.messages, "");
}

// A Word container whose "WordDocument" stream goes on into one more block appended at the
// end of the file, so that a test can cut the file inside its last block.
struct TrailingStream {
    Bytes word;
    cfb::Image image;
    uint32_t lastBlock;
};

// A 4608-byte stream fills nine blocks when built. Its last 512 bytes are appended as a tenth
// block, linked in by hand, and the stream size is raised to 5120.
TrailingStream containerEndingInTheTextStream()
{
    TrailingStream t;
    t.word = pattern(4608 + 512, 60);
    t.image = cfb::buildWordContainer(Bytes(t.word.begin(), t.word.begin() + 4608), "0Table", pattern(300, 61));
    cfb::Image& image = t.image;
    // Block n starts at byte (n + 1) × 512, so the block appended at the end takes the number
    // blockCount.
    t.lastBlock = uint32_t(image.blockCount());
    image.bytes.insert(image.bytes.end(), t.word.begin() + 4608, t.word.end());
    image.setDepotEntry(image.itemStart[0] + 8, t.lastBlock); // the stream's ninth and last block
    image.setDepotEntry(t.lastBlock, cfb::kEnd);
    // The directory entry's stream-size field at 0x78 gets the full 5120 bytes.
    image.setU32(image.directoryEntryOffset(image.itemEntry[0]) + 0x78, uint32_t(t.word.size()));
    return t;
}

TEST_F(ContainerTest, FilesThatAreNotAWholeNumberOfBlocksAreReadAsFarAsTheirBlocksGo)
{
    TrailingStream t = containerEndingInTheTextStream();
    {
        Opened whole(t.image.bytes);
        ASSERT_TRUE(whole.open()) << whole.messages << whole.fatal;
        Bytes out;
        ASSERT_TRUE(whole.read(whole.holder.file.streams.wordDocumentStart, kBigBlockSize, out, 0, t.word.size()));
        EXPECT_EQ(out, t.word);
    }
    // Bytes after the last whole block are ignored, and the stream still reads in full.
    for (size_t stray : {1, 3, 100, 511}) {
        SCOPED_TRACE(stray);
        Bytes bytes = t.image.bytes;
        bytes.insert(bytes.end(), stray, 0x5A);
        Opened c(bytes);
        ASSERT_TRUE(c.open()) << c.messages << c.fatal;
        Bytes out;
        ASSERT_TRUE(c.read(c.holder.file.streams.wordDocumentStart, kBigBlockSize, out, 0, t.word.size()));
        EXPECT_EQ(out, t.word);
    }
    // The last block cut short: what is there reads, what is missing does not.
    for (size_t cut : {1, 200, 500}) {
        SCOPED_TRACE(cut);
        Bytes bytes(t.image.bytes.begin(), t.image.bytes.end() - cut);
        Opened c(bytes);
        ASSERT_TRUE(c.open()) << c.messages << c.fatal;
        const uint32_t start = c.holder.file.streams.wordDocumentStart;
        // Cutting the file's tail leaves 5120 - cut bytes of the stream.
        const size_t present = t.word.size() - cut;
        Bytes out;
        ASSERT_TRUE(c.read(start, kBigBlockSize, out, 0, present));
        EXPECT_EQ(out, Bytes(t.word.begin(), t.word.begin() + present));
        // Eleven bytes from present - 10 need one byte that the file lacks.
        EXPECT_FALSE(c.read(start, kBigBlockSize, out, present - 10, 11));
        EXPECT_EQ(c.messages, "Read big block 0x" + [&] {
            char hex[32];
            // The message gives the file offset where the read starts. That is the last block's
            // start plus 512 - cut - 10 = 502 - cut; for a cut of 200, 302 bytes into the block.
            std::snprintf(hex, sizeof hex, "%zx", cfb::Image::blockOffset(t.lastBlock) + 502 - cut);
            return std::string(hex);
        }() + " not possible\n");
    }
}

TEST_F(ContainerTest, DepotBlocksBeyondTheHeaderComeFromExtensionBlocks)
{
    // 14,000 free blocks need 110 depot blocks: one more than the header names.
    const Bytes word = pattern(4608, 3);
    cfb::Options options;
    options.paddingBlocks = 14000;
    cfb::Image image = cfb::buildWordContainer(word, "0Table", pattern(5000, 4), {}, options);
    ASSERT_GT(image.depotBlocks.size(), 109u);
    ASSERT_EQ(image.extensionBlocks.size(), 1u);
    Opened c(image.bytes);
    ASSERT_TRUE(c.open()) << c.messages << c.fatal;
    const CompoundFile& cf = c.holder.file;
    ASSERT_EQ(cf.bigBlockDepotLength, image.blockCount());
    // The entries that only the extension's depot blocks hold: the depot blocks themselves.
    for (uint32_t b : image.depotBlocks)
        EXPECT_EQ(cf.bigBlockDepot[b], cfb::kDepotBlock);
    EXPECT_EQ(cf.bigBlockDepot[image.extensionBlocks[0]], cfb::kExtensionBlock);
    Bytes out;
    ASSERT_TRUE(c.read(cf.streams.wordDocumentStart, kBigBlockSize, out, 0, word.size()));
    EXPECT_EQ(out, word);
}

TEST_F(ContainerTest, DamagedExtensionChainsEnd)
{
    cfb::Options options;
    // An extension block lists 127 depot blocks, each mapping 128 blocks, so this much padding
    // needs a second extension block.
    options.paddingBlocks = 14000 + 127 * 128; // two extension blocks
    cfb::Image image = cfb::buildWordContainer(pattern(4608, 5), "", {}, {}, options);
    ASSERT_EQ(image.extensionBlocks.size(), 2u);

    // The first extension block names itself as the next: the reading ends (with wrong
    // depot blocks, so the depot cannot be trusted), it does not go round for ever.
    cfb::Image selfLinked = image;
    // The last four bytes of an extension block link to the next extension block.
    selfLinked.setU32(cfb::Image::blockOffset(image.extensionBlocks[0]) + 508, image.extensionBlocks[0]);
    Opened a(selfLinked.bytes);
    // Its result is not checked: the test is only that the open returns.
    a.open();

    // An extension block outside the file.
    cfb::Image outside = image;
    // Header field 0x44 holds the first extension block. Block 90000 would start at 90001 × 512 =
    // 0x2BF2200, far past the file.
    outside.setU32(0x44, 90000);
    Opened b(outside.bytes);
    EXPECT_FALSE(b.open());
    EXPECT_EQ(b.messages, "Reading big block from 0x2bf2200 is not possible\n");
}

TEST_F(ContainerTest, StreamLookup)
{
    // Each case lists the items to build, whether opening succeeds, the message printed and the
    // WordDocument size that results.
    struct Case {
        const char* what;
        std::vector<cfb::Item> items;
        bool opens;
        const char* message;
        uint32_t wordSize;
    };
    const Bytes word = pattern(4608, 6);
    const std::vector<Case> cases = {
        {"WordDocument inside a storage is not found",
         {storage("Sub"), stream("WordDocument", word, 0)}, false,
         "This OLE file does not contain a Word document\n", 0},
        {"a spreadsheet", {stream("Workbook", pattern(900, 1))}, false,
         "Sorry, but this is an Excel spreadsheet\n", 0},
        {"an old spreadsheet", {stream("Book", pattern(900, 1))}, false,
         "Sorry, but this is an Excel spreadsheet\n", 0},
        {"a spreadsheet holding a document is read",
         {stream("Workbook", pattern(900, 1)), stream("WordDocument", word)}, true, "", 4608},
        {"a WordDocument of size 0 is ignored",
         {stream("WordDocument", Bytes()), stream("Other", pattern(10, 1))}, false,
         "This OLE file does not contain a Word document\n", 0},
        {"the first of two WordDocument streams wins",
         {stream("WordDocument", word), stream("WordDocument", pattern(7000, 2))}, true, "", 4608},
        {"a longer name is another name",
         {stream("WordDocumentX", word), stream("WordDocumen", word)}, false,
         "This OLE file does not contain a Word document\n", 0},
        {"names are compared without regard to case",
         {stream("WordDocumentX", word), stream("wordDocument", word)}, true, "", 4608},
        {"an upper-case name", {stream("WORDDOCUMENT", word)}, true, "", 4608},
        {"an upper-case spreadsheet", {stream("WORKBOOK", pattern(900, 1))}, false,
         "Sorry, but this is an Excel spreadsheet\n", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Opened c(cfb::buildCompoundFile(k.items).bytes);
        EXPECT_EQ(c.open(), k.opens);
        EXPECT_EQ(c.messages, k.message);
        EXPECT_EQ(c.fatal, "");
        EXPECT_EQ(c.holder.file.streams.wordDocumentSize, k.wordSize);
        // A failed open leaves no big-block depot behind.
        if (!k.opens) {
            EXPECT_EQ(c.holder.file.bigBlockDepot, nullptr);
        }
    }
}

TEST_F(ContainerTest, StreamSizesAreCutToWhatTheFileHolds)
{
    cfb::Image image = cfb::buildWordContainer(pattern(4608, 40), "1Table", pattern(5000, 41));
    // Size field 0x78 of the table's entry is set to 0x78000000, far more than the file holds.
    image.setU32(image.directoryEntryOffset(image.itemEntry[1]) + 0x78, 0x78000000);
    Opened c(image.bytes);
    ASSERT_TRUE(c.open());
    // The size is cut to the file's block area, blockCount × 512 bytes.
    EXPECT_EQ(c.holder.file.streams.table1Size, image.blockCount() * 512);
    EXPECT_EQ(c.holder.file.streams.wordDocumentSize, 4608u);
}

TEST_F(ContainerTest, FailureMessages)
{
    const Bytes word = pattern(4608, 7);
    cfb::Options roomy;
    // Twenty padding blocks give the container room beyond its streams.
    roomy.paddingBlocks = 20;
    const cfb::Image base = cfb::buildWordContainer(word, "1Table", pattern(200, 8), {}, roomy);
    const uint32_t wordEntry = base.itemEntry[0];
    struct Case {
        const char* what;
        void (*damage)(cfb::Image&, uint32_t wordEntry);
        const char* message;
        bool fatal;
    };
    const std::vector<Case> cases = {
        {"directory beyond the file: the root fields cannot be read",
         [](cfb::Image& i, uint32_t) { i.setU32(0x30, 100); }, "Read long 0xca74 not possible\n", true},
        {"depot block outside the file",
         [](cfb::Image& i, uint32_t) { i.setU32(0x4C, 5000); },
         "Reading big block from 0x271200 is not possible\n", false},
        {"no depot blocks", [](cfb::Image& i, uint32_t) { i.setU32(0x2C, 0); }, "", false},
        {"more depot blocks than the file has", [](cfb::Image& i, uint32_t) { i.setU32(0x2C, 1000); }, "",
         false},
        {"directory chain leaves the depot",
         [](cfb::Image& i, uint32_t) { i.setDepotEntry(i.directoryStart, 999); },
         "The Big Block Depot is damaged\n", true},
        {"directory chain runs in a cycle",
         [](cfb::Image& i, uint32_t) { i.setDepotEntry(i.directoryStart, i.directoryStart); },
         "The Big Block Depot is damaged\n", true},
        {"small depot chain leaves the depot",
         [](cfb::Image& i, uint32_t) { i.setU32(0x3C, 4000); }, "The Big Block Depot is damaged\n", true},
        {"small-block stream larger than the file",
         [](cfb::Image& i, uint32_t) { i.setU32(i.directoryEntryOffset(0) + 0x78, 0x7FFFFFC0); }, "",
         false},
        {"small depot chain shorter than the small depot",
         [](cfb::Image& i, uint32_t) { i.setU32(i.directoryEntryOffset(0) + 0x78, 64 * 200); }, "", false},
        {"no directory", [](cfb::Image& i, uint32_t) { i.setU32(0x30, cfb::kEnd); }, "No Rootlist found\n",
         false},
        {"the root's child link outside the directory",
         [](cfb::Image& i, uint32_t) { i.setU32(i.directoryEntryOffset(0) + 0x4C, 1000); },
         "The Property Set Storage is damaged\n", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cfb::Image image = base;
        k.damage(image, wordEntry);
        Opened c(image.bytes);
        EXPECT_FALSE(c.open());
        EXPECT_EQ(c.messages, k.message);
        // A failure is fatal only for the cases marked so; the others fail with a message or
        // silently.
        EXPECT_EQ(!c.fatal.empty(), k.fatal);
        // On every failure both depots are left null.
        EXPECT_EQ(c.holder.file.bigBlockDepot, nullptr);
        EXPECT_EQ(c.holder.file.smallBlockDepot, nullptr);
    }
}

TEST_F(ContainerTest, DamagedEntriesOffTheWayToTheStreamsArePassedOver)
{
    const Bytes word = pattern(4608, 70);
    // The document, its table, and an embedded object's storage holding two streams.
    const std::vector<cfb::Item> more = {storage("ObjectPool"), stream("Contents", pattern(700, 71), 0),
                                         stream("Ole", pattern(20, 72), 0)};
    const cfb::Image base = cfb::buildWordContainer(word, "1Table", pattern(300, 73), more);
    const uint32_t wordEntry = base.itemEntry[0];
    const uint32_t pool = base.itemEntry[2];
    const uint32_t contents = base.itemEntry[3];
    struct Case {
        const char* what;
        size_t field; // file offset of the damaged link
        bool opens;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"the storage's child link points nowhere", base.directoryEntryOffset(pool) + 0x4C, true, ""},
        {"a stream inside the storage links to no sibling", base.directoryEntryOffset(contents) + 0x48, true, ""},
        {"a link of the document's own entry, with every stream found",
         base.directoryEntryOffset(wordEntry) + 0x44, true, ""},
        {"the root's child points nowhere", base.directoryEntryOffset(0) + 0x4C, false,
         "The Property Set Storage is damaged\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cfb::Image image = base;
        // 0x7FFF0000 lies far outside the directory.
        image.setU32(k.field, 0x7FFF0000);
        Opened c(image.bytes);
        EXPECT_EQ(c.open(), k.opens);
        EXPECT_EQ(c.messages, k.message);
        EXPECT_EQ(c.fatal, "");
        if (k.opens) {
            EXPECT_EQ(c.holder.file.streams.wordDocumentSize, word.size());
            EXPECT_EQ(c.holder.file.streams.table1Size, 300u);
        }
    }

    // A broken sibling link that hides the document is damage on the way to it: the message
    // says so. The siblings below the root are chained to the right, shorter names first.
    cfb::Image hidden = cfb::buildCompoundFile({stream("A", pattern(10, 74)), stream("WordDocument", word)});
    // "A" heads the right-sibling chain, so breaking its right link cuts WordDocument off.
    hidden.setU32(hidden.directoryEntryOffset(hidden.itemEntry[0]) + 0x48, 0x7FFF0000);
    Opened c(hidden.bytes);
    EXPECT_FALSE(c.open());
    EXPECT_EQ(c.messages, "The Property Set Storage is damaged\n");
}

TEST_F(ContainerTest, CyclesInStreamChainsAreDamage)
{
    const Bytes word = pattern(5000, 9);
    const Bytes table = pattern(500, 10);
    cfb::Image image = cfb::buildWordContainer(word, "0Table", table);
    const uint32_t wordStart = image.itemStart[0];
    const uint32_t tableStart = image.itemStart[1];
    // Reading past the third block leads back to the second: a cycle in the big depot.
    image.setDepotEntry(wordStart + 2, wordStart + 1);    // third block leads back to the second
    image.setSmallDepotEntry(tableStart + 3, tableStart); // fourth small block back to the first
    Opened c(image.bytes);
    ASSERT_TRUE(c.open()) << c.messages << c.fatal;
    const CompoundFile& cf = c.holder.file;

    Bytes out;
    // What lies before the cycle reads well.
    ASSERT_TRUE(c.read(wordStart, kBigBlockSize, out, 0, 1536));
    EXPECT_EQ(out, Bytes(word.begin(), word.begin() + 1536));
    // Reading the whole stream goes round the cycle, and that is fatal.
    EXPECT_FALSE(c.read(wordStart, kBigBlockSize, out, 0, 5000));
    EXPECT_EQ(c.fatal, "The Big Block Depot is damaged");

    buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
    c.fatal.clear();
    // 256 bytes are the first four small blocks. The fourth links back to the first, but that link
    // is not yet taken.
    ASSERT_TRUE(c.read(tableStart, kSmallBlockSize, out, 0, 256));
    EXPECT_EQ(out, Bytes(table.begin(), table.begin() + 256));
    // Bytes 200 to 299 need a fifth small block, which is reached through the cycle.
    EXPECT_FALSE(c.read(tableStart, kSmallBlockSize, out, 200, 100));
    EXPECT_EQ(c.fatal, "The Small Block Depot is damaged");
    EXPECT_EQ(c.messages, "The Small Block Depot is damaged\n");
}

TEST_F(ContainerTest, ACycleInTheSmallDepotsChainIsDamage)
{
    // Three small streams fill more than one block of the small depot.
    cfb::Image image = cfb::buildWordContainer(
        pattern(4608, 50), "0Table", pattern(4000, 51),
        {stream("A", pattern(4000, 52)), stream("B", pattern(4000, 53))});
    // 12,000 bytes of small streams take about 188 small blocks, more than the 128 entries one
    // small-depot block holds.
    ASSERT_EQ(image.smallDepotBlocks.size(), 2u);
    Opened intact(image.bytes);
    ASSERT_TRUE(intact.open());
    // A cycle in the chain of the small depot's own blocks makes the open fatal.
    image.setDepotEntry(image.smallDepotBlocks[0], image.smallDepotBlocks[0]);
    Opened c(image.bytes);
    EXPECT_FALSE(c.open());
    EXPECT_EQ(c.fatal, "The Big Block Depot is damaged");
}

TEST_F(ContainerTest, SmallBlocksOutsideTheSmallDepotAreDamage)
{
    const Bytes table = pattern(200, 11);
    cfb::Image image = cfb::buildWordContainer(pattern(4608, 12), "0Table", table);
    // The table's first small block links to 9999, past the small depot.
    image.setSmallDepotEntry(image.itemStart[1], 9999);
    Opened c(image.bytes);
    ASSERT_TRUE(c.open());
    const CompoundFile& cf = c.holder.file;
    buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
    Bytes out;
    // 64 bytes need only the first small block, so its bad link is never followed.
    EXPECT_TRUE(c.read(image.itemStart[1], kSmallBlockSize, out, 0, 64));
    EXPECT_FALSE(c.read(image.itemStart[1], kSmallBlockSize, out, 0, 65));
    EXPECT_EQ(c.fatal, "The Small Block Depot is damaged");
}

TEST_F(ContainerTest, SmallStreamListChainDamageIsFatal)
{
    cfb::Image image = cfb::buildWordContainer(pattern(4608, 13), "0Table", pattern(1500, 14));
    Opened c(image.bytes);
    ASSERT_TRUE(c.open());
    CompoundFile& cf = c.holder.file;
    const uint32_t start = cf.smallStreamStart;
    ASSERT_NE(cf.bigBlockDepot[start], kEndOfChain);

    // The list is built from the chain, in order; one block leading back is a cycle.
    std::vector<uint32_t> depot(cf.bigBlockDepot, cf.bigBlockDepot + cf.bigBlockDepotLength);
    // depot[start] is the small stream's second block. Linking that back to start makes a cycle,
    // and 70000 lies past the depot.
    depot[depot[start]] = start;
    EXPECT_THROW(buildSmallStreamList(start, depot.data(), depot.size()), WordFatalError);
    depot[depot[start]] = 70000;
    EXPECT_THROW(buildSmallStreamList(start, depot.data(), depot.size()), WordFatalError);
    // A start of kEndOfChain builds an empty list, and small block 0 then has no place in the file
    // (offset 0).
    buildSmallStreamList(kEndOfChain, depot.data(), depot.size());
    EXPECT_EQ(blockFileOffset(0, kSmallBlockSize), 0);
}

TEST_F(ContainerTest, FailedReadsReportTheFileOffset)
{
    cfb::MemoryFile file(pattern(2048, 15));
    // A depot of 6000 entries, each end-of-chain, over a 2048-byte file.
    std::vector<uint32_t> depot(6000, kEndOfChain);
    unsigned char buffer[16];
    testing::internal::CaptureStderr();
    // Block 5000 at (5001 × 512) + 4 = 0x271204 is past the file, and the message gives that
    // offset.
    EXPECT_FALSE(readFromChain(file.file(), 5000, depot.data(), depot.size(), kBigBlockSize, buffer, 4, 16));
    // No small-block stream list: a small block has no place in the file.
    EXPECT_FALSE(readFromChain(file.file(), 0, depot.data(), depot.size(), kSmallBlockSize, buffer, 0, 16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Read big block 0x271204 not possible\nRead big block 0x0 not possible\n");
}

TEST_F(ContainerTest, ChainsOfTwoContainersOpenedOneAfterTheOther)
{
    // The open container's chains are cached: a second container must not see the first's.
    for (unsigned seed = 20; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes word = pattern(4608 + 512 * seed, seed);
        cfb::Image image = cfb::buildWordContainer(word, "1Table", pattern(100 * seed, seed));
        Opened c(image.bytes);
        ASSERT_TRUE(c.open());
        Bytes out;
        // 700-byte steps cross block borders at varying places.
        for (size_t offset = 0; offset < word.size(); offset += 700) {
            const size_t n = std::min<size_t>(700, word.size() - offset);
            ASSERT_TRUE(c.read(c.holder.file.streams.wordDocumentStart, kBigBlockSize, out, offset, n));
            ASSERT_EQ(out, Bytes(word.begin() + offset, word.begin() + offset + n));
        }
    }
}

TEST(DepotBlock, CopiesAtMostOneBlockOfEntries)
{
    // The block at 512 holds depot entries 1 to 128.
    Bytes bytes(1024, 0);
    for (size_t i = 0; i < 128; ++i)
        bytes[512 + 4 * i] = uint8_t(i + 1);
    cfb::MemoryFile file(bytes);
    std::vector<uint32_t> out(200, 0xAAAAAAAA);
    // A count of 0 copies nothing.
    EXPECT_EQ(readDepotBlock(file.file(), out.data(), 0, 512), 0);
    EXPECT_EQ(out[0], 0xAAAAAAAAu);
    EXPECT_EQ(readDepotBlock(file.file(), out.data(), 5, 512), 5);
    EXPECT_EQ(out[4], 5u);
    EXPECT_EQ(out[5], 0xAAAAAAAAu);
    // A count of 200 is capped at one block's 128 entries.
    EXPECT_EQ(readDepotBlock(file.file(), out.data(), 200, 512), 128);
    EXPECT_EQ(out[127], 128u);
    EXPECT_EQ(out[128], 0xAAAAAAAAu);
    testing::internal::CaptureStderr();
    // Offset 1024 is the end of the file, so a message is printed and nothing is copied.
    EXPECT_EQ(readDepotBlock(file.file(), out.data(), 10, 1024), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading big block from 0x400 is not possible\n");
    // Four bytes from 1022 run past the 1024-byte file, and that is fatal.
    EXPECT_THROW(readLong(file.file(), 1022), WordFatalError);
    // Entry 9 of the block holds 10.
    EXPECT_EQ(readLong(file.file(), 512 + 4 * 9), 10u);
}

TEST(DirectoryEntryName, KeepsTheLowBytesAndFitsItsField)
{
    struct Case {
        uint16_t length;
        const char* name;
    };
    // The 16-bit name length at 0x40 counts bytes including the final NUL, so (length - 1) / 2
    // characters are kept, at most 31: for example, 26 gives 12. Lengths 0 to 2 give an empty
    // name.
    const Case cases[] = {
        {0, ""}, {1, ""}, {2, ""}, {3, "A"}, {4, "A"}, {26, "ABCDEFGHIJKL"},
        {64, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}, {200, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
    };
    unsigned char raw[128] = {};
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 32; ++i) {
        raw[2 * i] = uint8_t(letters[i]);
        raw[2 * i + 1] = 0x04; // the high byte is dropped
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        raw[0x40] = uint8_t(k.length);
        raw[0x41] = uint8_t(k.length >> 8);
        DirectoryEntry e;
        parseDirectoryEntry(raw, &e);
        EXPECT_STREQ(e.name, k.name);
        // Parsing leaves level at INT_MAX, meaning not yet reached by the walk.
        EXPECT_EQ(e.level, INT_MAX);
    }
}

// Directory entries from a list of (left, right, child) links.
std::vector<DirectoryEntry> tree(const std::vector<std::array<uint32_t, 3>>& links)
{
    std::vector<DirectoryEntry> entries(links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        // Entries are zeroed first, then given their links and an unreached level.
        std::memset(&entries[i], 0, sizeof entries[i]);
        entries[i].leftSibling = links[i][0];
        entries[i].rightSibling = links[i][1];
        entries[i].child = links[i][2];
        entries[i].level = INT_MAX;
    }
    return entries;
}

std::vector<int> levels(const std::vector<DirectoryEntry>& entries)
{
    std::vector<int> out;
    for (const DirectoryEntry& e : entries)
        out.push_back(e.level == INT_MAX ? -1 : e.level);
    return out;
}

TEST(DirectoryWalk, LevelsOfReachableEntries)
{
    const uint32_t none = kNoEntry;
    struct Case {
        const char* what;
        std::vector<std::array<uint32_t, 3>> links;
        std::vector<int> levels; // -1: never reached
    };
    // The walk starts at entry 0 on level 0. A child is one level deeper and a sibling shares its
    // level; entries linked from nowhere stay unreached, and cycles still end.
    const std::vector<Case> cases = {
        {"root, two children, a grandchild",
         {{none, none, 1}, {2, none, 3}, {none, none, none}, {none, none, none}, {none, none, none}},
         {0, 1, 1, 2, -1}},
        {"siblings to the left and right",
         {{none, none, 2}, {none, none, none}, {1, 3, none}, {none, none, none}}, {0, 1, 1, 1}},
        {"right siblings in a cycle", {{none, none, 1}, {none, 2, none}, {none, 1, none}}, {0, 1, 1}},
        {"left siblings in a cycle", {{none, none, 1}, {2, none, none}, {1, none, none}}, {0, 1, 1}},
        {"a child that is its own parent", {{none, none, 1}, {none, none, 1}}, {0, 1}},
        {"the root as its own child", {{none, none, 0}}, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<DirectoryEntry> entries = tree(k.links);
        walkDirectoryTree(entries.data(), entries.size(), 0, 0, 0);
        EXPECT_EQ(levels(entries), k.levels);
    }
}

TEST(DirectoryWalk, StopsAtTheStepLimit)
{
    // A chain of 30 right siblings below the root: the walk takes 25 steps below the root.
    std::vector<std::array<uint32_t, 3>> links(31, {kNoEntry, kNoEntry, kNoEntry});
    // The root's child is entry 1, and entries 1 to 29 each link right to the next, making a chain
    // of 30.
    links[0][2] = 1;
    for (uint32_t i = 1; i < 30; ++i)
        links[i][1] = i + 1;
    std::vector<DirectoryEntry> entries = tree(links);
    walkDirectoryTree(entries.data(), entries.size(), 0, 0, 0);
    // Only entries 1 to 25 are reached, then the walk stops at its step limit.
    for (size_t i = 1; i <= 25; ++i)
        EXPECT_EQ(entries[i].level, 1) << i;
    for (size_t i = 26; i <= 30; ++i)
        EXPECT_EQ(entries[i].level, INT_MAX) << i;

    // The same chain through left siblings.
    std::vector<std::array<uint32_t, 3>> left(31, {kNoEntry, kNoEntry, kNoEntry});
    left[0][2] = 1;
    for (uint32_t i = 1; i < 30; ++i)
        left[i][0] = i + 1;
    entries = tree(left);
    walkDirectoryTree(entries.data(), entries.size(), 0, 0, 0);
    EXPECT_EQ(entries[25].level, 1);
    EXPECT_EQ(entries[26].level, INT_MAX);
}

TEST(DirectoryWalk, ASiblingCycleInARealContainerStillFindsTheDocument)
{
    const Bytes word = pattern(4608, 30);
    cfb::Image image = cfb::buildCompoundFile(
        {stream("A", pattern(10, 1)), stream("WordDocument", word), stream("ZZZZZZZZZZZZZZ", pattern(10, 2))});
    // Siblings are chained to the right, shorter names first: "A" heads the chain.
    const uint32_t first = image.itemEntry[0];
    // Every entry's left sibling is the first one: a cycle through the left links.
    for (uint32_t e : image.itemEntry)
        image.setU32(image.directoryEntryOffset(e) + 0x44, first);
    Opened c(image.bytes);
    ASSERT_TRUE(c.open()) << c.messages << c.fatal;
    EXPECT_EQ(c.holder.file.streams.wordDocumentSize, word.size());
}

TEST(BlockOffsets, OfBigAndSmallBlocks)
{
    // Big block n starts at (n + 1) × 512, past the header; block 9 starts at 5120.
    EXPECT_EQ(blockFileOffset(0, 512), 512);
    EXPECT_EQ(blockFileOffset(9, 512), 5120);
    // The largest block number is multiplied without 32-bit overflow.
    EXPECT_EQ(blockFileOffset(0xFFFFFFFDu, 512), 0xFFFFFFFELL * 512);
    // A block size of 128 is neither big nor small and gives 0.
    EXPECT_EQ(blockFileOffset(3, 128), 0);
    // Small blocks lie in the listed big blocks, eight to a block.
    const uint32_t bigDepot[] = {kEndOfChain, 5, kEndOfChain, kEndOfChain, kEndOfChain, kEndOfChain};
    buildSmallStreamList(1, bigDepot, 6);
    EXPECT_EQ(blockFileOffset(0, 64), 2 * 512);
    EXPECT_EQ(blockFileOffset(7, 64), 2 * 512 + 7 * 64);
    EXPECT_EQ(blockFileOffset(8, 64), 6 * 512);
    // Small block 16 is past the two listed big blocks.
    EXPECT_EQ(blockFileOffset(16, 64), 0);
    releaseSmallStreamList();
    // Once the list is released, small blocks have no place again.
    EXPECT_EQ(blockFileOffset(0, 64), 0);
}

} // namespace
