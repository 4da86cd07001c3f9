// Compound-file writer for tests: lays out streams, the small-block stream, both depots, the
// depot extension blocks and the directory into one image.
#include "word_cfb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace cfb {

namespace {

// Sizes in bytes of a big block and a small block; the header holds 109 depot block numbers, and
// each extension block holds 127 more (its last four bytes link to the next extension block).
const size_t kBlock = 512;
const size_t kSmall = 64;
const size_t kHeaderDepotEntries = 109;
const size_t kEntriesPerExtension = 127;

// Rounds up, so 513 bytes at 512 per block need 2 blocks and 0 bytes need none.
size_t blocksFor(size_t bytes, size_t blockSize)
{
    return (bytes + blockSize - 1) / blockSize;
}


// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
std::string upper(const std::string& s)
{
    std::string u = s;
    for (char& c : u)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Directory order of siblings: shorter names first, then by upper-cased name.
bool siblingBefore(const std::string& a, const std::string& b)
{
    // For example, "B" comes before "aa" because it is shorter, and "a" comes before "B" because
    // "A" < "B".
    if (a.size() != b.size())
        return a.size() < b.size();
    return upper(a) < upper(b);
}

// Links default to kFree (no sibling or child) and start to kEnd (no data), which is also what
// unused directory slots get.
struct Entry {
    std::string name;
    uint8_t type = 0;
    uint32_t left = kFree, right = kFree, child = kFree;
    uint32_t start = kEnd;
    uint32_t size = 0;
};

} // namespace

// Little-endian; at() throws std::out_of_range when the position lies past the end of the array.
void putU16(Bytes& b, size_t offset, uint16_t v)
{
    b.at(offset) = uint8_t(v);
    b.at(offset + 1) = uint8_t(v >> 8);
}

void putU32(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(offset + i) = uint8_t(v >> (8 * i));
}

// Each depot block holds 128 four-byte entries, so block 130 is entry 2 of depotBlocks[1]: 8 bytes
// into that block.
size_t Image::depotEntryOffset(uint32_t block) const
{
    size_t index = block / 128;
    if (index >= depotBlocks.size())
        throw std::out_of_range("block outside the depot");
    return blockOffset(depotBlocks[index]) + (block % 128) * 4;
}

size_t Image::smallDepotEntryOffset(uint32_t smallBlock) const
{
    size_t index = smallBlock / 128;
    if (index >= smallDepotBlocks.size())
        throw std::out_of_range("small block outside the small depot");
    return blockOffset(smallDepotBlocks[index]) + (smallBlock % 128) * 4;
}

// Four 128-byte entries fit in a block, so entry 5 lies 128 bytes into directoryBlocks[1].
size_t Image::directoryEntryOffset(uint32_t index) const
{
    if (index / 4 >= directoryBlocks.size())
        throw std::out_of_range("entry outside the directory");
    return blockOffset(directoryBlocks[index / 4]) + (index % 4) * 128;
}

// Small block 9 lies 9 × 64 = 576 bytes past the start of the small-block stream's first big
// block.
size_t Image::smallBlockOffset(uint32_t smallBlock) const
{
    // The small-block stream is laid out in consecutive big blocks.
    return blockOffset(smallStreamStart) + size_t(smallBlock) * kSmall;
}

void Image::setU8(size_t offset, uint8_t value)
{
    bytes.at(offset) = value;
}

void Image::setU16(size_t offset, uint16_t value)
{
    putU16(bytes, offset, value);
}

void Image::setU32(size_t offset, uint32_t value)
{
    putU32(bytes, offset, value);
}

// Reads from the highest byte down, so the four bytes at offset form a little-endian value.
uint32_t Image::getU32(size_t offset) const
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | bytes.at(offset + i);
    return v;
}

