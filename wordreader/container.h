// The OLE2 compound-file container of Word 6 and later documents: its header, the big and
// small block depots, the directory tree, the lookup of the streams the reader needs, and
// reads of a stream's bytes through its block chain. Only 512-byte big blocks and 64-byte
// small blocks are supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Depot entries: a chain ends at kEndOfChain; kFreeBlock marks an unused block.
const uint32_t kEndOfChain = 0xFFFFFFFEu;
const uint32_t kFreeBlock = 0xFFFFFFFFu;
// A directory link that names no entry.
const uint32_t kNoEntry = 0xFFFFFFFFu;

const size_t kBigBlockSize = 512;
const size_t kSmallBlockSize = 64;
// Streams below this size (other than the small-block stream itself) lie in 64-byte blocks of
// the small-block stream.
const uint32_t kSmallStreamLimit = 4096;

// The streams of a compound file that the reader uses, each by its first block and size
// (0 and 0 when absent). The document set-up copies the chosen table stream into tableStart
// and tableSize and then clears the "0Table" and "1Table" pairs.
struct DocumentStreams {
    uint32_t wordDocumentStart;
    uint32_t wordDocumentSize;
    uint32_t tableStart;
    uint32_t tableSize;
    uint32_t table0Start;
    uint32_t table0Size;
    uint32_t table1Start;
    uint32_t table1Size;
};

// One directory entry as the reader keeps it. The name holds the low byte of each UTF-16
// character, zero-terminated. level is the depth below the root found by walkDirectoryTree
// (the largest int for an entry never reached).
struct DirectoryEntry {
    uint32_t rightSibling;
    uint32_t leftSibling;
    uint32_t child;
    uint32_t startBlock;
    uint32_t size;
    int level;
    char name[32];
    unsigned char type;
};

// What an opened container keeps for the readers: the streams found and both depots with
// their lengths (entries). The depots are owned by the record: releaseCompoundFile frees them.
struct CompoundFile {
    DocumentStreams streams;
    uint32_t* bigBlockDepot;
    size_t bigBlockDepotLength;
    uint32_t* smallBlockDepot;
    size_t smallBlockDepotLength;
    uint32_t smallStreamStart;   // first big block of the small-block stream (root entry)
    uint32_t smallStreamSize;    // its size in bytes
};

// The depot, its length and the block size through which a stream is read.
struct StreamChain {
    const uint32_t* depot;
    size_t depotLength;
    size_t blockSize;
};

// How the "WordDocument" stream of the container whose big block depot is given is read:
// through the small block depot when the stream lies below the small-stream cutoff, else
// through that big block depot. A depot that no open container owns is taken as it is.
StreamChain wordDocumentChain(const uint32_t* bigBlockDepot, size_t bigLength);

// Whether two directory names are equal, letters compared without regard to case (ASCII).
bool sameStreamName(const char* a, const char* b);

// Exactly length bytes at a file offset; false for a negative offset, a failed seek or a
// short read.
bool readBytesAt(void* buffer, size_t length, long offset, FILE* file);

// The little-endian 32-bit value at a file offset. Unreadable: fatal "Read long 0x%lx not
// possible".
uint32_t readLong(FILE* file, long offset);

// Reads the 512-byte block at the offset and copies min(count, 128) little-endian entries to
// out; returns that number (0 for count 0). An unreadable block reports "Reading big block
// from 0x%lx is not possible" and returns 0.
int readDepotBlock(FILE* file, uint32_t* out, size_t count, long offset);

// File offset of a block: big blocks (512) at (block + 1) x 512; small blocks (64) inside the
// small-block stream list. 0 when a small block lies beyond the list, or for another size.
long blockFileOffset(uint32_t block, size_t blockSize);

// Copies size bytes, from byte offset onward, of the stream whose chain starts at startBlock
// into buffer. blockSize 512 walks the big block depot, 64 the small block depot (the small-
// block stream list must be built). A chain leaving its depot, or running round in a cycle,
// is fatal ("The Big Block Depot is damaged" / "The Small Block Depot is damaged"). A read
// that fails reports "Read big block 0x%lx not possible" and gives false; a chain that ends
// before size bytes gives false without a message. size 0 gives true at once.
bool readFromChain(FILE* file, uint32_t startBlock, const uint32_t* depot, size_t depotLength,
                   size_t blockSize, unsigned char* buffer, size_t offset, size_t size);

// The block at position `index` (0 = startBlock) of a chain through the depot, in *block.
// False when the chain ends before it; a chain leaving its depot or running round in a cycle
// is fatal (the message of blockSize's depot, as for readFromChain).
bool chainBlockAt(uint32_t startBlock, const uint32_t* depot, size_t depotLength, size_t blockSize,
                  size_t index, uint32_t* block);

// Builds (and frees) the process-wide list of the big blocks holding the small-block stream,
// from the root entry's first block through the big block depot. A chain leaving the depot
// is fatal ("The Big Block Depot is damaged").
void buildSmallStreamList(uint32_t rootStart, const uint32_t* bigBlockDepot, size_t depotLength);
void releaseSmallStreamList();

// Gives each entry reachable from `entry` the smallest depth found within the step limit
// (entries not reached keep the largest int). count bounds every link; a cycle ends at the
// limit.
void walkDirectoryTree(DirectoryEntry* entries, size_t count, uint32_t entry, int level, int steps);

// Converts one 128-byte on-disk directory entry (level set to the largest int).
void parseDirectoryEntry(const unsigned char* raw, DirectoryEntry* entry);

// Opens the container of a file of fileSize bytes: header, big block depot, small block
// depot, directory and stream lookup. True with *out filled (its depots allocated); false
// after the container's message (if any) with *out empty and nothing left allocated.
// Fatal conditions throw WordFatalError and leave nothing allocated either.
// A last block cut short (or a few bytes after the last whole block) counts as a block, read
// as far as the file goes. Stream names are compared without regard to case. Only the links
// on the way from the root to the streams directly below it must be sound: a damaged link
// elsewhere (inside an embedded object's storage, say) is passed over.
bool openCompoundFile(FILE* file, long fileSize, CompoundFile* out);

// Frees both depots of the record and empties it; safe on an empty or already released one.
void releaseCompoundFile(CompoundFile* compound);

// Releases the record on every way out of a scope, a fatal error's included.
struct CompoundFileHolder {
    CompoundFile file{};
    CompoundFileHolder() = default;
    CompoundFileHolder(const CompoundFileHolder&) = delete;
    CompoundFileHolder& operator=(const CompoundFileHolder&) = delete;
    ~CompoundFileHolder() { releaseCompoundFile(&file); }
};
