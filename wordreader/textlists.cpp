// The process-wide text-block lists of one document, the piece-table readers that fill them,
// the character readers over them, position translation and the piece table's property groups.
#include "wordreader/textlists.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Marks a missing position in a TextBlock field. appendTextBlock and the rounding in
// splitTextLists also treat it as the highest end a block may reach, so that every offset plus
// length still fits in 32 bits.
const uint32_t kNoPosition = 0xFFFFFFFFu;
const size_t kWindowSize = kTextWindowSize;
// Blank-text tests read in pieces of this size.
const size_t kBlankTestPiece = 512;
// Slots added to gGroups each time it fills, so storing n groups reallocates about n / 30 times.
const size_t kPropertyGroupGrowth = 30;

// A singly linked list with a tail pointer, so appendToList adds at the end without walking the
// list; head and tail are both null when the list is empty.
struct TextList {
    TextBlock* head;
    TextBlock* tail;
};

// Indexed by kind minus one. gLists[kTextMain - 1] is the main list that appendTextBlock fills and
// splitTextLists later cuts into all eight.
TextList gLists[kTextListCount];
// Blocks taken off the main list and not yet placed while the lists are being split; kept
// here so that a fatal error in between leaves them reachable for releaseTextLists.
TextBlock* gPending = nullptr;


// Stored property groups, each a separate allocation holding a 2-byte length and then the bytes;
// gGroupCount slots are in use out of gGroupCapacity.
unsigned char** gGroups = nullptr;
size_t gGroupCount = 0;
size_t gGroupCapacity = 0;
// The single buffer that propertyGroupOf returns for an inline modifier; each such call overwrites
// it.
unsigned char gInlineGroup[4];

void freeBlocks(TextBlock* block)
{
    while (block != nullptr) {
        TextBlock* next = block->next;
        std::free(block);
        block = next;
    }
}

// Clears head and tail after freeing, so later appends and walks never reach a freed block.
void freeList(TextList& list)
{
    freeBlocks(list.head);
    list.head = nullptr;
    list.tail = nullptr;
}

// next is cleared first because a block moved off another chain still points into that chain.
void appendToList(TextList& list, TextBlock* block)
{
    block->next = nullptr;
    if (list.tail == nullptr)
        list.head = block;
    else
        list.tail->next = block;
    list.tail = block;
}

// A reader whose block is null starts again from its list's head on its next read. Run this
// whenever the blocks the readers point into are moved or freed.
void resetReaders()
{
    for (TextReader& r : gTextReaders) {
        r.block = nullptr;
        r.window = 0;
        r.index = 0;
        r.filled = 0;
    }
}

// Lengths count bytes, so 1000 bytes of 16-bit text hold 500 characters.
uint64_t charactersIn(const TextBlock& block)
{
    return block.isUnicode ? block.length / 2 : block.length;
}

// Every byte of the list is 0, a tab, a line or page break, a carriage return or a blank.
// A block that cannot be read is not blank.
bool isBlankText(FILE* file, const TextBlock* block)
{
    unsigned char buffer[kBlankTestPiece];
    for (; block != nullptr; block = block->next) {
        for (uint64_t done = 0; done < block->length;) {
            size_t n = size_t(std::min<uint64_t>(block->length - done, sizeof buffer));
            // A failed read ends the test as not blank, so splitTextLists keeps a text-box list it
            // cannot read.
            if (!readBytesAt(buffer, n, long(block->fileOffset + done), file))
                return false;
            for (size_t i = 0; i < n; ++i) {
                unsigned char c = buffer[i];
                if (c != 0 && c != ' ' && (c < 9 || c > 13))
                    return false;
            }
            done += n;
        }
    }
    return true;
}

