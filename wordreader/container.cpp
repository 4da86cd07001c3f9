// The compound-file container: opening (header, depots, directory, stream lookup) and reads
// of a stream through its block chain. Every chain walk is bounded by its depot and stops at a
// cycle; every size taken from the file is checked against the file before it is allocated.
#include "wordreader/container.h"

#include "wordreader/bytes.h"
#include "wordreader/messages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const size_t kEntriesPerDepotBlock = kBigBlockSize / 4;
const size_t kHeaderDepotBlocks = 109;
const size_t kEntriesPerExtensionBlock = 127;
const size_t kDirectoryEntrySize = 128;
const size_t kSmallBlocksPerBigBlock = kBigBlockSize / kSmallBlockSize;
// Steps of the directory walk: a damaged tree (a cycle of siblings) ends here.
const int kDirectoryStepLimit = 25;
// Chains kept in the chain cache of the open container's depots.
const size_t kCachedChains = 64;

const char kBigDepotDamaged[] = "The Big Block Depot is damaged";
const char kSmallDepotDamaged[] = "The Small Block Depot is damaged";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<uint32_t[], FreeDeleter> DepotBuffer;

// The small-block stream list: the big blocks holding the small-block stream, in chain order.
uint32_t* gSmallStreamList = nullptr;
size_t gSmallStreamCount = 0;

// How a chain ends: at the end marker, at a block number outside its depot, or at a block it
// already passed (a cycle).
enum ChainEnd { kChainEnded, kChainLeftDepot, kChainCycled };

struct Chain {
    const uint32_t* depot = nullptr;
    size_t depotLength = 0;
    uint32_t start = kEndOfChain;
    std::vector<uint32_t> blocks; // the valid blocks, in chain order, each once
    ChainEnd end = kChainEnded;
};

// Walks a chain once; the walk is bounded by the depot's length.
void walkChain(uint32_t start, const uint32_t* depot, size_t depotLength, Chain& chain)
{
    chain.depot = depot;
    chain.depotLength = depotLength;
    chain.start = start;
    chain.blocks.clear();
    chain.end = kChainEnded;
    std::vector<bool> seen(depotLength, false);
    uint32_t block = start;
    while (block != kEndOfChain) {
        if (depot == nullptr || block >= depotLength) {
            chain.end = kChainLeftDepot;
            return;
        }
        if (seen[block]) {
            chain.end = kChainCycled;
            return;
        }
        seen[block] = true;
        chain.blocks.push_back(block);
        block = depot[block];
    }
}

// Depots of the open container: their chains are walked once and kept, so that many reads
// of one stream do not walk its chain from the start each time. Only depots that the
// container itself allocated are cached, and their chains are dropped when they are freed.
std::vector<const uint32_t*> gCachedDepots;
std::vector<Chain> gChains;

// The open containers whose "WordDocument" stream lies in the small-block stream, by their big
// block depot: wordDocumentChain hands their readers the small block depot instead.
struct SmallWordDocument {
    const uint32_t* bigDepot;
    const uint32_t* smallDepot;
    size_t smallLength;
};
std::vector<SmallWordDocument> gSmallWordDocuments;

bool isCachedDepot(const uint32_t* depot)
{
    return depot != nullptr &&
           std::find(gCachedDepots.begin(), gCachedDepots.end(), depot) != gCachedDepots.end();
}

void forgetDepot(const uint32_t* depot)
{
    if (depot == nullptr)
        return;
    gCachedDepots.erase(std::remove(gCachedDepots.begin(), gCachedDepots.end(), depot),
                        gCachedDepots.end());
    gChains.erase(std::remove_if(gChains.begin(), gChains.end(),
                                 [depot](const Chain& c) { return c.depot == depot; }),
                  gChains.end());
    gSmallWordDocuments.erase(std::remove_if(gSmallWordDocuments.begin(), gSmallWordDocuments.end(),
                                             [depot](const SmallWordDocument& w) {
                                                 return w.bigDepot == depot || w.smallDepot == depot;
                                             }),
                              gSmallWordDocuments.end());
    if (gCachedDepots.empty()) {
        std::vector<const uint32_t*>().swap(gCachedDepots);
        std::vector<Chain>().swap(gChains);
        std::vector<SmallWordDocument>().swap(gSmallWordDocuments);
    }
}

