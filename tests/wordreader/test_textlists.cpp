// The text-block lists: appending and merging, stream text over big blocks, both piece-table
// readers, splitting into the eight lists, the character reader and position translation.
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/textlists.h"

#include "tests/support/word_cfb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cfb::Bytes;

// Builds a TextBlock from zero, so its link and every unnamed field start empty. The defaults give
// an 8-bit block with modifier 0.
TextBlock block(uint32_t fileOffset, uint32_t streamPosition, uint32_t length, int unicode = 0,
                uint16_t modifier = 0)
{
    TextBlock b{};
    b.fileOffset = fileOffset;
    b.streamPosition = streamPosition;
    b.length = length;
    b.isUnicode = unicode;
    b.propertyModifier = modifier;
    return b;
}

// A plain copy of the compared TextBlock fields, so that whole lists can be checked with
// EXPECT_EQ.
struct Span {
    uint32_t fileOffset, streamPosition, length;
    int unicode;
    uint16_t modifier;
    bool operator==(const Span& o) const
    {
        return fileOffset == o.fileOffset && streamPosition == o.streamPosition && length == o.length &&
               unicode == o.unicode && modifier == o.modifier;
    }
};

// Prints a Span in the same order as its brace initialiser, so failure output can be pasted back
// as an expected value.
std::ostream& operator<<(std::ostream& os, const Span& s)
{
    return os << "{" << s.fileOffset << ", " << s.streamPosition << ", " << s.length << ", " << s.unicode
              << ", " << s.modifier << "}";
}

// Walks a list from textListHead through next and copies each block in list order. An empty list
// gives an empty vector.
std::vector<Span> list(int kind)
{
    std::vector<Span> out;
    for (const TextBlock* b = textListHead(kind); b != nullptr; b = b->next)
        out.push_back({b->fileOffset, b->streamPosition, b->length, b->isUnicode, b->propertyModifier});
    return out;
}

// All characters of a list as UTF-8-free code units (one per character).
std::vector<int> characters(FILE* file, int kind)
{
    std::vector<int> out;
    int c;
    while ((c = nextCharacter(file, kind, nullptr, nullptr, nullptr)) >= 0)
        out.push_back(c);
    return out;
}

// Keeps ASCII characters and turns every other character into '?', so 16-bit text can be compared
// as a plain string.
std::string text(FILE* file, int kind)
{
    std::string out;
    for (int c : characters(file, kind))
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Writes v little-endian. at() throws when the four bytes would pass the end, so a bad offset in a
// test fails loudly.
void put32(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(offset + i) = uint8_t(v >> (8 * i));
}

// Little-endian 16-bit write, bounds-checked in the same way as put32.
void put16(Bytes& b, size_t offset, uint16_t v)
{
    b.at(offset) = uint8_t(v);
    b.at(offset + 1) = uint8_t(v >> 8);
}

// A piece-table area: optional property groups, then the table of pieces.
struct Piece {
    // Character count of the piece. Its running sum gives the next character position in the
    // table.
    uint32_t characters;
    // Stored as given, so a test can set bit 30 in it.
    uint32_t offset;
    uint16_t modifier;
};

// Each group is written as type byte 1, a 16-bit little-endian length, then its bytes. The table
// follows as type byte 2, a 32-bit length, then the table itself. A nonzero lengthField replaces
// the true table length so tests can damage it.
Bytes pieceTable(const std::vector<Bytes>& groups, const std::vector<Piece>& pieces, uint32_t lengthField = 0)
{
    Bytes area;
    for (const Bytes& g : groups) {
        area.push_back(1);
        area.push_back(uint8_t(g.size()));
        area.push_back(uint8_t(g.size() >> 8));
        area.insert(area.end(), g.begin(), g.end());
    }
    // n + 1 character positions of 4 bytes, then n descriptors of 8 bytes, so 12n + 4 bytes. One
    // piece takes 16 bytes and two take 28.
    Bytes table(4 * (pieces.size() + 1) + 8 * pieces.size(), 0);
    // Pieces of 10, 5 and 3 characters give the positions 0, 10, 15 and the closing 18.
    uint32_t cp = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        put32(table, 4 * i, cp);
        cp += pieces[i].characters;
        // The offset goes 2 bytes into each descriptor and the modifier 6 bytes in; the first two
        // bytes stay zero.
        const size_t d = 4 * (pieces.size() + 1) + 8 * i;
        put32(table, d + 2, pieces[i].offset);
        put16(table, d + 6, pieces[i].modifier);
    }
    put32(table, 4 * pieces.size(), cp);
    area.push_back(2);
    Bytes length(4);
    // In one-piece areas the true length is 16, so 0x10000 + 16 differs from it only above the low
    // 16 bits.
    put32(length, 0, lengthField != 0 ? lengthField : uint32_t(table.size()));
    area.insert(area.end(), length.begin(), length.end());
    area.insert(area.end(), table.begin(), table.end());
    return area;
}