// Reads the next byte of a list; from names the block it came from.
int readListByte(FILE* file, TextReader& r, const TextBlock* head, long* fileOffset,
                 long* streamPosition, uint16_t* propertyModifier, const TextBlock** from)
{
    bool needFill = false;
    // A reader that has not started takes the list's head. A reader that has used up its window
    // moves the window past the bytes it just read.
    if (r.block == nullptr) {
        r.block = head;
        r.window = 0;
        needFill = true;
    } else if (r.index >= r.filled) {
        r.window += r.filled;
        needFill = true;
    }
    while (needFill) {
        if (r.block == nullptr)
            return -1;
        // A window at or past the block's end moves on to the start of the next block. A block of
        // length zero is passed over the same way.
        if (r.window >= r.block->length) {
            r.block = r.block->next;
            r.window = 0;
            continue;
        }
        // Text in a last block that the file cuts short is read as far as the file goes.
        size_t n = size_t(std::min<uint64_t>(r.block->length - r.window, kWindowSize));
        n = readFileBytesUpTo(file, long(r.block->fileOffset + r.window), r.buffer, n);
        // When no byte can be read, the reader is set to the end and the result is -1.
        if (n == 0) {
            r.block = nullptr;
            return -1;
        }
        r.index = 0;
        r.filled = n;
        needFill = false;
    }
    // within is the byte's offset from the block's start. For example, window 65536 and index 10
    // give 65546, added to both the block's file offset and its stream position.
    const long within = long(r.window + r.index);
    if (fileOffset != nullptr)
        *fileOffset = long(r.block->fileOffset) + within;
    if (streamPosition != nullptr)
        *streamPosition = long(r.block->streamPosition) + within;
    if (propertyModifier != nullptr)
        *propertyModifier = r.block->propertyModifier;
    *from = r.block;
    return r.buffer[r.index++];
}

// Position lookups run once per property run or paragraph, so they go through an index of
// the lists instead of walking every block: the answer is the same as that of the walk over
// the lists in kind order (the first block holding the position wins), in logarithmic time.
// Every change of the lists drops the index; the next lookup builds it again.
const size_t kNoOrder = SIZE_MAX;

// One entry per block. kind runs from 1 to 8, and the entry's index in PositionIndex::blocks is
// its order.
struct IndexedBlock {
    const TextBlock* block;
    int kind;
    uint64_t mainBefore; // main-text bytes before this block (main list only)
};

// Used to answer a position that lies exactly at a block's end, where no block covers it.
struct BlockEnd {
    uint64_t end;
    size_t order;
};

// Half-open: start is covered and end is not.
struct Interval {
    uint64_t start, end;
    size_t order;
};

// Built lazily by positionIndex. valid false means the next lookup rebuilds it from the lists.
struct PositionIndex {
    bool valid = false;
    std::vector<IndexedBlock> blocks; // every block of the eight lists, in walk order
    // Elementary segments [bounds[i], bounds[i + 1]) and the first block covering each.
    std::vector<uint64_t> streamBounds;
    std::vector<size_t> streamCover;
    std::vector<uint64_t> mainBounds;
    std::vector<size_t> mainCover;
    std::vector<BlockEnd> ends; // ends of blocks that have a successor, by end then order
};

PositionIndex gIndex;

// Assigning a fresh object frees the vectors and clears valid.
void dropPositionIndex()
{
    if (gIndex.valid)
        gIndex = PositionIndex();
}

// Cuts the line at every interval's ends and gives each piece the smallest order of the
// intervals covering it (kNoOrder for none).
void coverSegments(std::vector<Interval>& intervals, std::vector<uint64_t>& bounds, std::vector<size_t>& cover)
{
    bounds.clear();
    cover.clear();
    for (const Interval& i : intervals) {
        if (i.end > i.start) {
            bounds.push_back(i.start);
            bounds.push_back(i.end);
        }
    }
    // Example: intervals [0,10) with order 0 and [5,20) with order 1 give bounds 0, 5, 10, 20 and
    // covers 0, 0, 1. The first interval leaves at 10 because its end is not inside it.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.start < b.start; });
    // Active intervals by order; those that ended are dropped when they come to the top.
    std::priority_queue<std::pair<size_t, uint64_t>, std::vector<std::pair<size_t, uint64_t>>,
                        std::greater<std::pair<size_t, uint64_t>>>
        active;
    size_t next = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const uint64_t at = bounds[i];
        // Intervals are sorted by start, so each one joins the heap once, when the segment start
        // reaches it. The heap keeps the smallest order on top, and an ended interval is only
        // removed when it reaches the top.
        for (; next < intervals.size() && intervals[next].start <= at; ++next)
            if (intervals[next].end > intervals[next].start)
                active.push({intervals[next].order, intervals[next].end});
        while (!active.empty() && active.top().second <= at)
            active.pop();
        cover.push_back(active.empty() ? kNoOrder : active.top().first);
    }
}