// Big blocks are numbered from 0 and block b lies at (b + 1) × 512, after the header. They are
// placed in this order: big streams, the small-block stream, the small depot, the directory,
// padding, extension blocks and depot blocks.
Image buildCompoundFile(const std::vector<Item>& items, const Options& options)
{
    Image image;
    std::vector<Bytes> blocks;   // big blocks after the header
    std::vector<uint32_t> depot; // one entry per big block

    // Each new block is zero-filled and marked free in the depot until a caller chains or marks
    // it.
    auto newBlock = [&]() -> uint32_t {
        blocks.emplace_back(kBlock, 0);
        depot.push_back(kFree);
        return uint32_t(blocks.size() - 1);
    };
    // A chain of consecutive blocks holding the bytes; returns its first block.
    auto placeBig = [&](const Bytes& data, std::vector<uint32_t>* placed) -> uint32_t {
        size_t count = blocksFor(data.size(), kBlock);
        uint32_t first = kEnd, previous = kEnd;
        for (size_t i = 0; i < count; ++i) {
            uint32_t b = newBlock();
            size_t n = std::min(kBlock, data.size() - i * kBlock);
            std::memcpy(blocks[b].data(), data.data() + i * kBlock, n);
            if (previous == kEnd)
                first = b;
            else
                depot[previous] = b;
            depot[b] = kEnd;
            previous = b;
            if (placed != nullptr)
                placed->push_back(b);
        }
        return first;
    };

    // Item i is directory entry i + 1, because entry 0 is the root.
    image.itemEntry.resize(items.size());
    image.itemStart.assign(items.size(), kEnd);
    image.itemSmall.assign(items.size(), false);

    // Big streams first, then the small-block stream, its depot and the directory.
    Bytes smallStream;
    std::vector<uint32_t> smallDepot;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        image.itemEntry[i] = uint32_t(i + 1);
        // Storages and empty streams get no blocks and keep the start kEnd.
        if (item.type != kStream || item.data.empty())
            continue;
        // A 100-byte stream takes 2 small blocks, chained first → first + 1 → kEnd, and is
        // zero-padded to 128 bytes.
        if (options.miniStream && item.data.size() < options.miniCutoff) {
            size_t count = blocksFor(item.data.size(), kSmall);
            uint32_t first = uint32_t(smallDepot.size());
            for (size_t k = 0; k < count; ++k)
                smallDepot.push_back(k + 1 < count ? first + uint32_t(k) + 1 : kEnd);
            Bytes padded = item.data;
            padded.resize(count * kSmall, 0);
            smallStream.insert(smallStream.end(), padded.begin(), padded.end());
            image.itemStart[i] = first;
            image.itemSmall[i] = true;
        } else {
            image.itemStart[i] = placeBig(item.data, nullptr);
        }
    }
    // The small-block stream is stored in big blocks. Its depot is padded with 0xFF (kFree) to
    // whole blocks of 128 entries.
    if (!smallStream.empty()) {
        std::vector<uint32_t> placed;
        image.smallStreamStart = placeBig(smallStream, &placed);
        image.smallStreamSize = uint32_t(smallStream.size());
        Bytes depotBytes(blocksFor(smallDepot.size(), 128) * kBlock, 0xFF);
        for (size_t k = 0; k < smallDepot.size(); ++k)
            putU32(depotBytes, k * 4, smallDepot[k]);
        image.smallDepotStart = placeBig(depotBytes, &image.smallDepotBlocks);
    }

    // The directory: the root, then one entry per item; siblings chained to the right.
    std::vector<Entry> entries(items.size() + 1);
    // The root's start and size locate the small-block stream; they are kEnd and 0 when no stream
    // went there.
    entries[0].name = "Root Entry";
    entries[0].type = kRoot;
    entries[0].start = image.smallStreamStart;
    entries[0].size = image.smallStreamSize;
    for (size_t i = 0; i < items.size(); ++i) {
        Entry& e = entries[i + 1];
        e.name = items[i].name;
        e.type = uint8_t(items[i].type);
        e.start = image.itemStart[i];
        e.size = uint32_t(items[i].data.size());
        if (items[i].type != kStream)
            e.start = kEnd, e.size = 0;
    }
    // Parent -1 stands for the root, so parent + 1 is always the holder's entry. Siblings are
    // sorted in directory order, the first becomes the holder's child and each links to the next
    // by its right pointer; no left links are set. stable_sort keeps the item order when names
    // compare equal.
    for (int parent = -1; parent < int(items.size()); ++parent) {
        std::vector<size_t> children;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].parent == parent)
                children.push_back(i + 1);
        if (children.empty())
            continue;
        std::stable_sort(children.begin(), children.end(), [&](size_t a, size_t b) {
            return siblingBefore(entries[a].name, entries[b].name);
        });
        entries[parent + 1].child = uint32_t(children[0]);
        for (size_t k = 0; k + 1 < children.size(); ++k)
            entries[children[k]].right = uint32_t(children[k + 1]);
    }
    // The directory is rounded up to 4 entries per block. Slots past the last entry are written
    // from a default Entry.
    Bytes directory(blocksFor(entries.size(), 4) * kBlock, 0);
    for (size_t i = 0; i < directory.size() / 128; ++i) {
        size_t at = i * 128;
        Entry e = i < entries.size() ? entries[i] : Entry();
        // At most 31 characters are kept, each byte widened to a UTF-16 unit. The length field
        // counts the terminating zero, so "WordDocument" records (12 + 1) × 2 = 26.
        size_t chars = std::min<size_t>(e.name.size(), 31);
        for (size_t c = 0; c < chars; ++c)
            putU16(directory, at + 2 * c, static_cast<unsigned char>(e.name[c]));
        putU16(directory, at + 0x40, uint16_t(e.name.empty() ? 0 : (chars + 1) * 2));
        directory[at + 0x42] = e.type;
        directory[at + 0x43] = 1; // black
        putU32(directory, at + 0x44, e.left);
        putU32(directory, at + 0x48, e.right);
        putU32(directory, at + 0x4C, e.child);
        putU32(directory, at + 0x74, i < entries.size() ? e.start : kEnd);
        putU32(directory, at + 0x78, e.size);
    }
    image.directoryStart = placeBig(directory, &image.directoryBlocks);

    // Padding blocks stay free in the depot.
    for (size_t k = 0; k < options.paddingBlocks; ++k)
        newBlock();

    // Depot blocks must cover every block, themselves and the extension blocks included.
    size_t base = blocks.size();
    size_t depotCount = 1, extensionCount = 0;
    // The depot must hold an entry for every block, including its own blocks and the extension
    // blocks, so the count grows until that fits. With 200 blocks, 1 depot block gives 128 < 201
    // entries, while 2 give 256 ≥ 202, so no extension is needed. Extensions appear only above 109
    // depot blocks.
    for (;;) {
        extensionCount = depotCount > kHeaderDepotEntries
                             ? blocksFor(depotCount - kHeaderDepotEntries, kEntriesPerExtension)
                             : 0;
        if (depotCount * 128 >= base + depotCount + extensionCount)
            break;
        ++depotCount;
    }
    // Extension blocks come before depot blocks and are marked in the depot with their special
    // values rather than chained.
    for (size_t k = 0; k < extensionCount; ++k) {
        uint32_t b = newBlock();
        depot[b] = kExtensionBlock;
        image.extensionBlocks.push_back(b);
    }
    for (size_t k = 0; k < depotCount; ++k) {
        uint32_t b = newBlock();
        depot[b] = kDepotBlock;
        image.depotBlocks.push_back(b);
    }
    // Entries past the last block stay kFree so that each depot block is written whole.
    depot.resize(depotCount * 128, kFree);
    for (size_t k = 0; k < depotCount; ++k)
        for (size_t j = 0; j < 128; ++j)
            putU32(blocks[image.depotBlocks[k]], j * 4, depot[k * 128 + j]);
    // Extension k lists depot blocks 109 + 127k onward, with unused slots left at 0xFF. Offset 508
    // links to the next extension, or holds kEnd in the last one.
    for (size_t k = 0; k < extensionCount; ++k) {
        Bytes& ext = blocks[image.extensionBlocks[k]];
        std::fill(ext.begin(), ext.end(), 0xFF);
        for (size_t j = 0; j < kEntriesPerExtension; ++j) {
            size_t index = kHeaderDepotEntries + k * kEntriesPerExtension + j;
            if (index < depotCount)
                putU32(ext, j * 4, image.depotBlocks[index]);
        }
        putU32(ext, 508, k + 1 < extensionCount ? image.extensionBlocks[k + 1] : kEnd);
    }

    // Header fields: minor version 0x3E, major version 3, byte order 0xFFFE, sector shift 9 (512
    // bytes) and mini sector shift 6 (64 bytes).
    Bytes header(kBlock, 0);
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, sizeof signature);
    putU16(header, 0x18, 0x003E);
    putU16(header, 0x1A, 0x0003);
    putU16(header, 0x1C, 0xFFFE);
    putU16(header, 0x1E, 9);
    putU16(header, 0x20, 6);
    putU32(header, 0x2C, uint32_t(depotCount));
    putU32(header, 0x30, image.directoryStart);
    putU32(header, 0x38, options.miniCutoff);
    putU32(header, 0x3C, image.smallDepotStart);
    putU32(header, 0x40, uint32_t(image.smallDepotBlocks.size()));
    putU32(header, 0x44, extensionCount > 0 ? image.extensionBlocks[0] : kEnd);
    putU32(header, 0x48, uint32_t(extensionCount));
    // The first 109 depot block numbers go in the header; unused slots are kFree.
    for (size_t k = 0; k < kHeaderDepotEntries; ++k)
        putU32(header, 0x4C + 4 * k, k < depotCount ? image.depotBlocks[k] : kFree);

    // The blocks are appended in number order, which is what blockOffset assumes.
    image.bytes = header;
    image.bytes.reserve((blocks.size() + 1) * kBlock);
    for (const Bytes& b : blocks)
        image.bytes.insert(image.bytes.end(), b.begin(), b.end());
    return image;
}