// A file holding one stream in consecutive big blocks after a blank header: block b of the
// stream is block b of the file.
struct StreamFile {
    // Chains every block of the stream to the next one and ends the last with kEndOfChain. A
    // 1300-byte stream gives three blocks and the depot {1, 2, kEndOfChain}.
    explicit StreamFile(const Bytes& stream) : memory(withHeader(stream))
    {
        const size_t blocks = (stream.size() + 511) / 512;
        for (size_t i = 0; i < blocks; ++i)
            depot.push_back(i + 1 < blocks ? uint32_t(i + 1) : kEndOfChain);
    }
    // Pads the stream to whole 512-byte blocks and puts 512 zero bytes in front. Stream block b
    // then lies at file offset 512 * (b + 1).
    static Bytes withHeader(Bytes stream)
    {
        stream.resize((stream.size() + 511) / 512 * 512, 0);
        stream.insert(stream.begin(), 512, 0);
        return stream;
    }
    cfb::MemoryFile memory;
    std::vector<uint32_t> depot;
};

// The text lists and property groups are global state. Releasing them before and after each test
// keeps one test's blocks out of the next.
class TextListsTest : public testing::Test {
protected:
    void SetUp() override
    {
        releaseTextLists();
        releasePropertyGroups();
    }
    void TearDown() override
    {
        releaseTextLists();
        releasePropertyGroups();
        releaseSmallStreamList();
    }
};

// The first block ends at file offset 1100 and stream position 600. Only a second block starting
// exactly there, with the same width and modifier, extends it to 150 bytes.
TEST_F(TextListsTest, AppendingMergesOnlyBlocksThatContinueEachOther)
{
    struct Case {
        const char* what;
        TextBlock second;
        size_t blocks;
    };
    const Case cases[] = {
        {"continues in file and stream", block(1100, 600, 50), 1},
        {"different modifier", block(1100, 600, 50, 0, 7), 2},
        {"16-bit after 8-bit", block(1100, 600, 50, 1), 2},
        {"gap in the file", block(1101, 600, 50), 2},
        {"gap in the stream", block(1100, 601, 50), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from empty lists, so the earlier cases' blocks do not take part in
        // merging.
        releaseTextLists();
        ASSERT_TRUE(appendTextBlock(block(1000, 500, 100)));
        ASSERT_TRUE(appendTextBlock(k.second));
        std::vector<Span> main = list(kTextMain);
        ASSERT_EQ(main.size(), k.blocks);
        if (k.blocks == 1) {
            EXPECT_EQ(main[0], (Span{1000, 500, 150, 0, 0}));
        }
    }
}

// The refused blocks are: offset or stream position at 0xFFFFFFFF, length zero, and a 16-bit block
// of 7 bytes. The last one, 0xFFFFFF00 + 0x200, passes 32 bits.
TEST_F(TextListsTest, AppendingRefusesBlocksWithoutAPlace)
{
    const TextBlock refused[] = {
        block(0xFFFFFFFF, 0, 10), block(0, 0xFFFFFFFF, 10), block(10, 10, 0), block(10, 10, 7, 1),
        block(0xFFFFFF00, 0, 0x200), // its end does not fit the positions
    };
    for (const TextBlock& b : refused) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(appendTextBlock(b));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Software (textblock) error\n");
    }
    // No refused block was stored. The 8-byte 16-bit block just after it is accepted, so only the
    // odd length was at fault.
    EXPECT_EQ(textListHead(kTextMain), nullptr);
    EXPECT_TRUE(appendTextBlock(block(10, 10, 8, 1)));
}

// Block b of the chain lies at file offset 512 * (b + 1). Ten 16-bit characters are 20 bytes: 12
// fit in block 3 from offset 500, at 4 * 512 + 500. The other 8 start block 7 at 8 * 512, stream
// position 512.
TEST_F(TextListsTest, StreamTextFollowsTheBlockChain)
{
    // A chain 3 -> 7 -> 2 through a depot of ten blocks.
    std::vector<uint32_t> depot(10, kFreeBlock);
    depot[3] = 7;
    depot[7] = 2;
    depot[2] = kEndOfChain;
    // Ten 16-bit characters from stream offset 500: cut at the block boundary.
    ASSERT_TRUE(addStreamText(500, 10, 1, 4, 3, depot.data(), depot.size()));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{4 * 512 + 500, 500, 12, 1, 4}, {8 * 512, 512, 8, 1, 4}}));
    releaseTextLists();
    // An offset beyond the first two blocks skips them.
    ASSERT_TRUE(addStreamText(1030, 5, 0, 0, 3, depot.data(), depot.size()));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{3 * 512 + 6, 1030, 5, 0, 0}}));
    releaseTextLists();
    // The stream ends before the text does.
    EXPECT_FALSE(addStreamText(1500, 100, 0, 0, 3, depot.data(), depot.size()));
    // Nothing to place.
    EXPECT_TRUE(addStreamText(100000, 0, 0, 0, 3, depot.data(), depot.size()));
    // The chain leaves the depot.
    depot[7] = 40;
    // 1100 bytes need a third block, so the walk follows block 7's link to 40, outside the
    // ten-entry depot. That failure is fatal, not a false result.
    testing::internal::CaptureStderr();
    EXPECT_THROW(addStreamText(0, 1100, 0, 0, 3, depot.data(), depot.size()), WordFatalError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The Big Block Depot is damaged\n");
    // Consecutive blocks make one text block.
    releaseTextLists();
    // With blocks 0 to 3 in file order, all 1000 bytes from stream offset 100 form one block at
    // 512 + 100.
    std::vector<uint32_t> straight = {1, 2, 3, kEndOfChain};
    ASSERT_TRUE(addStreamText(100, 1000, 0, 0, 0, straight.data(), straight.size()));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{612, 100, 1000, 0, 0}}));
}

