// Fuzz entry: opens the bytes as a compound file and, when that works, reads every stream it
// found, fills the text lists from the piece table (or the plain text range), splits them and
// reads every list to its end, as the document set-up and the conversion would.
#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/textlists.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Inputs larger than this add nothing but time.
const size_t kMaxInput = 1 << 20;
// Number of bytes read from the start of "WordDocument" as the header; every getU16 and getU32
// below is given this size along with its offset.
const size_t kFibSize = 768;

void readStream(FILE* file, const CompoundFile& cf, uint32_t start, uint32_t size)
{
    // An empty stream is skipped, so no zero-length buffer is allocated.
    if (size == 0)
        return;
    // The buffer is capped at kMaxInput, since the input itself can hold no more: a directory
    // entry claiming a 4 GiB stream still allocates only 1 MiB.
    std::vector<unsigned char> buffer(std::min<size_t>(size, kMaxInput));
    // Streams under 4,096 bytes go through the small block depot, larger ones through the big
    // block depot: a size of 4,095 reads small blocks, 4,096 reads big ones.
    if (size < 4096)
        readFromChain(file, start, cf.smallBlockDepot, cf.smallBlockDepotLength, kSmallBlockSize,
                      buffer.data(), 0, buffer.size());
    else
        readFromChain(file, start, cf.bigBlockDepot, cf.bigBlockDepotLength, kBigBlockSize,
                      buffer.data(), 0, buffer.size());
    // A read from the middle of the stream, across a block boundary.
    if (size > 600)
        readFromChain(file, start, cf.bigBlockDepot, cf.bigBlockDepotLength, kBigBlockSize,
                      buffer.data(), 500, 100);
}

void readDocument(FILE* file, CompoundFile& cf)
{
    DocumentStreams& s = cf.streams;
    // The small stream list is built before any stream is read, and LLVMFuzzerTestOneInput
    // releases it after each input.
    buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
    readStream(file, cf, s.wordDocumentStart, s.wordDocumentSize);
    readStream(file, cf, s.table0Start, s.table0Size);
    readStream(file, cf, s.table1Start, s.table1Size);

    // Zeroed before the read.
    unsigned char fib[kFibSize] = {};
    // If the header cannot be read through the big block chain, nothing else is done for this
    // input.
    if (!readFromChain(file, s.wordDocumentStart, cf.bigBlockDepot, cf.bigBlockDepotLength,
                       kBigBlockSize, fib, 0, sizeof fib))
        return;
    const uint16_t version = getU16(fib, sizeof fib, 2);
    const uint16_t flags = getU16(fib, sizeof fib, 0x0A);
    // Bit 0x0004 of the flags word at 0x0A marks a complex document; for versions below 0xC0 it
    // chooses the piece table in the main stream over the plain text range.
    const bool complex = (flags & 0x0004) != 0;
    uint32_t counts[kTextListCount];
    bool found;
    if (version >= 0xC0) {
        // Bit 0x0200 picks the "1" table stream, otherwise the "0" one: flags 0x0204 give table 1
        // and also mark the document complex.
        s.tableStart = (flags & 0x0200) ? s.table1Start : s.table0Start;
        s.tableSize = (flags & 0x0200) ? s.table1Size : s.table0Size;
        found = readPieceTableFromTableStream(file, s, cf.bigBlockDepot, cf.bigBlockDepotLength,
                                              cf.smallBlockDepot, cf.smallBlockDepotLength, fib,
                                              sizeof fib);
        for (int k = 0; k < kTextListCount; ++k)
            counts[k] = getU32(fib, sizeof fib, 0x4C + 4 * k);
    } else {
        const uint16_t ident = getU16(fib, sizeof fib, 0);
        const int unicode = ident == 0x8098 || ident == 0x8099 || ident == 0xA697 || ident == 0xA699;
        // The counts are summed in 64 bits and clamped when passed on: two counts of 0xFFFFFFFF
        // sum to 0x1FFFFFFFE, and 0xFFFFFFFF reaches addStreamText.
        uint64_t total = 0;
        for (int k = 0; k < kTextListCount; ++k) {
            counts[k] = getU32(fib, sizeof fib, 0x34 + 4 * k);
            total += counts[k];
        }
        if (complex)
            found = readPieceTableFromMainStream(file, unicode, s.wordDocumentStart, cf.bigBlockDepot,
                                                 cf.bigBlockDepotLength, fib, sizeof fib);
        else
            found = addStreamText(getU32(fib, sizeof fib, 0x18), uint32_t(std::min<uint64_t>(total, UINT32_MAX)),
                                  unicode, 0, s.wordDocumentStart, cf.bigBlockDepot,
                                  cf.bigBlockDepotLength);
    }
    // On failure the partly filled text lists are released here, before returning.
    if (!found) {
        releaseTextLists();
        return;
    }
    splitTextLists(file, counts, version >= 0xC0 && !complex);
    // Lists are numbered from 1 to kTextListCount; each is read until nextCharacter returns a
    // negative value, and every position and modifier it yields is passed to the lookups, whose
    // results are discarded.
    for (int kind = 1; kind <= kTextListCount; ++kind) {
        long offset = 0, position = 0;
        uint16_t modifier = 0;
        int character;
        while ((character = nextCharacter(file, kind, &offset, &position, &modifier)) >= 0) {
            int listKind = 0;
            streamPositionToFile(position, &listKind);
            mainTextPosition(offset);
            propertyGroupOf(modifier);
        }
    }
    hasTextBoxText();
    hasHeaderTextBoxText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Empty inputs and inputs over 1 MiB are rejected.
    if (size == 0 || size > kMaxInput)
        return 0;
    // The input is copied into a writable vector, since fmemopen takes a non-const buffer; the
    // vector outlives the stream, which is closed below.
    std::vector<unsigned char> bytes(data, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr)
        return 0;
    {
        // The inner block ends the holder's life before the file is closed.
        CompoundFileHolder holder;
        try {
            if (openCompoundFile(file, long(size), &holder.file))
                readDocument(file, holder.file);
        } catch (const WordFatalError&) {
            // The conversion of this document is abandoned; everything is released below.
        }
        // These releases run whether readDocument returned normally, returned early or threw
        // WordFatalError, so each input starts with empty lists.
        releaseTextLists();
        releasePropertyGroups();
        releaseSmallStreamList();
    }
    std::fclose(file);
    return 0;
}