size_t coveringOrder(const std::vector<uint64_t>& bounds, const std::vector<size_t>& cover, uint64_t at)
{
    // With bounds 0, 5, 10, 20, a position of 7 finds 10 and so segment 1. A position of 20 gives
    // segment 3, which is past the three covers, so the result is kNoOrder.
    auto it = std::upper_bound(bounds.begin(), bounds.end(), at);
    if (it == bounds.begin())
        return kNoOrder;
    const size_t segment = size_t(it - bounds.begin()) - 1;
    return segment < cover.size() ? cover[segment] : kNoOrder;
}

const PositionIndex& positionIndex()
{
    if (gIndex.valid)
        return gIndex;
    PositionIndex index;
    std::vector<Interval> stream, main;
    // Walk order is kind 1 to 8 and head to tail within each list. The smallest order covering a
    // position is therefore the block the walk would reach first.
    for (int k = 0; k < kTextListCount; ++k) {
        uint64_t before = 0;
        for (const TextBlock* b = gLists[k].head; b != nullptr; b = b->next) {
            const size_t order = index.blocks.size();
            index.blocks.push_back({b, k + 1, before});
            const uint64_t streamEnd = uint64_t(b->streamPosition) + b->length;
            stream.push_back({b->streamPosition, streamEnd, order});
            // Only blocks with a successor are recorded, since streamPositionToFile maps such an
            // end to the successor's file offset.
            if (b->next != nullptr)
                index.ends.push_back({streamEnd, order});
            // Main blocks are also indexed by file offset. before sums the lengths of earlier main
            // blocks: lengths 512 then 300 give mainBefore 0 and 512.
            if (k == kTextMain - 1) {
                main.push_back({b->fileOffset, uint64_t(b->fileOffset) + b->length, order});
                before += b->length;
            }
        }
    }
    coverSegments(stream, index.streamBounds, index.streamCover);
    coverSegments(main, index.mainBounds, index.mainCover);
    // Sorted by end and then by order, so the blocks ending at one position form one run whose
    // last entry has the highest order.
    std::sort(index.ends.begin(), index.ends.end(), [](const BlockEnd& a, const BlockEnd& b) {
        return a.end != b.end ? a.end < b.end : a.order < b.order;
    });
    index.valid = true;
    gIndex = std::move(index);
    return gIndex;
}