// Bit 30 in the first piece's offset marks 8-bit text at half the stored value: 2048 gives 1024.
// The second piece, without the bit, is 16-bit, so its block is twice its character count long.
TEST_F(TextListsTest, Word97PieceTableFromTheTableStream)
{
    // "WordDocument": 8-bit text at 1,024 (its piece says 2,048 with bit 30), 16-bit at 0xA00.
    Bytes word(4608, 0);
    const std::string eight = "Hello compound world.\r";
    std::memcpy(&word[1024], eight.data(), eight.size());
    const Bytes sixteen = cfb::utf16Of("Wide text\r");
    std::memcpy(&word[0xA00], sixteen.data(), sixteen.size());
    const Bytes area = pieceTable({Bytes{0x08, 0x01, 0x55}},
                                  {{uint32_t(eight.size()), 0x40000000u | 2048, 1},
                                   {uint32_t(sixteen.size() / 2), 0xA00, 0x0A12}});
    // The same table area is read from table streams of 600 and 5,000 bytes. The reader is given
    // both the big and small block depots.
    for (size_t tableSize : {600, 5000}) {
        SCOPED_TRACE(tableSize);
        releaseTextLists();
        releasePropertyGroups();
        Bytes table(tableSize, 0);
        std::memcpy(&table[64], area.data(), area.size());
        Bytes fib(768, 0);
        // For the Word 97 reader, 0x1A2 holds where the piece-table area starts in the table
        // stream and 0x1A6 holds its length.
        put32(fib, 0x1A2, 64);
        put32(fib, 0x1A6, uint32_t(area.size()));
        cfb::Image image = cfb::buildWordContainer(word, "1Table", table);
        cfb::MemoryFile memory(image.bytes);
        CompoundFileHolder holder;
        ASSERT_TRUE(openCompoundFile(memory.file(), memory.size(), &holder.file));
        CompoundFile& cf = holder.file;
        buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
        DocumentStreams streams = cf.streams;
        // The reader takes the table stream from tableStart and tableSize, so the "1Table"
        // stream's values are copied there.
        streams.tableStart = streams.table1Start;
        streams.tableSize = streams.table1Size;
        ASSERT_TRUE(readPieceTableFromTableStream(memory.file(), streams, cf.bigBlockDepot,
                                                  cf.bigBlockDepotLength, cf.smallBlockDepot,
                                                  cf.smallBlockDepotLength, fib.data(), fib.size()));
        // Block file offsets are this start plus the stream position, which assumes the stream's
        // blocks are stored in order.
        const uint32_t wordAt = uint32_t(cfb::Image::blockOffset(image.itemStart[0]));
        EXPECT_EQ(list(kTextMain), (std::vector<Span>{{wordAt + 1024, 1024, uint32_t(eight.size()), 0, 1},
                                                      {wordAt + 0xA00, 0xA00, uint32_t(sixteen.size()), 1, 0x0A12}}));
        EXPECT_EQ(text(memory.file(), kTextMain), eight + "Wide text\r");

        // The stored group, and the inline property of the second piece.
        ASSERT_EQ(propertyGroupCount(), 1u);
        // The odd modifier 1 selects the first stored group, which comes back behind its 16-bit
        // length of 3. Modifier 3 would be a second group, and there is none.
        const unsigned char* group = propertyGroupOf(1);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(Bytes(group, group + 5), (Bytes{3, 0, 0x08, 0x01, 0x55}));
        EXPECT_EQ(propertyGroupOf(3), nullptr);
        // The even modifier 0x0A12 is decoded inline: 0x12 shifted right once gives 0x09 and the
        // high byte gives 0x0A, returned behind a length of 2.
        const unsigned char* inlineGroup = propertyGroupOf(0x0A12);
        EXPECT_EQ(Bytes(inlineGroup, inlineGroup + 4), (Bytes{2, 0, 0x09, 0x0A}));
        EXPECT_EQ(propertyGroupOf(0), nullptr);

        // The table does not lie where the header says.
        Bytes far = fib;
        // The area would start 10 bytes before the end of the table stream and cannot fit, so the
        // read fails.
        put32(far, 0x1A2, uint32_t(tableSize) - 10);
        EXPECT_FALSE(readPieceTableFromTableStream(memory.file(), streams, cf.bigBlockDepot,
                                                   cf.bigBlockDepotLength, cf.smallBlockDepot,
                                                   cf.smallBlockDepotLength, far.data(), far.size()));
        DocumentStreams empty = streams;
        empty.tableSize = 0;
        EXPECT_FALSE(readPieceTableFromTableStream(memory.file(), empty, cf.bigBlockDepot,
                                                   cf.bigBlockDepotLength, cf.smallBlockDepot,
                                                   cf.smallBlockDepotLength, fib.data(), fib.size()));
        // The small stream list is rebuilt for every table size, so it is released at the end of
        // each pass.
        releaseSmallStreamList();
    }
}

