// A writer of compound files (OLE2 version 3, 512-byte sectors, 64-byte mini sectors) for
// tests: header, big block depot with extension blocks when more than 109 depot blocks are
// needed, small block depot and small-block stream, a directory tree of storages and streams.
// The image it returns knows where everything lies, so that a test can damage exactly the
// field it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cfb {

typedef std::vector<unsigned char> Bytes;

// Little-endian writes into a byte array (the position must already exist).
void putU16(Bytes& b, size_t offset, uint16_t v);
void putU32(Bytes& b, size_t offset, uint32_t v);

const uint32_t kEnd = 0xFFFFFFFEu;       // end of a chain
const uint32_t kFree = 0xFFFFFFFFu;      // unused depot entry / no directory link
const uint32_t kDepotBlock = 0xFFFFFFFDu;
const uint32_t kExtensionBlock = 0xFFFFFFFCu;

const int kStorage = 1;
const int kStream = 2;
const int kRoot = 5;

// One storage or stream below the root. parent: -1 for the root, else the index (in the item
// list) of a storage item that holds it.
struct Item {
    std::string name;
    int type = kStream;
    int parent = -1;
    Bytes data;
};

struct Options {
    // Streams shorter than the cut-off go into the small-block stream (when miniStream is on).
    bool miniStream = true;
    uint32_t miniCutoff = 4096;
    // Free big blocks added at the end of the file (to make a large file cheaply).
    size_t paddingBlocks = 0;
};

struct Image {
    Bytes bytes;
    uint32_t directoryStart = kEnd;
    std::vector<uint32_t> directoryBlocks;
    uint32_t smallDepotStart = kEnd;
    std::vector<uint32_t> smallDepotBlocks;
    uint32_t smallStreamStart = kEnd;
    uint32_t smallStreamSize = 0;
    std::vector<uint32_t> depotBlocks;      // in depot order
    std::vector<uint32_t> extensionBlocks;  // in chain order
    // Per item: its directory entry, first block (big or small), whether it is small.
    std::vector<uint32_t> itemEntry;
    std::vector<uint32_t> itemStart;
    std::vector<bool> itemSmall;

    static size_t blockOffset(uint32_t block) { return (size_t(block) + 1) * 512; }
    size_t blockCount() const { return bytes.size() / 512 - 1; }
    // File offset of the big-depot entry of a block / of the small-depot entry of a small block.
    size_t depotEntryOffset(uint32_t block) const;
    size_t smallDepotEntryOffset(uint32_t smallBlock) const;
    // File offset of directory entry `index` (entry 0 is the root).
    size_t directoryEntryOffset(uint32_t index) const;
    // File offset of a small block (the small-block stream lies in consecutive big blocks).
    size_t smallBlockOffset(uint32_t smallBlock) const;

    void setU8(size_t offset, uint8_t value);
    void setU16(size_t offset, uint16_t value);
    void setU32(size_t offset, uint32_t value);
    uint32_t getU32(size_t offset) const;
    void setDepotEntry(uint32_t block, uint32_t next) { setU32(depotEntryOffset(block), next); }
    void setSmallDepotEntry(uint32_t block, uint32_t next) { setU32(smallDepotEntryOffset(block), next); }
};

// Lays out the items (directory entry i + 1 is item i; the root is entry 0).
Image buildCompoundFile(const std::vector<Item>& items, const Options& options = Options());

// A Word container: "WordDocument" plus a table stream (no table stream when tableName is
// empty), then any further items (their parents count within `more`).
Image buildWordContainer(const Bytes& wordDocument, const std::string& tableName, const Bytes& table,
                         const std::vector<Item>& more = {}, const Options& options = Options());

// An open read-only FILE over bytes held in memory (a temporary file for zero bytes).
class MemoryFile {
public:
    explicit MemoryFile(const Bytes& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* file() const { return file_; }
    long size() const { return long(bytes_.size()); }

private:
    Bytes bytes_;
    FILE* file_ = nullptr;
};

// Writes the bytes to a file; false when it cannot.
bool writeBytes(const std::string& path, const Bytes& bytes);

// Bytes of a text, and of a text as UTF-16LE.
Bytes bytesOf(const std::string& text);
Bytes utf16Of(const std::string& text);

} // namespace cfb
