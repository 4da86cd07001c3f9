// Property readers of Word 6 and 7: document information, the section table, the paragraph
// and character pages and the font table, all inside the "WordDocument" stream.
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"

#include <cstdlib>

namespace {

struct Owned {
    unsigned char* data;
    ~Owned() { std::free(data); }
};

bool openWordDocument(StreamReader& reader, FILE* file, const DocumentStreams* streams,
                      const uint32_t* depot, size_t depotLength)
{
    return streams != nullptr && openWordDocumentReader(reader, file, streams->wordDocumentStart,
                                                        streams->wordDocumentSize, depot, depotLength);
}

} // namespace

void readWord6DocumentInfo(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                           size_t bigLength, const unsigned char* fib, size_t fibLength)
{
    uint32_t offset = getU32(fib, fibLength, 0x150);
    uint32_t length = getU32(fib, fibLength, 0x154);
    StreamReader stream;
    if (length <= 27 || !openWordDocument(stream, file, streams, bigBlockDepot, bigLength) ||
        !rangeInside(offset, length, stream.size))
        return;
    unsigned char tabs[2];
    if (!readStreamBytes(stream, uint64_t(offset) + 10, 2, tabs))
        return;
    DocumentInfo info{};
    info.defaultTabWidth = getU16(tabs, 2, 0);
    setDocumentInfo(info);
}

// Word 6/7 and Word 97 share the section table layout; only the stream holding the table
// differs. The property blocks lie in "WordDocument".
void readCompoundSections(const StreamReader& tableStream, const StreamReader& wordDocument,
                          uint32_t offset, uint32_t length, uint32_t textStart, int version)
{
    if (length < 4)
        return;
    Owned table{readStreamRange(tableStream, offset, length)};
    if (table.data == nullptr)
        return;
    const size_t n = (size_t(length) - 4) / 16;
    // Property blocks may overlap in a damaged file: all the blocks read together are held to
    // a few times the stream, the sections beyond that take the defaults.
    uint64_t budget = 8 * wordDocument.size + 65536;
    for (size_t i = 0; i < n; ++i) {
        uint32_t start = getU32(table.data, length, 4 * i) + textStart;
        uint32_t at = getU32(table.data, length, 4 * (n + 1) + 12 * i + 2);
        if (at == 0xFFFFFFFFu) {
            appendDefaultSection(start);
            continue;
        }
        unsigned char lengthBytes[2];
        if (!readStreamBytes(wordDocument, at, 2, lengthBytes))
            return;
        uint16_t codesLength = getU16(lengthBytes, 2, 0);
        SectionInfo section{};
        section.startsNewPage = 1;
        if (codesLength > budget) {
            appendSectionInfo(section, start);
            continue;
        }
        budget -= codesLength;
        if (codesLength > 0) {
            Owned codes{readStreamRange(wordDocument, uint64_t(at) + 2, codesLength)};
            if (codes.data == nullptr)
                return;
            applySectionProperties(codes.data, codesLength, version, section);
        }
        appendSectionInfo(section, start);
    }
}

void readWord6Sections(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                       size_t bigLength, const unsigned char* fib, size_t fibLength)
{
    StreamReader stream;
    if (!openWordDocument(stream, file, streams, bigBlockDepot, bigLength))
        return;
    readCompoundSections(stream, stream, getU32(fib, fibLength, 0x88), getU32(fib, fibLength, 0x8C),
                         getU32(fib, fibLength, 0x18), 6);
}

// The paragraph pages of Word 6/7 and Word 97 lie in "WordDocument", 512 bytes each.
void readCompoundParagraphPages(const StreamReader& wordDocument, const unsigned char* table,
                                size_t length, int version, unsigned fibPageCount,
                                unsigned fibFirstPage)
{
    PendingRow row{};
    readEachPage(wordDocument, table, length, version, fibPageCount, fibFirstPage,
                 [&](const unsigned char* page) { readParagraphPage(page, version, row); });
}

namespace {

// The pages that the page table at FIB fibPlace (offset, then length) names, with the FIB's
// page count and first page at countPlace and firstPlace.
void readWord6Pages(const StreamReader& stream, const unsigned char* fib, size_t fibLength,
                    size_t fibPlace, size_t countPlace, size_t firstPlace, PageReader readPages)
{
    uint32_t offset = getU32(fib, fibLength, fibPlace);
    uint32_t length = getU32(fib, fibLength, fibPlace + 4);
    Owned table{readStreamRange(stream, offset, length)};
    if (table.data == nullptr)
        return;
    readPages(stream, table.data, length, 6, getU16(fib, fibLength, countPlace),
              getU16(fib, fibLength, firstPlace));
}

} // namespace

void readWord6Paragraphs(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const unsigned char* fib, size_t fibLength)
{
    StreamReader stream;
    if (openWordDocument(stream, file, streams, bigBlockDepot, bigLength))
        readWord6Pages(stream, fib, fibLength, 0xC0, 0x190, 0x18C, readCompoundParagraphPages);
}

// The font table and the character pages.
void readWord6CharacterRuns(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                            size_t bigLength, const unsigned char* fib, size_t fibLength)
{
    StreamReader stream;
    if (!openWordDocument(stream, file, streams, bigBlockDepot, bigLength))
        return;
    {
        uint32_t fontsAt = getU32(fib, fibLength, 0xD0);
        uint32_t fontsLength = getU32(fib, fibLength, 0xD4);
        Owned fonts{readStreamRange(stream, fontsAt, fontsLength)};
        if (fonts.data != nullptr)
            readWord6FontTable(fonts.data, fontsLength);
    }
    readWord6Pages(stream, fib, fibLength, 0xB8, 0x18E, 0x18A, readCompoundCharacterPages);
}