// Reads a piece-table area placed at 0x600 of a one-stream file with the Word 6/7 or Word 97
// reader (the latter with the same stream as its table stream).
bool readArea(const Bytes& area, bool word97, int unicode, std::string* messages, Bytes stream = Bytes())
{
    if (stream.empty())
        stream = Bytes(0x600, 'x');
    const size_t at = stream.size();
    stream.insert(stream.end(), area.begin(), area.end());
    stream.resize(std::max<size_t>(stream.size(), 4096), 0);
    StreamFile file(stream);
    Bytes fib(768, 0);
    put32(fib, word97 ? 0x1A2 : 0x160, uint32_t(at));
    put32(fib, word97 ? 0x1A6 : 0x164, uint32_t(area.size()));
    testing::internal::CaptureStderr();
    bool ok;
    // Only the Word 6/7 reader takes the document-wide 16-bit flag. The Word 97 reader learns the
    // width of each piece from bit 30 of its offset.
    if (word97) {
        DocumentStreams streams{};
        streams.tableSize = uint32_t(stream.size());
        ok = readPieceTableFromTableStream(file.memory.file(), streams, file.depot.data(), file.depot.size(),
                                           nullptr, 0, fib.data(), fib.size());
    } else {
        ok = readPieceTableFromMainStream(file.memory.file(), unicode, 0, file.depot.data(), file.depot.size(),
                                          fib.data(), fib.size());
    }
    *messages = testing::internal::GetCapturedStderr();
    return ok;
}

// With the flag set, lengths double: 20 bytes at 0x100 end at 0x114, where the 10 bytes of the
// second piece begin, making one 30-byte block. The third piece gives 6 bytes at 0x200. All file
// offsets are 512 higher because of the header.
TEST_F(TextListsTest, Word6PieceTableFromTheMainStream)
{
    std::string messages;
    // Two pieces with equal modifiers that follow each other make one block; the
    // document-wide flag says 16-bit.
    ASSERT_TRUE(readArea(pieceTable({}, {{10, 0x100, 0}, {5, 0x114, 0}, {3, 0x200, 0}}), false, 1, &messages));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{512 + 0x100, 0x100, 30, 1, 0}, {512 + 0x200, 0x200, 6, 1, 0}}));
    EXPECT_EQ(messages, "");

    // A 32-bit length of 65,540 + 16: only its low 16 bits count, giving one piece.
    releaseTextLists();
    // 0x10000 + 16 keeps 16 in its low bits, and (16 - 4) / 12 gives one piece.
    const Bytes area = pieceTable({}, {{4, 0x10, 0}}, 0x10000 + 16);
    ASSERT_TRUE(readArea(area, false, 0, &messages));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{512 + 0x10, 0x10, 4, 0, 0}}));
}

TEST_F(TextListsTest, DamagedPieceTables)
{
    // Three bytes put before the table start with type 3, which is neither a group nor a table.
    Bytes unknownType = pieceTable({}, {{4, 0x10, 0}});
    unknownType.insert(unknownType.begin(), {3, 0, 0});
    Bytes decreasing = pieceTable({}, {{4, 0x10, 0}, {4, 0x20, 0}});
    // The first character position sits just after the type byte and the 32-bit length, at area
    // offset 5.
    put32(decreasing, 5, 50); // positions 50, 4, 8
    Bytes tooLong = pieceTable({}, {{4, 0x10, 0}});
    // (604 - 4) / 12 claims 50 pieces, but the area holds one.
    put32(tooLong, 1, 4 + 12 * 50);
    // A group claiming 255 bytes, followed by only three.
    Bytes groupTooLong = {1, 0xFF, 0x00, 1, 2, 3};
    Bytes zerosThenTable = pieceTable({}, {{4, 0x10, 0}});
    // The pairs 0, 0x07 are skipped whole, so the 0x07 bytes are never read as entry types.
    zerosThenTable.insert(zerosThenTable.begin(), {0, 0x07, 0, 0x07});
    // A two-byte group and then zero bytes only. With no type 2 entry the read succeeds with no
    // text.
    Bytes noTable = {1, 2, 0, 0xAA, 0xBB, 0, 0};
    Bytes shortLength = pieceTable({}, {});
    put32(shortLength, 1, 3);
    Bytes noPieces = pieceTable({}, {});

    struct Case {
        const char* what;
        Bytes area;
        bool word97;
        bool ok;
        const char* message;
        size_t blocks;
    };
    // Only the unknown entry type writes a message. The other failures are reported by the false
    // result alone.
    const std::vector<Case> cases = {
        {"unknown entry type", unknownType, false, false, "Unknown type of 'fastsaved' format\n", 0},
        {"decreasing character positions", decreasing, false, false, "", 0},
        {"more pieces than the area holds", tooLong, true, false, "", 0},
        {"a property group beyond the area", groupTooLong, false, false, "", 0},
        {"zero bytes are skipped two at a time", zerosThenTable, false, true, "", 1},
        {"no piece table at all", noTable, false, true, "", 0},
        {"Word 97 length below 4", shortLength, true, false, "", 0},
        {"a table without pieces", noPieces, true, true, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        releaseTextLists();
        std::string messages;
        EXPECT_EQ(readArea(k.area, k.word97, 0, &messages), k.ok);
        EXPECT_EQ(messages, k.message);
        EXPECT_EQ(list(kTextMain).size(), k.blocks);
    }
}

TEST_F(TextListsTest, Word97PieceOffsetsAndTheirBit30)
{
    std::string messages;
    // The bit-30 piece gives 6 bytes of 8-bit text at 2048 / 2 = 1024. The 3-character piece
    // without the bit gives 6 bytes of 16-bit text at 0x900. File offsets again add 512 for the
    // header.
    ASSERT_TRUE(readArea(pieceTable({}, {{6, 0x40000000u | 2048, 0}, {3, 0x900, 0}}), true, 0, &messages));
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{512 + 1024, 1024, 6, 0, 0}, {512 + 0x900, 0x900, 6, 1, 0}}));
    // A table area larger than the file it lies in is damage, not an allocation.
    Bytes fib(768, 0);
    // An area length of 0x7FFFFFFF in a 4096-byte stream has to be turned down before any buffer
    // of that size is asked for.
    put32(fib, 0x164, 0x7FFFFFFF);
    StreamFile file(Bytes(4096, 0));
    EXPECT_FALSE(readPieceTableFromMainStream(file.memory.file(), 0, 0, file.depot.data(), file.depot.size(),
                                              fib.data(), fib.size()));
}

