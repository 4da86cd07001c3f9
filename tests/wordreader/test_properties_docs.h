// Hand-built pieces of Word documents for the property, style and notes tests: paragraph
// pages of each generation, style sheets, FIBs, and whole files around them.
#pragma once

#include "tests/support/word_cfb.h"
#include "wordreader/detect.h"
#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/notes.h"
#include "wordreader/properties.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace propdocs {

typedef std::vector<unsigned char> Bytes;

inline void put8(Bytes& b, size_t at, unsigned v)
{
    if (b.size() < at + 1)
        b.resize(at + 1, 0);
    b[at] = uint8_t(v);
}
inline void put16(Bytes& b, size_t at, unsigned v)
{
    put8(b, at, v & 0xFF);
    put8(b, at + 1, (v >> 8) & 0xFF);
}
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void append16(Bytes& b, unsigned v)
{
    put16(b, b.size(), v);
}
inline void append32(Bytes& b, uint32_t v)
{
    put32(b, b.size(), v);
}
inline void appendBytes(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// Two-byte Word 97 code with its operand bytes.
inline Bytes code8(unsigned code, Bytes operand)
{
    Bytes b{uint8_t(code & 0xFF), uint8_t(code >> 8)};
    appendBytes(b, operand);
    return b;
}
inline Bytes code8u16(unsigned code, unsigned value)
{
    return code8(code, {uint8_t(value & 0xFF), uint8_t(value >> 8)});
}

// One run of a paragraph page: its start position, its style and its property codes (no
// properties at all when hasProperties is false).
struct Run {
    uint32_t start;
    unsigned style;
    Bytes codes;
    bool hasProperties = true;
};

// A 512-byte paragraph page of family 2 (Word 1/2), 6 (Word 6/7) or 8 (Word 97); the last run
// ends at end. Property blocks are laid out from the end of the page downwards.
inline Bytes paragraphPage(int family, const std::vector<Run>& runs, uint32_t end)
{
    Bytes page(512, 0);
    const size_t n = runs.size();
    const size_t entrySize = family == 2 ? 1 : family == 6 ? 7 : 13;
    for (size_t i = 0; i < n; ++i)
        put32(page, 4 * i, runs[i].start);
    put32(page, 4 * n, end);
    size_t top = 510;
    for (size_t i = 0; i < n; ++i) {
        if (!runs[i].hasProperties)
            continue;
        Bytes codes = runs[i].codes;
        Bytes block;
        if (family == 2) {
            if (codes.size() % 2)
                codes.push_back(0);
            size_t c = (codes.size() + 8) / 2;
            block = {uint8_t(c), uint8_t(runs[i].style), 0, 0, 0, 0, 0, 0};
        } else if (family == 6) {
            if (codes.size() % 2 == 0)
                codes.push_back(0);
            size_t c = (codes.size() + 3) / 2;
            block = {uint8_t(c), uint8_t(runs[i].style), 0};
        } else {
            if (codes.size() % 2 == 0)
                codes.push_back(0);
            size_t c = (codes.size() + 3) / 2;
            block = {uint8_t(c), uint8_t(runs[i].style & 0xFF), uint8_t(runs[i].style >> 8)};
        }
        appendBytes(block, codes);
        size_t at = (top - block.size()) & ~size_t(1);
        std::memcpy(&page[at], block.data(), block.size());
        top = at;
        page[4 * (n + 1) + i * entrySize] = uint8_t(at / 2);
    }
    page[511] = uint8_t(n);
    return page;
}

// A Word 97 style: its kind (1 paragraph, 2 character), base, next style, name, and the
// blocks (for a paragraph style: the style's own index and its paragraph codes, then its
// character codes).
struct Style8 {
    bool empty = false;
    int kind = 1;
    unsigned base = 4095;
    unsigned next = 0;
    std::string name = "s";
    int ownIndex = -1;         // -1: no paragraph block
    Bytes paragraphCodes;
    Bytes characterCodes;
    bool withCharacterBlock = false;
};

// A Word 6 (word8 false) or Word 97 style sheet with a 10-byte base part.
inline Bytes styleSheet(const std::vector<Style8>& styles, bool word8, unsigned defaultFont = 0)
{
    const unsigned baseLength = 10;
    Bytes sheet;
    append16(sheet, 18);  // header length
    Bytes header(18, 0);
    put16(header, 0, unsigned(styles.size()));
    put16(header, 2, baseLength);
    put16(header, 12, defaultFont);
    appendBytes(sheet, header);
    for (const Style8& s : styles) {
        if (s.empty) {
            append16(sheet, 0);
            continue;
        }
        Bytes st(baseLength, 0);
        unsigned blocks = 0;
        if (s.kind == 1)
            blocks = s.withCharacterBlock ? 2 : (s.ownIndex >= 0 ? 1 : 0);
        else
            blocks = s.withCharacterBlock ? 1 : 0;
        put16(st, 2, (s.base << 4) | unsigned(s.kind));
        put16(st, 4, (s.next << 4) | blocks);
        if (word8) {
            append16(st, unsigned(s.name.size()));
            for (char ch : s.name)
                append16(st, uint8_t(ch));
            append16(st, 0);
        } else {
            st.push_back(uint8_t(s.name.size()));
            for (char ch : s.name)
                st.push_back(uint8_t(ch));
            st.push_back(0);
        }
        // Offsets are counted from the length field: pad to even.
        if ((st.size() + 2) % 2)
            st.push_back(0);
        auto block = [&](const Bytes& data) {
            append16(st, unsigned(data.size()));
            appendBytes(st, data);
            if ((st.size() + 2) % 2)
                st.push_back(0);
        };
        if (s.kind == 1 && blocks >= 1) {
            Bytes first;
            if (s.ownIndex >= 0) {
                append16(first, unsigned(s.ownIndex));
                appendBytes(first, s.paragraphCodes);
            }
            block(first);
            if (blocks > 1)
                block(s.characterCodes);
        } else if (s.kind == 2 && blocks >= 1) {
            block(s.characterCodes);
        }
        append16(sheet, unsigned(st.size()));
        appendBytes(sheet, st);
    }
    return sheet;
}

// With QUILLORN_WRITE_SEEDS naming a directory, a test's document is also written there as a
// starting input for the property fuzzers (compound documents as: 16-bit length of
// "WordDocument", its bytes, the table stream).
inline void saveSeed(const std::string& name, const Bytes& bytes)
{
    const char* dir = std::getenv("QUILLORN_WRITE_SEEDS");
    if (dir != nullptr)
        cfb::writeBytes(std::string(dir) + "/" + name, bytes);
}

inline Bytes compoundSeed(const Bytes& wordDocument, const Bytes& table)
{
    Bytes seed;
    append16(seed, unsigned(wordDocument.size()));
    appendBytes(seed, wordDocument);
    appendBytes(seed, table);
    return seed;
}

// Releases every list the readers fill, before and after each test.
inline void releaseReaderState()
{
    releaseDocument();
}

inline std::vector<ParagraphInfo> paragraphs()
{
    std::vector<ParagraphInfo> all;
    for (const ParagraphInfo* p = nextParagraphInfo(nullptr); p != nullptr; p = nextParagraphInfo(p))
        all.push_back(*p);
    return all;
}

// A compound-file document opened for the readers: the container, its small-block list and
// the "WordDocument" stream mapped as 8-bit text (so that stream positions have file offsets).
struct OpenedCompound {
    cfb::Image image;
    cfb::MemoryFile memory;
    CompoundFileHolder holder;
    DocumentStreams streams{};
    Bytes fib;
    bool ok = false;

    OpenedCompound(const Bytes& wordDocument, const Bytes& table)
        : image(cfb::buildWordContainer(wordDocument, table.empty() ? "" : "1Table", table)),
          memory(image.bytes)
    {
        ok = openCompoundFile(memory.file(), memory.size(), &holder.file);
        if (!ok)
            return;
        CompoundFile& cf = holder.file;
        streams = cf.streams;
        streams.tableStart = streams.table1Start;
        streams.tableSize = streams.table1Size;
        buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
        addStreamText(0, streams.wordDocumentSize, 0, 0, streams.wordDocumentStart,
                      cf.bigBlockDepot, cf.bigBlockDepotLength);
        fib.assign(wordDocument.begin(), wordDocument.begin() + 768);
    }

    void readProperties(int version)
    {
        CompoundFile& cf = holder.file;
        ::readProperties(memory.file(), &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                         cf.smallBlockDepot, cf.smallBlockDepotLength, fib.data(), fib.size(), version);
    }

    void readNotes(int version)
    {
        CompoundFile& cf = holder.file;
        ::readNoteReferences(memory.file(), &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                             cf.smallBlockDepot, cf.smallBlockDepotLength, fib.data(), fib.size(),
                             version);
    }

    // Makes the main text list what a real document's is: `characters` characters of 8-bit or
    // 16-bit text from byte textStart of "WordDocument" on.
    void useMainText(uint32_t textStart, uint32_t characters, int isUnicode)
    {
        CompoundFile& cf = holder.file;
        releaseTextLists();
        addStreamText(textStart, characters, isUnicode, 0, streams.wordDocumentStart,
                      cf.bigBlockDepot, cf.bigBlockDepotLength);
    }

    // File offset of a byte of "WordDocument".
    long fileOffsetOf(uint32_t streamPosition) const { return streamPositionToFileOffset(long(streamPosition)); }
};

} // namespace propdocs