// Scans a piece-table area: property groups, then the piece table itself, whose pieces become
// text blocks of the "WordDocument" stream (read through `word`).
bool scanPieceTable(const unsigned char* area, size_t size, bool word97, int documentUnicode,
                    uint32_t wordDocumentStart, const StreamChain& word)
{
    size_t pos = 0;
    while (pos < size) {
        const uint8_t type = area[pos];
        // A type byte of 0 is passed over together with the byte after it.
        if (type == 0) {
            pos += 2;
            continue;
        }
        // A 16-bit length at pos + 1 and the group's bytes from pos + 3. Groups are stored in the
        // order met, which is the order propertyGroupOf counts in.
        if (type == 1) {
            uint16_t length = 0;
            if (!readU16At(area, size, pos + 1, length) || !rangeInside(pos + 3, length, size))
                return false;
            storePropertyGroup(area + pos + 3, length);
            pos += 3 + size_t(length);
            continue;
        }
        if (type != 2) {
            reportMessage(0, "Unknown type of 'fastsaved' format");
            return false;
        }
        // A 32-bit length at pos + 1, then from pos + 5 the table: pieces + 1 four-byte character
        // positions, then pieces eight-byte descriptors. That is 4 bytes plus 12 per piece, so a
        // length of 40 gives 3 pieces, in 16 + 24 bytes.
        uint32_t length = 0;
        if (!readU32At(area, size, pos + 1, length))
            return false;
        if (word97) {
            if (length < 4)
                return false;
        } else {
            length &= 0xFFFF; // Word 6 and 7 keep the length in 16 bits
        }
        const uint64_t pieces = length < 4 ? 0 : (uint64_t(length) - 4) / 12;
        // A table with no pieces succeeds and adds nothing.
        if (pieces == 0)
            return true;
        const size_t positions = pos + 5;
        const uint64_t descriptors = positions + 4 * (pieces + 1);
        if (!rangeInside(positions, 4 * (pieces + 1) + 8 * pieces, size))
            return false;
        // Piece i spans characters first up to last. Its byte offset in the stream comes from
        // descriptor bytes 2 to 5, and its modifier from bytes 6 and 7.
        for (uint64_t i = 0; i < pieces; ++i) {
            const uint32_t first = getU32(area, size, size_t(positions + 4 * i));
            const uint32_t last = getU32(area, size, size_t(positions + 4 * (i + 1)));
            if (last < first)
                return false; // character positions never decrease
            uint32_t offset = getU32(area, size, size_t(descriptors + 8 * i + 2));
            const uint16_t modifier = getU16(area, size, size_t(descriptors + 8 * i + 6));
            int unicode = documentUnicode;
            if (word97) {
                // In a Word 97 table, bit 0x40000000 selects 8-bit text: the bit is cleared and
                // the offset halved, so 0x40000800 becomes 0x400. Without the bit the piece is
                // 16-bit. Word 6/7 pieces take documentUnicode.
                if (offset & 0x40000000u) {
                    offset = (offset & ~0x40000000u) >> 1;
                    unicode = 0;
                } else {
                    unicode = 1;
                }
            }
            if (!addStreamText(offset, last - first, unicode, modifier, wordDocumentStart, word.depot,
                               word.depotLength, word.blockSize))
                return false;
        }
        // Only the first type-2 entry is read; anything after it is ignored.
        return true;
    }
    return true;
}

} // namespace

bool appendTextBlock(const TextBlock& block)
{
    if (block.fileOffset == kNoPosition || block.streamPosition == kNoPosition || block.length == 0 ||
        (block.isUnicode && block.length % 2 != 0) ||
        uint64_t(block.fileOffset) + block.length > kNoPosition ||
        uint64_t(block.streamPosition) + block.length > kNoPosition) {
        // A block whose end does not fit the 32-bit positions is refused as well.
        reportMessage(0, "Software (textblock) error");
        return false;
    }
    // The index is dropped before the list changes, so the next lookup rebuilds it.
    dropPositionIndex();
    TextList& main = gLists[kTextMain - 1];
    TextBlock* last = main.tail;
    // Example: a last block at file offset 1000, stream 0, length 512, followed by a block at
    // 1512, stream 512, length 100 with the same flag and modifier, becomes one block of length
    // 612.
    if (last != nullptr && uint64_t(last->fileOffset) + last->length == block.fileOffset &&
        uint64_t(last->streamPosition) + last->length == block.streamPosition &&
        (last->isUnicode != 0) == (block.isUnicode != 0) &&
        last->propertyModifier == block.propertyModifier &&
        uint64_t(last->length) + block.length <= kNoPosition - last->fileOffset) {
        last->length += block.length;
        return true;
    }
    // The copy belongs to the main list and is freed by freeBlocks.
    TextBlock* copy = static_cast<TextBlock*>(checkedMalloc(sizeof(TextBlock)));
    *copy = block;
    appendToList(main, copy);
    return true;
}

