// Fuzz entry: the bytes as a Word for DOS file. Reads its document information, sections,
// paragraph pages and footnote table, then walks the lists as the conversion does: outline
// numbers, list numbers and prefixes, sections at breaks.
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
const size_t kHeaderSize = 128;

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
        block.fileOffset = 128;
        block.streamPosition = 128;
        block.length = uint32_t(size - 128);
        if (block.length > 0)
            appendTextBlock(block);
        readProperties(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, 0);
        readNoteReferences(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, 0);
        walkLists(0);
    } catch (const WordFatalError&) {
    }
    releaseAll();
    std::fclose(file);
    return 0;
}