// The counts are in characters, with slot i of the array belonging to list kind i + 1. A 16-bit
// block uses two bytes per counted character.
TEST_F(TextListsTest, SplittingCutsBlocksByCharacters)
{
    cfb::MemoryFile file(Bytes(20000, 'a'));
    ASSERT_TRUE(appendTextBlock(block(1000, 0, 100)));
    ASSERT_TRUE(appendTextBlock(block(5000, 100, 100, 1, 3)));
    ASSERT_TRUE(appendTextBlock(block(9000, 200, 60)));
    // Main 80, footnotes none, headers 20 + 20 wide characters, endnotes the other 30 wide
    // characters, text boxes 50 of the last block; the last 10 bytes are dropped.
    const uint32_t counts[kTextListCount] = {80, 0, 40, 0, 0, 30, 50, 0};
    splitTextLists(file.file(), counts, false);
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{1000, 0, 80, 0, 0}}));
    EXPECT_EQ(list(kTextFootnotes), std::vector<Span>{});
    EXPECT_EQ(list(kTextHeaders), (std::vector<Span>{{1080, 80, 20, 0, 0}, {5000, 100, 40, 1, 3}}));
    EXPECT_EQ(list(kTextEndnotes), (std::vector<Span>{{5040, 140, 60, 1, 3}}));
    EXPECT_EQ(list(kTextBoxes), (std::vector<Span>{{9000, 200, 50, 0, 0}}));
    EXPECT_EQ(list(kTextHeaderBoxes), std::vector<Span>{});
    EXPECT_TRUE(hasTextBoxText());
    EXPECT_FALSE(hasHeaderTextBoxText());

    // Rounding lengthens every block but the last of its list to a multiple of 512.
    releaseTextLists();
    ASSERT_TRUE(appendTextBlock(block(1000, 0, 100)));
    ASSERT_TRUE(appendTextBlock(block(3000, 600, 700)));
    ASSERT_TRUE(appendTextBlock(block(6000, 1500, 30)));
    const uint32_t all[kTextListCount] = {830, 0, 0, 0, 0, 0, 0, 0};
    // The counts 100 + 700 + 30 = 830 split as before. With rounding on, the first two blocks
    // become 512 and 1024 bytes, and the list's last block keeps its 30.
    splitTextLists(file.file(), all, true);
    EXPECT_EQ(list(kTextMain), (std::vector<Span>{{1000, 0, 512, 0, 0}, {3000, 600, 1024, 0, 0}, {6000, 1500, 30, 0, 0}}));
}