const Chain& chainOf(uint32_t start, const uint32_t* depot, size_t depotLength, Chain& scratch)
{
    if (!isCachedDepot(depot)) {
        walkChain(start, depot, depotLength, scratch);
        return scratch;
    }
    for (const Chain& c : gChains)
        if (c.depot == depot && c.depotLength == depotLength && c.start == start)
            return c;
    if (gChains.size() >= kCachedChains)
        gChains.erase(gChains.begin());
    gChains.emplace_back();
    walkChain(start, depot, depotLength, gChains.back());
    return gChains.back();
}

long bigBlockOffset(uint64_t block)
{
    return long((block + 1) * kBigBlockSize);
}

// Follows a chain through the big block depot, giving each block to visit until it returns
// false; a block outside the depot or met twice is fatal. Returns the number of blocks given.
template <typename Visit>
size_t followBigChain(uint32_t start, const uint32_t* depot, size_t depotLength, Visit visit)
{
    std::vector<bool> seen(depotLength, false);
    size_t count = 0;
    for (uint32_t block = start; block != kEndOfChain; block = depot[block]) {
        if (block >= depotLength || seen[block])
            reportMessage(1, "%s", kBigDepotDamaged);
        seen[block] = true;
        ++count;
        if (!visit(block))
            break;
    }
    return count;
}

} // namespace

StreamChain wordDocumentChain(const uint32_t* bigBlockDepot, size_t bigLength)
{
    if (bigBlockDepot != nullptr)
        for (const SmallWordDocument& w : gSmallWordDocuments)
            if (w.bigDepot == bigBlockDepot)
                return {w.smallDepot, w.smallLength, kSmallBlockSize};
    return {bigBlockDepot, bigLength, kBigBlockSize};
}

