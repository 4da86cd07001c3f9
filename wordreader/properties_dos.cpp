// Property readers of Word for DOS: the tab width of the header, the section table and the
// 128-byte paragraph pages. Word for DOS has no table rows and no style sheet.
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/styles.h"

namespace {

const long kDosPageSize = 128;
// Entries of a paragraph page: 6 bytes each after the 4-byte first position, before byte 127.
const size_t kDosMaxEntries = (kDosPageSize - 1 - 4) / 6;
// A section's property block is read up to this many bytes.
const size_t kDosSectionBlock = 35;

} // namespace

void readDosDocumentInfo(FILE* /*file*/, const unsigned char* header, size_t headerLength)
{
    DocumentInfo info{};
    info.defaultTabWidth = getU16(header, headerLength, 0x70);
    setDocumentInfo(info);
}

void readDosSections(FILE* file, const unsigned char* header, size_t headerLength)
{
    uint32_t s = getU16(header, headerLength, 0x18);
    if (getU16(header, headerLength, 0x1A) == s)
        return;
    const long table = long(s) * kDosPageSize;
    uint16_t count = 0;
    if (!readFileU16At(file, table, count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char entry[10];
        if (!readFileBytesAt(file, table + 4 + 10 * long(i), entry, sizeof entry))
            return;
        uint32_t position = getU32(entry, sizeof entry, 0);
        uint32_t q = getU32(entry, sizeof entry, 6);
        uint32_t start = position + 128;
        if (q < 128 || q == 0xFFFFFFFFu || q >= uint32_t(table)) {
            appendDefaultSection(start);
            continue;
        }
        uint8_t length = 0;
        if (!readFileBytesAt(file, long(q), &length, 1))
            continue;
        size_t want = size_t(length) + 1;
        if (want > kDosSectionBlock)
            want = kDosSectionBlock;
        unsigned char block[kDosSectionBlock] = {};
        if (!readFileBytesAt(file, long(q), block, want))
            continue;
        SectionInfo section{};
        section.startsNewPage = 1;
        if (size_t(length) + 1 > kDosSectionBlock || length > 1)
            section.startsNewPage = (block[2] & 7) > 1 ? 1 : 0;
        appendSectionInfo(section, start);
    }
}

void readDosParagraphs(FILE* file, const unsigned char* header, size_t headerLength)
{
    long pageOffset = long(getU16(header, headerLength, 0x12)) * kDosPageSize;
    unsigned char page[kDosPageSize];
    bool first = true;
    uint32_t runStart = 0;
    // Each page lies 128 bytes after the last: the walk ends at the end of the file at most.
    while (readFileBytesAt(file, pageOffset, page, sizeof page)) {
        uint32_t pageStart = getU32(page, sizeof page, 0);
        if (first)
            runStart = pageStart;
        else if (pageStart != runStart)
            return;
        first = false;
        size_t entries = page[kDosPageSize - 1];
        if (entries > kDosMaxEntries)
            entries = kDosMaxEntries;
        for (size_t i = 0; i < entries; ++i) {
            const size_t e = 4 + 6 * i;
            uint32_t runEnd = getU32(page, sizeof page, e);
            uint16_t p = getU16(page, sizeof page, e + 4);
            if (p == 0 || p > 121)
                continue;
            // The properties: a length byte and that many bytes, as far as the page holds them.
            const unsigned char* props = page + 4 + p;
            const size_t available = size_t(kDosPageSize) - 4 - p;
            size_t length = props[0];
            if (length > available - 1)
                length = available - 1;
            ParagraphInfo info;
            paragraphStyleDefaults(0, info);
            info.nextStyleIndex = 0;
            if (length >= 1) {
                unsigned b = props[1];
                if ((b & 1) && (b >> 1) >= 88 && (b >> 1) <= 94) {
                    info.listLevel = 1;
                    info.styleIndex = int16_t((b >> 1) - 87);
                }
            }
            if (length >= 2)
                info.alignment = uint8_t(props[2] & 2);
            if (length >= 3) {
                unsigned v = props[3] & 0x7F;
                if (v >= 88 && v <= 94) {
                    info.listLevel = 1;
                    info.styleIndex = int16_t(v - 87);
                }
            }
            if (length >= 6)
                info.rightIndent = int16_t(getU16(props, length + 1, 5));
            if (length >= 8)
                info.leftIndent = int16_t(getU16(props, length + 1, 7));
            if (length >= 10)
                info.firstLineIndent = int16_t(getU16(props, length + 1, 9));
            if (length >= 14)
                info.spaceBefore = getU16(props, length + 1, 13);
            if (length >= 16)
                info.spaceAfter = getU16(props, length + 1, 15);
            info.fileOffset = runStart;
            info.listKind = 0;
            appendParagraphInfo(info);
            runStart = runEnd;
        }
        pageOffset += kDosPageSize;
    }
}