bool addStreamText(uint32_t streamOffset, uint32_t characters, int isUnicode,
                   uint16_t propertyModifier, uint32_t startBlock, const uint32_t* depot,
                   size_t depotLength, size_t blockSize)
{
    if (blockSize != kBigBlockSize && blockSize != kSmallBlockSize)
        return false;
    // The chain is walked block by block from the block holding streamOffset. Example: with
    // 512-byte blocks, offset 1300 and 300 16-bit characters give 600 bytes. They start in block 2
    // at 276, so the pieces hold 236 and 364 bytes, at stream positions 1300 and 1536.
    uint64_t bytes = isUnicode ? 2 * uint64_t(characters) : characters;
    uint64_t position = streamOffset;
    size_t index = streamOffset / blockSize;
    uint64_t inBlock = streamOffset % blockSize;
    while (bytes > 0) {
        uint32_t block = 0;
        if (!chainBlockAt(startBlock, depot, depotLength, blockSize, index, &block))
            return false;
        // Only the first piece can start inside a block; inBlock is 0 for every later piece.
        const uint64_t length = std::min<uint64_t>(bytes, blockSize - inBlock);
        // A small block beyond the small-block stream has no place in the file.
        const long blockStart = blockFileOffset(block, blockSize);
        if (blockStart <= 0)
            return false;
        const uint64_t fileOffset = uint64_t(blockStart) + inBlock;
        TextBlock piece{};
        // Positions beyond 32 bits become kNoPosition, which appendTextBlock refuses, so the whole
        // call returns false.
        piece.fileOffset = fileOffset > kNoPosition ? kNoPosition : uint32_t(fileOffset);
        piece.streamPosition = position > kNoPosition ? kNoPosition : uint32_t(position);
        piece.length = uint32_t(length);
        piece.isUnicode = isUnicode ? 1 : 0;
        piece.propertyModifier = propertyModifier;
        if (!appendTextBlock(piece))
            return false;
        inBlock = 0;
        bytes -= length;
        position += length;
        ++index;
    }
    return true;
}

bool readPieceTableFromMainStream(FILE* file, int isUnicode, uint32_t wordDocumentStart,
                                  const uint32_t* bigBlockDepot, size_t depotLength,
                                  const unsigned char* fib, size_t fibLength)
{
    // The area's offset and length come from fixed places in the fib bytes; a fib too short to
    // hold them gives false.
    uint32_t offset = 0, length = 0;
    if (!readU32At(fib, fibLength, 0x160, offset) || !readU32At(fib, fibLength, 0x164, length))
        return false;
    // The area lies in the file: a length beyond the file's size is damage.
    const long fileLength = openFileLength(file);
    if (fileLength < 0 || uint64_t(length) > uint64_t(fileLength))
        return false;
    const StreamChain word = wordDocumentChain(bigBlockDepot, depotLength);
    // The buffer is allocated only after the length check, so a damaged length cannot ask for more
    // memory than the file's size.
    std::vector<unsigned char> area(length);
    if (!readFromChain(file, wordDocumentStart, word.depot, word.depotLength, word.blockSize,
                       area.data(), offset, length))
        return false;
    return scanPieceTable(area.data(), area.size(), false, isUnicode, wordDocumentStart, word);
}

bool readPieceTableFromTableStream(FILE* file, const DocumentStreams& streams,
                                   const uint32_t* bigBlockDepot, size_t bigLength,
                                   const uint32_t* smallBlockDepot, size_t smallLength,
                                   const unsigned char* fib, size_t fibLength)
{
    uint32_t offset = 0, length = 0;
    if (!readU32At(fib, fibLength, 0x1A2, offset) || !readU32At(fib, fibLength, 0x1A6, length))
        return false;
    // An empty table stream, or an area reaching past its end, is refused.
    if (streams.tableSize == 0 || !rangeInside(offset, length, streams.tableSize))
        return false;
    std::vector<unsigned char> area(length);
    bool read;
    // A table stream below kSmallStreamLimit lies in the small-block stream and is read through
    // the small block depot.
    if (streams.tableSize < kSmallStreamLimit)
        read = readFromChain(file, streams.tableStart, smallBlockDepot, smallLength, kSmallBlockSize,
                             area.data(), offset, length);
    else
        read = readFromChain(file, streams.tableStart, bigBlockDepot, bigLength, kBigBlockSize,
                             area.data(), offset, length);
    if (!read)
        return false;
    // documentUnicode is 0 because scanPieceTable sets the width of each Word 97 piece from its
    // own descriptor.
    return scanPieceTable(area.data(), area.size(), true, 0, streams.wordDocumentStart,
                          wordDocumentChain(bigBlockDepot, bigLength));
}

