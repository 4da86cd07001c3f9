// Property readers of Word for Windows 1 and 2: document information, the section table and
// the paragraph pages, all at plain file offsets given by the 384-byte header.
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/messages.h"

#include <cstdlib>

namespace {

// Bytes of the file at an offset, in a new buffer (free() it); null when they are not there.
unsigned char* readFileRange(FILE* file, uint32_t offset, uint32_t length)
{
    long fileLength = openFileLength(file);
    if (length == 0 || fileLength < 0 || !rangeInside(offset, length, uint64_t(fileLength)))
        return nullptr;
    unsigned char* buffer = static_cast<unsigned char*>(checkedMalloc(length));
    if (!readFileBytesAt(file, long(offset), buffer, length)) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

struct Owned {
    unsigned char* data;
    ~Owned() { std::free(data); }
};

} // namespace

// Reads the document information block whose file offset and length sit at header positions 0x112
// and 0x116. A block of 27 bytes or fewer, or one that does not fit inside the file, leaves the
// document information unset. Only the 16-bit value 10 bytes into the block is used, as the
// default tab width.
void readWinWordDocumentInfo(FILE* file, const unsigned char* header, size_t headerLength)
{
    uint32_t offset = getU32(header, headerLength, 0x112);
    uint16_t length = getU16(header, headerLength, 0x116);
    if (length <= 27)
        return;
    long fileLength = openFileLength(file);
    uint16_t tabs = 0;
    if (fileLength < 0 || !rangeInside(offset, length, uint64_t(fileLength)) ||
        !readFileU16At(file, long(offset) + 10, tabs))
        return;
    DocumentInfo info{};
    info.defaultTabWidth = tabs;
    setDocumentInfo(info);
}

// The section table at header 0x7C/0x80 holds n+1 four-byte text positions, then n six-byte
// entries, so n = (length - 4) / 10. For length 24, n is 2: positions at 0, 4 and 8, and entries
// at 12 and 18. The 32-bit property offsets are read 2 bytes into each entry, at 14 and 20. Each
// position is shifted by the text start from header 0x18.
void readWinWordSections(FILE* file, const unsigned char* header, size_t headerLength)
{
    uint32_t offset = getU32(header, headerLength, 0x7C);
    uint16_t length = getU16(header, headerLength, 0x80);
    uint32_t textStart = getU32(header, headerLength, 0x18);
    if (length < 4)
        return;
    Owned table{readFileRange(file, offset, length)};
    if (table.data == nullptr)
        return;
    const size_t n = (size_t(length) - 4) / 10;
    for (size_t i = 0; i < n; ++i) {
        uint32_t start = getU32(table.data, length, 4 * i) + textStart;
        uint32_t at = getU32(table.data, length, 4 * (n + 1) + 6 * i + 2);
        // An entry whose offset is all ones has no property codes; its section takes the defaults.
        if (at == 0xFFFFFFFFu) {
            appendDefaultSection(start);
            continue;
        }
        // A failed read ends the whole table rather than skipping this section, so none of the
        // later sections are appended.
        uint8_t codesLength = 0;
        if (!readFileBytesAt(file, long(at), &codesLength, 1))
            return;
        // The length comes from one byte, so at most 255 code bytes are read and they always fit
        // this buffer.
        unsigned char codes[256];
        if (!readFileBytesAt(file, long(at) + 1, codes, codesLength))
            return;
        SectionInfo section{};
        // Set before the codes are applied, so it is the default that those codes can change.
        section.startsNewPage = 1;
        applySectionProperties(codes, codesLength, 2, section);
        appendSectionInfo(section, start);
    }
}

// The paragraph page table sits at header 0xA6/0xAA. paragraphPageNumbers turns it into count page
// numbers, and each page is read at its number times kParagraphPageSize. The single PendingRow is
// passed to every page in turn, so a row begun on one page carries into the next. A page that
// cannot be read stops the loop.
void readWinWordParagraphs(FILE* file, const unsigned char* header, size_t headerLength)
{
    uint32_t offset = getU32(header, headerLength, 0xA6);
    uint16_t length = getU16(header, headerLength, 0xAA);
    Owned table{readFileRange(file, offset, length)};
    if (table.data == nullptr)
        return;
    size_t count = 0;
    Owned pages{reinterpret_cast<unsigned char*>(
        paragraphPageNumbers(table.data, length, 2, getU16(header, headerLength, 0x144),
                             getU16(header, headerLength, 0x140), &count))};
    const uint32_t* numbers = reinterpret_cast<const uint32_t*>(pages.data);
    PendingRow row{};
    unsigned char page[kParagraphPageSize];
    for (size_t i = 0; i < count; ++i) {
        if (!readFileBytesAt(file, long(numbers[i]) * long(kParagraphPageSize), page, sizeof page))
            return;
        readParagraphPage(page, 2, row);
    }
}