bool sameStreamName(const char* a, const char* b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        if (lower((unsigned char)*a) != lower((unsigned char)*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool readBytesAt(void* buffer, size_t length, long offset, FILE* file)
{
    return readFileBytesAt(file, offset, buffer, length);
}

uint32_t readLong(FILE* file, long offset)
{
    uint32_t value = 0;
    if (!readFileU32At(file, offset, value))
        reportMessage(1, "Read long 0x%lx not possible", offset);
    return value;
}

int readDepotBlock(FILE* file, uint32_t* out, size_t count, long offset)
{
    if (count == 0 || out == nullptr)
        return 0;
    unsigned char block[kBigBlockSize];
    if (!readBytesAt(block, sizeof block, offset, file)) {
        reportMessage(0, "Reading big block from 0x%lx is not possible", offset);
        return 0;
    }
    size_t n = std::min(count, kEntriesPerDepotBlock);
    for (size_t i = 0; i < n; ++i)
        out[i] = getU32(block, sizeof block, 4 * i);
    return int(n);
}

long blockFileOffset(uint32_t block, size_t blockSize)
{
    if (blockSize == kBigBlockSize)
        return bigBlockOffset(block);
    if (blockSize != kSmallBlockSize)
        return 0;
    size_t index = block / kSmallBlocksPerBigBlock;
    if (gSmallStreamList == nullptr || index >= gSmallStreamCount)
        return 0;
    return bigBlockOffset(gSmallStreamList[index]) +
           long((block % kSmallBlocksPerBigBlock) * kSmallBlockSize);
}

bool readFromChain(FILE* file, uint32_t startBlock, const uint32_t* depot, size_t depotLength,
                   size_t blockSize, unsigned char* buffer, size_t offset, size_t size)
{
    if (size == 0)
        return true;
    if (buffer == nullptr || (blockSize != kBigBlockSize && blockSize != kSmallBlockSize))
        return false;
    Chain scratch;
    const Chain& chain = chainOf(startBlock, depot, depotLength, scratch);
    size_t index = offset / blockSize;
    offset %= blockSize;
    while (size > 0) {
        if (index >= chain.blocks.size()) {
            if (chain.end == kChainEnded)
                return false;
            reportMessage(1, "%s", blockSize < kBigBlockSize ? kSmallDepotDamaged : kBigDepotDamaged);
        }
        long at = blockFileOffset(chain.blocks[index], blockSize);
        size_t n = std::min(blockSize - offset, size);
        // A small block beyond the small-block stream has no place in the file.
        if (at == 0 || !readBytesAt(buffer, n, at + long(offset), file)) {
            reportMessage(0, "Read big block 0x%lx not possible", at == 0 ? 0L : at + long(offset));
            return false;
        }
        size -= n;
        buffer += n;
        offset = 0;
        ++index;
    }
    return true;
}

bool chainBlockAt(uint32_t startBlock, const uint32_t* depot, size_t depotLength, size_t blockSize,
                  size_t index, uint32_t* block)
{
    Chain scratch;
    const Chain& chain = chainOf(startBlock, depot, depotLength, scratch);
    if (index < chain.blocks.size()) {
        if (block != nullptr)
            *block = chain.blocks[index];
        return true;
    }
    if (chain.end == kChainEnded)
        return false;
    reportMessage(1, "%s", blockSize < kBigBlockSize ? kSmallDepotDamaged : kBigDepotDamaged);
    return false;
}

void buildSmallStreamList(uint32_t rootStart, const uint32_t* bigBlockDepot, size_t depotLength)
{
    releaseSmallStreamList();
    if (rootStart == kEndOfChain || depotLength == 0 || bigBlockDepot == nullptr)
        return;
    std::vector<uint32_t> blocks;
    followBigChain(rootStart, bigBlockDepot, depotLength, [&](uint32_t block) {
        blocks.push_back(block);
        return blocks.size() < depotLength;
    });
    gSmallStreamList = static_cast<uint32_t*>(checkedCalloc(blocks.size(), sizeof(uint32_t)));
    std::copy(blocks.begin(), blocks.end(), gSmallStreamList);
    gSmallStreamCount = blocks.size();
}

void releaseSmallStreamList()
{
    std::free(gSmallStreamList);
    gSmallStreamList = nullptr;
    gSmallStreamCount = 0;
}

void parseDirectoryEntry(const unsigned char* raw, DirectoryEntry* entry)
{
    std::memset(entry, 0, sizeof *entry);
    const size_t size = kDirectoryEntrySize;
    entry->leftSibling = getU32(raw, size, 0x44);
    entry->rightSibling = getU32(raw, size, 0x48);
    entry->child = getU32(raw, size, 0x4C);
    entry->startBlock = getU32(raw, size, 0x74);
    entry->size = getU32(raw, size, 0x78);
    entry->type = getU8(raw, size, 0x42);
    entry->level = INT_MAX;
    // The name field holds at most 32 UTF-16 characters, whatever its length field says.
    size_t nameLength = std::min<size_t>(getU16(raw, size, 0x40), 64);
    size_t n = (nameLength + 1) / 2;
    if (n < 2)
        return;
    for (size_t i = 0; i < n; ++i)
        entry->name[i] = char(raw[2 * i]);
    entry->name[n - 1] = '\0';
}

void walkDirectoryTree(DirectoryEntry* entries, size_t count, uint32_t entry, int level, int steps)
{
    if (entries == nullptr || entry >= count)
        return;
    if (steps > kDirectoryStepLimit || entries[entry].level <= level)
        return;
    ++steps;
    for (;;) {
        DirectoryEntry& e = entries[entry];
        e.level = level;
        if (e.child != kNoEntry)
            walkDirectoryTree(entries, count, e.child, level + 1, steps);
        if (e.rightSibling != kNoEntry)
            walkDirectoryTree(entries, count, e.rightSibling, level, steps);
        if (e.leftSibling == kNoEntry || e.leftSibling >= count)
            return;
        entry = e.leftSibling;
        if (steps == kDirectoryStepLimit + 1)
            return;
        ++steps;
        if (entries[entry].level <= level)
            return;
    }
}

bool openCompoundFile(FILE* file, long fileSize, CompoundFile* out)
{
    if (out == nullptr)
        return false;
    std::memset(out, 0, sizeof *out);
    out->smallStreamStart = kEndOfChain;
    if (file == nullptr || fileSize < 0)
        return false;
    // A last block cut short, or stray bytes after the last whole block, still count as a
    // block: it is read as far as the file goes, and only when the depot blocks give it an
    // entry.
    const uint64_t wholeBlocks = uint64_t(fileSize) / kBigBlockSize;
    const uint64_t blocksInFile = (uint64_t(fileSize) + kBigBlockSize - 1) / kBigBlockSize;
    if (wholeBlocks < 1 || blocksInFile < 3)
        return false;
    const size_t wholeLength = size_t(wholeBlocks - 1);
    size_t bigLength = size_t(blocksInFile - 1);

    const uint32_t depotBlockCount = readLong(file, 0x2C);
    const uint32_t directoryStart = readLong(file, 0x30);
    uint32_t smallDepotBlock = readLong(file, 0x3C);
    uint32_t extensionBlock = readLong(file, 0x44);
    uint32_t rootStart = kEndOfChain;
    uint32_t rootSize = 0;
    if (directoryStart != kEndOfChain) {
        const long root = bigBlockOffset(directoryStart);
        rootStart = readLong(file, root + 0x74);
        rootSize = readLong(file, root + 0x78);
    }

    // The depot blocks are blocks of the file: more of them than the file holds is damage.
    if (depotBlockCount == 0 || depotBlockCount > bigLength)
        return false;
    const size_t blocksNeeded = (bigLength + kEntriesPerDepotBlock - 1) / kEntriesPerDepotBlock;
    const size_t listLength = std::min<size_t>(depotBlockCount, blocksNeeded);
    std::vector<uint32_t> depotList;
    depotList.reserve(listLength);
    for (size_t k = 0; k < std::min(listLength, kHeaderDepotBlocks); ++k)
        depotList.push_back(readLong(file, long(0x4C + 4 * k)));
    if (extensionBlock != kEndOfChain && depotBlockCount > kHeaderDepotBlocks) {
        // Each extension block gives at least one entry, so this ends after listLength blocks.
        while (depotList.size() < listLength) {
            unsigned char block[kBigBlockSize];
            const long at = bigBlockOffset(extensionBlock);
            if (!readBytesAt(block, sizeof block, at, file)) {
                reportMessage(0, "Reading big block from 0x%lx is not possible", at);
                return false;
            }
            size_t take = std::min(listLength - depotList.size(), kEntriesPerExtensionBlock);
            for (size_t k = 0; k < take; ++k)
                depotList.push_back(getU32(block, sizeof block, 4 * k));
            extensionBlock = getU32(block, sizeof block, 508);
            if (extensionBlock == kEndOfChain)
                break;
        }
    }

    // Big block depot: one entry per block of the file after the header.
    DepotBuffer bigDepot(static_cast<uint32_t*>(checkedCalloc(bigLength, sizeof(uint32_t))));
    size_t filled = 0;
    for (size_t j = 0; j < depotList.size() && filled < bigLength; ++j) {
        int got = readDepotBlock(file, bigDepot.get() + filled, bigLength - filled,
                                 bigBlockOffset(depotList[j]));
        if (got == 0 && filled < wholeLength)
            return false;
        if (got == 0)
            break; // only the entry of the part block is missing
        filled += size_t(got);
    }
    if (filled < wholeLength)
        return false;
    bigLength = filled;

    // Small block depot: one entry per 64-byte block of the small-block stream, which lies
    // in blocks of the file and so cannot be larger than the file.
    if (uint64_t(rootSize) > uint64_t(bigLength) * kBigBlockSize)
        return false;
    const size_t smallLength = rootSize / kSmallBlockSize;
    DepotBuffer smallDepot(static_cast<uint32_t*>(checkedCalloc(smallLength, sizeof(uint32_t))));
    filled = 0;
    if (smallLength > 0) {
        bool failed = false;
        followBigChain(smallDepotBlock, bigDepot.get(), bigLength, [&](uint32_t block) {
            int got = readDepotBlock(file, smallDepot.get() + filled, smallLength - filled,
                                     bigBlockOffset(block));
            if (got == 0) {
                failed = true;
                return false;
            }
            filled += size_t(got);
            return filled < smallLength;
        });
        if (failed || filled < smallLength)
            return false;
    }

    // Directory: four entries per block of its chain.
    if (directoryStart == kEndOfChain) {
        reportMessage(0, "No Rootlist found");
        return false;
    }
    std::vector<uint32_t> directoryBlocks;
    followBigChain(directoryStart, bigDepot.get(), bigLength, [&](uint32_t block) {
        directoryBlocks.push_back(block);
        return true;
    });
    const size_t entryCount = directoryBlocks.size() * 4;
    std::vector<DirectoryEntry> entries(entryCount);
    for (size_t i = 0; i < entryCount; ++i) {
        unsigned char raw[kDirectoryEntrySize];
        const long at = bigBlockOffset(directoryBlocks[i / 4]) + long((i % 4) * kDirectoryEntrySize);
        if (!readBytesAt(raw, sizeof raw, at, file)) {
            reportMessage(0, "Reading PPS %d is not possible", int(i));
            return false;
        }
        parseDirectoryEntry(raw, &entries[i]);
    }
    size_t root = 0;
    for (size_t i = 0; i < entryCount; ++i)
        if (entries[i].type == 5)
            root = i;
    walkDirectoryTree(entries.data(), entryCount, uint32_t(root), 0, 0);
    // The walk passes over links that name no entry. Only those on the way to the streams
    // below the root matter: the root's child and the siblings among those streams. A broken
    // link inside a storage below them (an embedded object's, say) is never followed.
    auto broken = [entryCount](uint32_t link) { return link != kNoEntry && link >= entryCount; };
    bool damagedOnTheWay = broken(entries[root].child);
    for (const DirectoryEntry& e : entries)
        if (e.level == 1 && (broken(e.leftSibling) || broken(e.rightSibling)))
            damagedOnTheWay = true;

    // The streams the reader needs, among the streams directly below the root. A stream's
    // bytes lie in blocks of the file, so a size beyond what the file holds is cut to that:
    // readers size their buffers by these fields.
    const uint32_t largestStream = uint32_t(std::min<uint64_t>(uint64_t(bigLength) * kBigBlockSize, UINT32_MAX));
    for (DirectoryEntry& e : entries)
        e.size = std::min(e.size, largestStream);
    bool workbookSeen = false;
    bool found[3] = {false, false, false};
    DocumentStreams& streams = out->streams;
    for (const DirectoryEntry& e : entries) {
        if (e.level != 1 || e.type != 2 || e.name[0] == '\0' || e.size == 0)
            continue;
        if (sameStreamName(e.name, "WordDocument") && !found[0]) {
            found[0] = true;
            streams.wordDocumentStart = e.startBlock;
            streams.wordDocumentSize = e.size;
        } else if (sameStreamName(e.name, "0Table") && !found[1]) {
            found[1] = true;
            streams.table0Start = e.startBlock;
            streams.table0Size = e.size;
        } else if (sameStreamName(e.name, "1Table") && !found[2]) {
            found[2] = true;
            streams.table1Start = e.startBlock;
            streams.table1Size = e.size;
        } else if (sameStreamName(e.name, "Workbook") || sameStreamName(e.name, "Book")) {
            workbookSeen = true;
        }
    }
    if (!found[0]) {
        std::memset(&out->streams, 0, sizeof out->streams);
        if (workbookSeen)
            reportMessage(0, "Sorry, but this is an Excel spreadsheet");
        else if (damagedOnTheWay)
            reportMessage(0, "The Property Set Storage is damaged");
        else
            reportMessage(0, "This OLE file does not contain a Word document");
        return false;
    }

    out->bigBlockDepot = bigDepot.release();
    out->bigBlockDepotLength = bigLength;
    out->smallBlockDepot = smallDepot.release();
    out->smallBlockDepotLength = smallLength;
    out->smallStreamStart = rootStart;
    out->smallStreamSize = rootSize;
    gCachedDepots.push_back(out->bigBlockDepot);
    gCachedDepots.push_back(out->smallBlockDepot);
    if (streams.wordDocumentSize < kSmallStreamLimit)
        gSmallWordDocuments.push_back({out->bigBlockDepot, out->smallBlockDepot, smallLength});
    return true;
}

void releaseCompoundFile(CompoundFile* compound)
{
    if (compound == nullptr)
        return;
    forgetDepot(compound->bigBlockDepot);
    forgetDepot(compound->smallBlockDepot);
    std::free(compound->bigBlockDepot);
    std::free(compound->smallBlockDepot);
    std::memset(compound, 0, sizeof *compound);
    compound->smallStreamStart = kEndOfChain;
}