void splitTextLists(FILE* file, const uint32_t counts[kTextListCount], bool roundUp, size_t blockSize)
{
    // Readers and index are reset first because both point into blocks that this function moves,
    // cuts and frees.
    resetReaders();
    dropPositionIndex();
    TextList& main = gLists[kTextMain - 1];
    freeBlocks(gPending);
    gPending = main.head;
    main.head = nullptr;
    main.tail = nullptr;
    for (int k = 0; k < kTextListCount; ++k) {
        TextList& list = gLists[k];
        uint64_t remaining = counts != nullptr ? counts[k] : 0;
        // counts are in characters. Blocks move whole to list k until the count runs out, cutting
        // the block where it ends.
        while (remaining > 0 && gPending != nullptr) {
            TextBlock* block = gPending;
            const uint64_t characters = charactersIn(*block);
            if (characters <= remaining) {
                gPending = block->next;
                appendToList(list, block);
                remaining -= characters;
                continue;
            }
            // The count ends inside this block: its second part goes on to the next lists.
            const uint32_t keep = uint32_t(block->isUnicode ? 2 * remaining : remaining);
            TextBlock* rest = static_cast<TextBlock*>(checkedMalloc(sizeof(TextBlock)));
            *rest = *block;
            rest->fileOffset += keep;
            rest->streamPosition += keep;
            rest->length -= keep;
            block->length = keep;
            gPending = rest;
            appendToList(list, block);
            remaining = 0;
        }
    }
    // Blocks beyond the sum of the counts are freed; with null counts, every block is.
    freeBlocks(gPending);
    gPending = nullptr;

    // Emptied blank lists make hasTextBoxText and hasHeaderTextBoxText false.
    for (int kind : {kTextBoxes, kTextHeaderBoxes}) {
        TextList& list = gLists[kind - 1];
        if (isBlankText(file, list.head))
            freeList(list);
    }

    // Example: with 512-byte blocks, a length of 300 becomes 512. Each list's last block is left
    // as it is, and a block whose rounded end would pass kNoPosition keeps its length.
    if (roundUp && blockSize > 0) {
        for (TextList& list : gLists) {
            for (TextBlock* block = list.head; block != nullptr && block->next != nullptr;
                 block = block->next) {
                const uint64_t rounded =
                    (uint64_t(block->length) + blockSize - 1) / blockSize * blockSize;
                if (rounded + block->fileOffset <= kNoPosition &&
                    rounded + block->streamPosition <= kNoPosition)
                    block->length = uint32_t(rounded);
            }
        }
    }
}

// One reader for kinds 1, 6, 7 and 8, one for footnotes, one for headers.
TextReader gTextReaders[3];

// The low byte is read first and the high byte second. Positions and modifier come from the low
// byte's read, since the second read's outputs are discarded.
int nextCharacterThroughWindows(FILE* file, int kind, long* fileOffset, long* streamPosition,
                                uint16_t* propertyModifier)
{
    TextReader* reader = textReaderOf(kind);
    int character = -1;
    if (reader != nullptr) {
        const TextBlock* head = gLists[kind - 1].head;
        const TextBlock* from = nullptr;
        character = readListByte(file, *reader, head, fileOffset, streamPosition, propertyModifier, &from);
        if (character >= 0 && from->isUnicode) {
            long ignoredOffset, ignoredPosition;
            uint16_t ignoredModifier;
            const int high = readListByte(file, *reader, head, &ignoredOffset, &ignoredPosition,
                                          &ignoredModifier, &from);
            // A 16-bit character cut off by the end of the list gives -1.
            character = high < 0 ? -1 : character | (high << 8);
        }
        // Only 16-bit text can form 0xFFFF, because an 8-bit character is at most 0xFF.
        if (character >= 0 && (character & 0xFFFF) == 0xFFFF)
            character = -1; // the end marker
    }
    if (character < 0) {
        if (fileOffset != nullptr)
            *fileOffset = -1;
        if (streamPosition != nullptr)
            *streamPosition = -1;
        if (propertyModifier != nullptr)
            *propertyModifier = 0;
    }
    return character;
}

