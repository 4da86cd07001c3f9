// Fuzz entry: a Word 97 document built from the bytes: the first two bytes give the length
// of the "WordDocument" stream that follows (padded to 4,096 bytes), the rest is the table
// stream "1Table". Runs every property reader of the version, the note readers, then walks
// the lists as the conversion does.
#include "tests/support/word_cfb.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/properties.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Inputs are limited to 256 KiB.
const size_t kMaxInput = 1 << 18;
const size_t kFibSize = 768;
// The readers read "WordDocument" through big blocks only.
const size_t kMinWordDocument = 4096;

// Frees every reader's state; it runs after each input, whether opening failed, succeeded or
// threw.
void releaseAll()
{
    releaseParagraphInfo();
    releaseRowInfo();
    releaseSections();
    releaseDocumentInfo();
    releaseStyles();
    releaseNoteReferences();
    releaseListInformation();
    releaseTextLists();
    releasePropertyGroups();
}

void walkLists(int version)
{
    resetOutlineCounters();
    // The search starts from the first section and is then advanced with the previous result for
    // each paragraph's file offset.
    const SectionInfo* section = findSection(nullptr, 0);
    // Counts runs of consecutive list paragraphs: list, list, plain, list gives sequences 1, 1 and
    // 2.
    int sequence = 0;
    bool wasList = false;
    // One buffer is shared by the outline number and the list prefix of each paragraph.
    char text[128];
    for (const ParagraphInfo* p = nextParagraphInfo(nullptr); p != nullptr; p = nextParagraphInfo(p)) {
        section = findSection(section, long(p->fileOffset));
        outlineNumberText(text, *p, section);
        bool isList = isListParagraph(*p, version);
        if (isList && !wasList)
            ++sequence;
        if (isList)
            listPrefixText(nextListNumber(sequence, version, *p), *p, text);
        wasList = isList;
        classifyNoteReference(p->fileOffset);
    }
    // The row information is drained and its entries are discarded.
    while (nextRowInfo() != nullptr) {
    }
    defaultTabWidth();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Anything shorter than 2 bytes has no length word.
    if (size < 2 || size > kMaxInput)
        return 0;
    // The little-endian length is clamped to what follows: bytes 0x10 0x00 in a 10-byte input ask
    // for 16 and get 8.
    size_t wordLength = std::min<size_t>(size_t(data[0] | (data[1] << 8)), size - 2);
    cfb::Bytes wordDocument(data + 2, data + 2 + wordLength);
    // A short "WordDocument" is padded with zeros to 4,096 bytes.
    if (wordDocument.size() < kMinWordDocument)
        wordDocument.resize(kMinWordDocument, 0);
    cfb::Bytes table(data + 2 + wordLength, data + size);
    // With no bytes left for it, the table stream is given an empty name.
    cfb::Image image = cfb::buildWordContainer(wordDocument, table.empty() ? "" : "1Table", table);
    cfb::MemoryFile memory(image.bytes);
    FILE* file = memory.file();
    // The header is copied from the padded stream, which always holds at least 4,096 bytes, more
    // than the 768 copied.
    unsigned char fib[kFibSize];
    std::memcpy(fib, wordDocument.data(), kFibSize);
    try {
        CompoundFileHolder holder;
        if (openCompoundFile(file, memory.size(), &holder.file)) {
            CompoundFile& cf = holder.file;
            DocumentStreams streams = cf.streams;
            // The "1" table stream is always used, whatever the header's flags say.
            streams.tableStart = streams.table1Start;
            streams.tableSize = streams.table1Size;
            buildSmallStreamList(cf.smallStreamStart, cf.bigBlockDepot, cf.bigBlockDepotLength);
            // The whole "WordDocument" stream is added as one text range from offset 0, with the
            // unicode argument 0.
            addStreamText(0, streams.wordDocumentSize, 0, 0, streams.wordDocumentStart,
                          cf.bigBlockDepot, cf.bigBlockDepotLength);
            readProperties(file, &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                           cf.smallBlockDepot, cf.smallBlockDepotLength, fib, sizeof fib, 8);
            readNoteReferences(file, &streams, cf.bigBlockDepot, cf.bigBlockDepotLength,
                               cf.smallBlockDepot, cf.smallBlockDepotLength, fib, sizeof fib, 8);
            walkLists(8);
        }
    } catch (const WordFatalError&) {
    }
    // Called outside the try block, so the state is released after a WordFatalError too.
    releaseSmallStreamList();
    releaseAll();
    return 0;
}
