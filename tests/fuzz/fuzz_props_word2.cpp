// Fuzz entry: the bytes as a Word for Windows 1 or 2 file. Reads its style sheet, document
// information, sections, paragraph pages and footnotes, then walks the lists as the
// conversion does: outline numbers, list numbers and prefixes, sections at breaks.
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/properties.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const size_t kMaxInput = 1 << 20;
const size_t kHeaderSize = 384;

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
    const SectionInfo* section = findSection(nullptr, 0);
    int sequence = 0;
    bool wasList = false;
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
    while (nextRowInfo() != nullptr) {
    }
    defaultTabWidth();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize || size > kMaxInput)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return 0;
    unsigned char header[kHeaderSize];
    std::memcpy(header, data, kHeaderSize);
    try {
        TextBlock block{};
        // Word 1 and 2 differ in their character blocks: the version word picks one.
        const int version = header[2] == 0x21 ? 1 : 2;
        block.fileOffset = kHeaderSize;
        block.streamPosition = kHeaderSize;
        block.length = uint32_t(size - kHeaderSize);
        if (block.length > 0)
            appendTextBlock(block);
        readProperties(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, version);
        readNoteReferences(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, version);
        walkLists(version);
    } catch (const WordFatalError&) {
    }
    releaseAll();
    std::fclose(file);
    return 0;
}