// "WordDocument" is always item 0, and the table stream is item 1 when it has a name.
Image buildWordContainer(const Bytes& wordDocument, const std::string& tableName, const Bytes& table,
                         const std::vector<Item>& more, const Options& options)
{
    std::vector<Item> items;
    Item word;
    word.name = "WordDocument";
    word.data = wordDocument;
    items.push_back(word);
    if (!tableName.empty()) {
        Item t;
        t.name = tableName;
        t.data = table;
        items.push_back(t);
    }
    // Parents in `more` count within `more`.
    const int shift = int(items.size());
    // A parent of 0 in `more` names more[0], which becomes item 2 with a table stream or item 1
    // without one.
    for (Item item : more) {
        if (item.parent >= 0)
            item.parent += shift;
        items.push_back(item);
    }
    return buildCompoundFile(items, options);
}

// fmemopen reads the object's own copy, bytes_, which lives as long as file_. Zero bytes use an
// empty temporary file instead.
MemoryFile::MemoryFile(const Bytes& bytes) : bytes_(bytes)
{
    if (bytes_.empty())
        file_ = std::tmpfile();
    else
        file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
    if (file_ == nullptr)
        throw std::runtime_error("cannot open a memory file");
}

MemoryFile::~MemoryFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

// Fails if fewer bytes than asked are written or if closing reports an error.
bool writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Each byte becomes one unit with a zero high byte, so "Ab" gives 41 00 62 00.
Bytes utf16Of(const std::string& text)
{
    Bytes out;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

} // namespace cfb