long streamPositionToFile(long streamPosition, int* kind)
{
    if (kind != nullptr)
        *kind = 0;
    if (streamPosition < 0)
        return -1;
    const PositionIndex& index = positionIndex();
    const uint64_t p = uint64_t(streamPosition);
    // The covering block gives the file offset directly. Example: a block at stream 100, file
    // 5000, length 200 maps position 150 to 5050.
    const size_t order = coveringOrder(index.streamBounds, index.streamCover, p);
    if (order != kNoOrder) {
        const IndexedBlock& hit = index.blocks[order];
        if (kind != nullptr)
            *kind = hit.kind;
        return long(hit.block->fileOffset + (p - hit.block->streamPosition));
    }
    // The last block in list order that ends at p and has a successor names that successor.
    auto ends = std::equal_range(index.ends.begin(), index.ends.end(), BlockEnd{p, 0},
                                 [](const BlockEnd& a, const BlockEnd& b) { return a.end < b.end; });
    if (ends.first == ends.second)
        return -1;
    const IndexedBlock& last = index.blocks[(ends.second - 1)->order];
    if (kind != nullptr)
        *kind = last.kind;
    return long(last.block->next->fileOffset);
}

long streamPositionToFileOffset(long streamPosition)
{
    return streamPositionToFile(streamPosition, nullptr);
}

long mainTextPosition(long fileOffset)
{
    if (fileOffset < 0)
        return -1;
    const PositionIndex& index = positionIndex();
    const uint64_t offset = uint64_t(fileOffset);
    // Example: main blocks of 512 bytes, then 300 bytes at file offset 4096, map offset 4100 to
    // 512 + 4 = 516.
    const size_t order = coveringOrder(index.mainBounds, index.mainCover, offset);
    if (order == kNoOrder)
        return -1;
    const IndexedBlock& hit = index.blocks[order];
    return long(hit.mainBefore + (offset - hit.block->fileOffset));
}

bool hasTextBoxText()
{
    const TextBlock* head = gLists[kTextBoxes - 1].head;
    return head != nullptr && head->length != 0;
}

bool hasHeaderTextBoxText()
{
    const TextBlock* head = gLists[kTextHeaderBoxes - 1].head;
    return head != nullptr && head->length != 0;
}

const TextBlock* textListHead(int kind)
{
    // Kinds outside 1 to 8 give null instead of indexing outside gLists.
    if (kind < 1 || kind > kTextListCount)
        return nullptr;
    return gLists[kind - 1].head;
}

void storePropertyGroup(const unsigned char* bytes, uint16_t length)
{
    // Grows by kPropertyGroupGrowth slots when full; checkedRealloc keeps the stored pointers.
    if (gGroupCount == gGroupCapacity) {
        const size_t capacity = gGroupCapacity + kPropertyGroupGrowth;
        gGroups = static_cast<unsigned char**>(checkedRealloc(gGroups, capacity * sizeof *gGroups));
        gGroupCapacity = capacity;
    }
    // Two bytes more than length, for the little-endian length in front. With length 0 or null
    // bytes only that length is written.
    unsigned char* group = static_cast<unsigned char*>(checkedMalloc(size_t(length) + 2));
    group[0] = uint8_t(length);
    group[1] = uint8_t(length >> 8);
    if (length > 0 && bytes != nullptr)
        std::memcpy(group + 2, bytes, length);
    gGroups[gGroupCount++] = group;
}

const unsigned char* propertyGroupOf(uint16_t modifier)
{
    if (modifier == 0)
        return nullptr;
    // An even modifier builds an inline group of length 2. Example: 0x1234 gives the bytes 0x1A,
    // from bits 1 to 7, and 0x12, from the high byte.
    if ((modifier & 1) == 0) {
        gInlineGroup[0] = 2;
        gInlineGroup[1] = 0;
        gInlineGroup[2] = uint8_t((modifier >> 1) & 0x7F);
        gInlineGroup[3] = uint8_t(modifier >> 8);
        return gInlineGroup;
    }
    // An odd modifier names stored group modifier / 2, counted from 0 in storing order: 7 names
    // group 3.
    const size_t index = modifier / 2;
    return index < gGroupCount ? gGroups[index] : nullptr;
}

size_t propertyGroupCount()
{
    return gGroupCount;
}

void releasePropertyGroups()
{
    for (size_t i = 0; i < gGroupCount; ++i)
        std::free(gGroups[i]);
    std::free(gGroups);
    gGroups = nullptr;
    gGroupCount = 0;
    gGroupCapacity = 0;
}

void releaseTextLists()
{
    for (TextList& list : gLists)
        freeList(list);
    freeBlocks(gPending);
    gPending = nullptr;
    resetReaders();
    dropPositionIndex();
}
