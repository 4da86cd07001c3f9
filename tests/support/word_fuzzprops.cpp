// Property-reader fuzz bodies shared by the entries of every Word generation.
#include "tests/support/word_fuzzprops.h"

#include "tests/support/word_cfb.h"
#include "wordreader/container.h"
#include "wordreader/detect.h"
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/properties.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Inputs above 1 MiB are dropped, so a single run stays bounded in time and memory.
const size_t kMaxFlatInput = 1 << 20;
const size_t kMaxCompoundInput = 1 << 18;
// Bytes copied from the start of "WordDocument" as the FIB. The stream is padded to at least
// kMinWordDocument (4096) bytes, so the copy of 768 always stays in bounds.
const size_t kFibSize = 768;
// The readers read "WordDocument" through big blocks only.
const size_t kMinWordDocument = 4096;

// Outline numbers, list numbers and prefixes, sections at breaks, note lookups, rows.
void walkLists(int version)
{
    // Outline numbering restarts for each walk, so numbers from an earlier input do not run on
    // into this one.
    resetOutlineCounters();
    // The walk starts at the first section. Each paragraph then moves the section forward from the
    // previous one by its file offset.
    const SectionInfo* section = findSection(nullptr, 0);
    int sequence = 0;
    bool wasList = false;
    char text[128];
    for (const ParagraphInfo* p = nextParagraphInfo(nullptr); p != nullptr; p = nextParagraphInfo(p)) {
        section = findSection(section, long(p->fileOffset));
        outlineNumberText(text, *p, section);
        // The sequence counts runs of list paragraphs. It rises only where a list paragraph
        // follows a non-list one, so list, list, plain, list gets sequences 1, 1, none, 2.
        bool isList = isListParagraph(*p, version);
        if (isList && !wasList)
            ++sequence;
        if (isList)
            listPrefixText(nextListNumber(sequence, version, *p), *p, text);
        wasList = isList;
        classifyNoteReference(p->fileOffset);
    }
    // Every row is pulled through the row iterator just so it runs; the rows themselves are not
    // used.
    while (nextRowInfo() != nullptr) {
    }
    defaultTabWidth();
}

} // namespace

void fuzzFlatDocumentProperties(const uint8_t* data, size_t size, size_t headerSize, int version)
{
    // The header buffer below holds 512 bytes, which bounds headerSize. Requiring size >=
    // headerSize keeps the text block's length from going negative.
    if (size < headerSize || size > kMaxFlatInput || headerSize > 512)
        return;
    // fmemopen takes a non-const buffer, but "rb" opens it read-only.
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return;
    unsigned char header[512];
    std::memcpy(header, data, headerSize);
    try {
        TextBlock block{};
        // In a flat file the text lies in place after the header, so file offset and stream
        // position match. The block covers everything to the end, and an empty block is not added.
        block.fileOffset = uint32_t(headerSize);
        block.streamPosition = uint32_t(headerSize);
        block.length = uint32_t(size - headerSize);
        if (block.length > 0)
            appendTextBlock(block);
        readProperties(file, nullptr, nullptr, 0, nullptr, 0, header, headerSize, version);
        readNoteReferences(file, nullptr, nullptr, 0, nullptr, 0, header, headerSize, version);
        walkLists(version);
    } catch (const WordFatalError&) {
    }
    // releaseDocument runs whether or not a WordFatalError was caught.
    releaseDocument();
    std::fclose(file);
}

void fuzzCompoundDocumentProperties(const uint8_t* data, size_t size, int version)
{
    if (size < 2 || size > kMaxCompoundInput)
        return;
    // The first two bytes are a little-endian length, clamped to what follows. For example, 0x10
    // 0x00 with size 10 gives min(16, 8) = 8.
    size_t wordLength = std::min<size_t>(size_t(data[0] | (data[1] << 8)), size - 2);
    cfb::Bytes wordDocument(data + 2, data + 2 + wordLength);
    if (wordDocument.size() < kMinWordDocument)
        wordDocument.resize(kMinWordDocument, 0);
    cfb::Bytes table(data + 2 + wordLength, data + size);
    cfb::Image image = cfb::buildWordContainer(wordDocument, table.empty() ? "" : "1Table", table);
    cfb::MemoryFile memory(image.bytes);
    FILE* file = memory.file();
    unsigned char fib[kFibSize];
    std::memcpy(fib, wordDocument.data(), kFibSize);
    try {
        CompoundFileHolder holder;
        if (openCompoundFile(file, memory.size(), &holder.file)) {
            CompoundFile& cf = holder.file;
            // The readers take the table from tableStart/tableSize. Opening leaves those zero, so
            // a copy points them at "1Table".
            DocumentStreams streams = cf.streams;
            streams.tableStart = streams.table1Start;
            streams.tableSize = streams.table1Size;
            // A short table stream lies in small blocks, and reading it needs the small-stream
            // list built first.
            buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
            addStreamText(0, streams.wordDocumentSize, 0, 0, streams.wordDocumentStart,
                          cf.bigBlockDepot, cf.bigBlockDepotLength);
            readProperties(file, &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                           cf.smallBlockDepot, cf.smallBlockDepotLength, fib, sizeof fib, version);
            readNoteReferences(file, &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                               cf.smallBlockDepot, cf.smallBlockDepotLength, fib, sizeof fib, version);
            walkLists(version);
        }
    } catch (const WordFatalError&) {
    }
    releaseDocument();
}