TEST_F(TextListsTest, BlankTextBoxesAreDropped)
{
    Bytes bytes(4096, 'x');
    // Paragraph marks, a blank, a tab and other control characters: a box holding only these
    // counts as blank.
    const std::string blank = "\r\r \t\x0b\x0c\n";
    std::memcpy(&bytes[100], blank.data(), blank.size());
    bytes[200] = '\r';
    bytes[201] = 0; // a 16-bit paragraph mark
    cfb::MemoryFile file(bytes);
    struct Case {
        const char* what;
        TextBlock box;
        bool kept;
    };
    const Case cases[] = {
        {"marks and blanks", block(100, 100, uint32_t(blank.size())), false},
        {"a 16-bit mark", block(200, 200, 2, 1), false},
        {"text", block(99, 100, 3), true},
        {"unreadable", block(5000, 100, 10), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        releaseTextLists();
        // A 10-character main block comes first, so the box is cut off by the text-box count. The
        // header-box pass then places the box alone in the last slot.
        ASSERT_TRUE(appendTextBlock(block(0, 0, 10)));
        ASSERT_TRUE(appendTextBlock(k.box));
        // Counts are in characters, so a 16-bit box of 2 bytes is one character.
        const uint32_t charactersOfBox = k.box.isUnicode ? k.box.length / 2 : k.box.length;
        const uint32_t toBoxes[kTextListCount] = {10, 0, 0, 0, 0, 0, charactersOfBox, 0};
        splitTextLists(file.file(), toBoxes, false);
        EXPECT_EQ(hasTextBoxText(), k.kept);
        releaseTextLists();
        ASSERT_TRUE(appendTextBlock(k.box));
        const uint32_t toHeaderBoxes[kTextListCount] = {0, 0, 0, 0, 0, 0, 0, charactersOfBox};
        splitTextLists(file.file(), toHeaderBoxes, false);
        EXPECT_EQ(hasHeaderTextBoxText(), k.kept);
    }
}

TEST_F(TextListsTest, ReadingCharacters)
{
    Bytes bytes(8192, 0);
    for (size_t i = 0; i < 1300; ++i)
        bytes[1000 + i] = uint8_t('A' + i % 26);
    const Bytes wide = {0x41, 0x00, 0xAC, 0x20, 0x42, 0x00}; // "A", euro sign, "B"
    std::memcpy(&bytes[4000], wide.data(), wide.size());
    bytes[4100] = 0xFF;
    bytes[4101] = 0xFF; // 16-bit end marker
    bytes[4102] = 'Z';
    bytes[4103] = 0;
    std::memcpy(&bytes[6000], "end", 3);
    cfb::MemoryFile file(bytes);

    ASSERT_TRUE(appendTextBlock(block(1000, 50, 1300, 0, 9)));
    ASSERT_TRUE(appendTextBlock(block(4000, 2000, 6, 1)));
    ASSERT_TRUE(appendTextBlock(block(4100, 3000, 4, 1)));
    ASSERT_TRUE(appendTextBlock(block(6000, 5000, 3)));
    // Main takes the 1300-byte block. Endnotes take five wide characters: three from the 6-byte
    // block and two from the 4-byte block. The 3-byte block at 6000 belongs to no list.
    const uint32_t counts[kTextListCount] = {1300, 0, 0, 0, 0, 5, 0, 0};
    splitTextLists(file.file(), counts, false);

    // The main list crosses two 512-byte windows of one block.
    long offset = 0, position = 0;
    uint16_t modifier = 0;
    for (size_t i = 0; i < 1300; ++i) {
        ASSERT_EQ(nextCharacter(file.file(), kTextMain, &offset, &position, &modifier), 'A' + int(i % 26)) << i;
        ASSERT_EQ(offset, long(1000 + i));
        ASSERT_EQ(position, long(50 + i));
        ASSERT_EQ(modifier, 9);
    }
    // At the end of a list the outputs are reset to -1, -1 and modifier 0, not left at the last
    // character.
    EXPECT_EQ(nextCharacter(file.file(), kTextMain, &offset, &position, &modifier), -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(modifier, 0);

    // After the end of the main text, the shared reader starts the endnotes at their head;
    // 16-bit characters combine two bytes and 0xFFFF ends the reading (the reader stays
    // where it was, so a further read goes on behind the marker).
    EXPECT_EQ(characters(file.file(), kTextEndnotes), (std::vector<int>{0x41, 0x20AC, 0x42}));
    EXPECT_EQ(characters(file.file(), kTextEndnotes), (std::vector<int>{'Z'}));
    EXPECT_EQ(characters(file.file(), kTextEndnotes), (std::vector<int>{0x41, 0x20AC, 0x42}));

    // Macros and annotations are never read.
    for (int kind : {int(kTextMacros), int(kTextAnnotations), 0, 9}) {
        offset = position = 77;
        modifier = 77;
        EXPECT_EQ(nextCharacter(file.file(), kind, &offset, &position, &modifier), -1);
        EXPECT_EQ(offset, -1);
        EXPECT_EQ(position, -1);
        EXPECT_EQ(modifier, 0);
    }
    // An empty list ends at once, and null output pointers are accepted here too.
    EXPECT_EQ(nextCharacter(file.file(), kTextFootnotes, nullptr, nullptr, nullptr), -1);
}

// The 3-byte block at offset 2 reads as "234". The block at 500 lies past the 10-byte file and
// ends the list there.
TEST_F(TextListsTest, AFailedReadEndsTheListAndALaterReadStartsAgain)
{
    cfb::MemoryFile file(cfb::bytesOf("0123456789"));
    ASSERT_TRUE(appendTextBlock(block(2, 0, 3)));
    ASSERT_TRUE(appendTextBlock(block(500, 3, 3))); // beyond the file's end
    const uint32_t counts[kTextListCount] = {6, 0, 0, 0, 0, 0, 0, 0};
    splitTextLists(file.file(), counts, false);
    EXPECT_EQ(text(file.file(), kTextMain), "234");
    // The failed read does not leave the reader stuck. The next read starts at the list's head and
    // gives "234" again.
    EXPECT_EQ(text(file.file(), kTextMain), "234");
}

TEST_F(TextListsTest, LongBlocksReadAcrossManyWindows)
{
    // 300,000 bytes of 16-bit text in one block, then 8-bit text in a second: every character
    // comes back with its place, whatever the size of the reader's buffered window.
    const size_t units = 150000;
    Bytes bytes(1024 + 2 * units + 70000, 0);
    for (size_t i = 0; i < units; ++i) {
        // Values run from 0x100 up to below 0xD100, so no unit equals the 0xFFFF marker and each
        // can be checked against its index.
        const unsigned unit = 0x100 + unsigned(i % 0xD000);
        bytes[1024 + 2 * i] = uint8_t(unit);
        bytes[1024 + 2 * i + 1] = uint8_t(unit >> 8);
    }
    const size_t narrowAt = 1024 + 2 * units;
    for (size_t i = 0; i < 70000; ++i)
        bytes[narrowAt + i] = uint8_t('a' + i % 26);
    cfb::MemoryFile file(bytes);
    ASSERT_TRUE(appendTextBlock(block(1024, 0, uint32_t(2 * units), 1, 3)));
    ASSERT_TRUE(appendTextBlock(block(uint32_t(narrowAt), 900000, 70000, 0, 5)));
    long offset = 0, position = 0;
    uint16_t modifier = 0;
    for (size_t i = 0; i < units; ++i) {
        ASSERT_EQ(nextCharacter(file.file(), kTextMain, &offset, &position, &modifier), int(0x100 + i % 0xD000)) << i;
        ASSERT_EQ(offset, long(1024 + 2 * i));
        // Stream positions of 16-bit text count bytes, so character i is at 2 * i.
        ASSERT_EQ(position, long(2 * i));
        ASSERT_EQ(modifier, 3);
    }
    for (size_t i = 0; i < 70000; ++i) {
        ASSERT_EQ(nextCharacter(file.file(), kTextMain, &offset, &position, &modifier), int('a' + i % 26)) << i;
        ASSERT_EQ(offset, long(narrowAt + i));
        ASSERT_EQ(position, long(900000 + i));
        ASSERT_EQ(modifier, 5);
    }
    EXPECT_EQ(nextCharacter(file.file(), kTextMain, &offset, &position, &modifier), -1);
}

TEST_F(TextListsTest, ABlockCutByTheEndOfTheFileGivesWhatIsThere)
{
    // A compound file whose last block is cut short: its text is read as far as the file goes.
    Bytes bytes(3000, 0);
    for (size_t i = 0; i < 1000; ++i)
        bytes[2000 + i] = uint8_t('a' + i % 26);
    cfb::MemoryFile file(bytes);
    // The block claims 1536 bytes from offset 2000, but the 3000-byte file holds only 1000 of
    // them.
    ASSERT_TRUE(appendTextBlock(block(2000, 0, 1536)));
    const std::string read = text(file.file(), kTextMain);
    ASSERT_EQ(read.size(), 1000u);
    // Byte 2990 holds 'a' + 990 % 26, which is 'c', so the last ten are "cdefghijkl".
    EXPECT_EQ(read.substr(990), "cdefghijkl");
}

TEST_F(TextListsTest, StreamPositionsAndMainTextPositions)
{
    // Main gets 150 characters over stream positions 0 to 150. Footnotes get the 20 characters at
    // 400, returned with kind 2.
    ASSERT_TRUE(appendTextBlock(block(1000, 0, 100)));
    ASSERT_TRUE(appendTextBlock(block(3000, 100, 50)));
    ASSERT_TRUE(appendTextBlock(block(7000, 400, 20)));
    cfb::MemoryFile file(Bytes(10000, 'q'));
    const uint32_t counts[kTextListCount] = {150, 20, 0, 0, 0, 0, 0, 0};
    splitTextLists(file.file(), counts, false);
    struct Case {
        long position;
        long fileOffset;
        int kind;
    };
    // Position 100 ends the first block and is not inside it, so it maps to the start of the next
    // block, 3000. Position 150 ends the last main block, which has no successor, so it gives -1
    // with kind 0.
    const Case cases[] = {
        {0, 1000, 1},  {99, 1099, 1}, {100, 3000, 1}, // the end of a block with a successor
        {149, 3049, 1}, {150, -1, 0},                 // the end of the main list, no successor
        {405, 7005, 2}, {420, -1, 0}, {-1, -1, 0},   {300, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.position);
        int kind = 99;
        EXPECT_EQ(streamPositionToFile(k.position, &kind), k.fileOffset);
        EXPECT_EQ(kind, k.kind);
        EXPECT_EQ(streamPositionToFileOffset(k.position), k.fileOffset);
    }
    // mainTextPosition counts the main characters before a file offset. 3049 gives 100 + 49 = 149,
    // and 1100 (just past the first block) and 7005 (a footnote) give -1.
    const long mainCases[][2] = {{1000, 0}, {1099, 99}, {1100, -1}, {3000, 100}, {3049, 149}, {7005, -1}, {-1, -1}};
    for (const auto& k : mainCases)
        EXPECT_EQ(mainTextPosition(k[0]), k[1]) << k[0];
}

// The position lookups as plain walks over the lists, to check the indexed lookups against.
long walkStreamPosition(long p, int* kind)
{
    // Across kinds 1 to kTextListCount in order, the first block containing p wins. When p only
    // equals the end of a block that has a successor, the last such successor's file offset is
    // returned instead.
    long fallback = -1;
    int fallbackKind = 0;
    *kind = 0;
    for (int k = 1; k <= kTextListCount; ++k) {
        for (const TextBlock* b = textListHead(k); b != nullptr; b = b->next) {
            const long s = b->streamPosition, e = s + long(b->length);
            if (p == e && b->next != nullptr) {
                fallback = b->next->fileOffset;
                fallbackKind = k;
            } else if (s <= p && p < e) {
                *kind = k;
                return b->fileOffset + (p - s);
            }
        }
    }
    *kind = fallbackKind;
    return fallback;
}

long walkMainPosition(long offset)
{
    // Adds up the lengths of the main blocks before the first one whose file range holds the
    // offset. 3049 gives 100 + 49 = 149.
    long before = 0;
    for (const TextBlock* b = textListHead(kTextMain); b != nullptr; b = b->next) {
        if (b->fileOffset <= offset && offset < long(b->fileOffset + b->length))
            return before + offset - b->fileOffset;
        before += b->length;
    }
    return -1;
}

TEST_F(TextListsTest, PositionLookupsAgreeWithAWalkOverOverlappingLists)
{
    cfb::MemoryFile file(Bytes(4096, 'w'));
    unsigned seed = 12345;
    // A fixed-seed linear congruential generator, so every run builds the same lists. The low 8
    // bits are dropped before the modulus.
    auto random = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        releaseTextLists();
        // Blocks that overlap in the stream and in the file, some continuing the last one.
        uint32_t characters = 0;
        // Every block is 8-bit with a length from 1 to 40 and starts below 600, so all are
        // accepted. Some overlap, and some continue the block before them and merge.
        for (int i = 0, n = 1 + int(random(60)); i < n; ++i) {
            const uint32_t length = 1 + random(40);
            appendTextBlock(block(random(600), random(600), length));
            characters += length;
        }
        uint32_t counts[kTextListCount];
        // About a third of the lists get no characters; the others get up to half the total. The
        // counts can add up to more or less than the text there is.
        for (uint32_t& c : counts)
            c = random(3) == 0 ? 0 : random(characters / 2 + 1);
        splitTextLists(file.file(), counts, false);
        // Runs from -1 to past the highest end, 599 + 40, so ends, gaps and outside positions are
        // all compared with the walk.
        for (long p = -1; p < 700; ++p) {
            int kind = 0, expectedKind = 0;
            const long expected = walkStreamPosition(p, &expectedKind);
            ASSERT_EQ(streamPositionToFile(p, &kind), expected) << p;
            ASSERT_EQ(kind, expectedKind) << p;
            ASSERT_EQ(mainTextPosition(p), p < 0 ? -1 : walkMainPosition(p)) << p;
        }
        // A change of the lists is seen by the next lookup.
        appendTextBlock(block(5000, 5000, 10));
        // The new block joins the main list after the split, and the lookup must see it at once,
        // not use a result worked out earlier.
        EXPECT_EQ(streamPositionToFileOffset(5004), 5004);
        EXPECT_EQ(mainTextPosition(5004), walkMainPosition(5004));
    }
}

TEST_F(TextListsTest, PropertyGroupsGrowAndAreFoundByModifier)
{
    // Group i is found by the odd modifier 2 * i + 1 and comes back behind a 16-bit length. The
    // sixty-fifth group (i = 64) reads {2, 0, 64, 65}.
    for (int i = 0; i < 65; ++i) {
        const unsigned char bytes[2] = {uint8_t(i), uint8_t(i + 1)};
        storePropertyGroup(bytes, 2);
    }
    ASSERT_EQ(propertyGroupCount(), 65u);
    const unsigned char* last = propertyGroupOf(2 * 64 + 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Bytes(last, last + 4), (Bytes{2, 0, 64, 65}));
    EXPECT_EQ(propertyGroupOf(2 * 65 + 1), nullptr);
    // An empty group is still stored. It takes the next modifier, 2 * 65 + 1, and reads back with
    // length zero.
    storePropertyGroup(nullptr, 0);
    const unsigned char* empty = propertyGroupOf(2 * 65 + 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0] | empty[1] << 8, 0);
    // Releasing drops every group, so even the first modifier finds nothing.
    releasePropertyGroups();
    EXPECT_EQ(propertyGroupOf(1), nullptr);
}

} // namespace
