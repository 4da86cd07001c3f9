// Property readers of Word 97 and later: the list tables, document information, the section
// table and the paragraph and character pages. Tables lie in the table stream, pages and
// section property blocks in "WordDocument".
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/notes.h"

#include <cstdlib>

namespace {

// Frees the held buffer when the scope ends; std::free of null does nothing, so a failed read
// needs no special case.
struct Owned {
    unsigned char* data;
    ~Owned() { std::free(data); }
};

// A list definition record and the fixed part of a list level are both 28 bytes long.
const size_t kListDefinitionSize = 28;
const size_t kLevelDataSize = 28;

// One level of a list definition at pos of the level area: its values, and pos moved past
// it. False when the level runs past the area.
bool readListLevel(const unsigned char* area, size_t size, size_t& pos, ListLevel& level)
{
    // A level is laid out as 28 fixed bytes, then the paragraph codes (length in byte 25), then
    // the character codes (length in byte 24). After those come a 16-bit count w and w 16-bit
    // characters. pos ends past all of them.
    if (!rangeInside(pos, kLevelDataSize, size))
        return false;
    const unsigned char* data = area + pos;
    bool allZero = true;
    for (size_t i = 0; i < kLevelDataSize; ++i)
        allZero = allZero && data[i] == 0;
    level = ListLevel{};
    // An all-zero fixed part keeps every default except a start of 1.
    if (allZero) {
        level.startAt = 1;
    } else {
        level.startAt = getU32(data, kLevelDataSize, 0);
        level.numberFormat = data[4];
        level.noRestart = (data[5] >> 3) & 1;
    }
    // The placeholder offsets: the last of the leading non-zero run.
    unsigned t = 0;
    // Scans bytes 6 to 14 and stops at the first zero. For bytes 6.. of 1, 3, 0, 7 the result t is
    // 3.
    for (size_t i = 6; i <= 14 && data[i] != 0; ++i)
        t = data[i];
    const size_t characterCodes = data[24];
    const size_t paragraphCodes = data[25];
    pos += kLevelDataSize;
    if (!rangeInside(pos, paragraphCodes, size))
        return false;
    // Walks the paragraph codes while at least 4 bytes are left. It stops on a zero length or a
    // length past the codes. The first left-indent code whose byte 3 has its top bit clear is
    // taken and ends the walk.
    for (size_t at = 0; at + 4 <= paragraphCodes;) {
        const unsigned char* e = area + pos + at;
        size_t len = propertyLengthWord8(e, paragraphCodes - at);
        if (len == 0 || len > paragraphCodes - at)
            break;
        // The left indent, by its older code or by the one of Word 2000 and later.
        const bool leftIndent = e[1] == 0x84 && (e[0] == 0x0F || e[0] == 0x5E);
        if (leftIndent && (e[3] & 0x80) == 0) {
            level.leftIndent = int16_t(getU16(e, len, 2));
            break;
        }
        at += len;
    }
    pos += paragraphCodes;
    // The character codes are only skipped over; nothing in them is read.
    uint16_t w = 0;
    if (!rangeInside(pos, characterCodes, size))
        return false;
    pos += characterCodes;
    if (!readU16At(area, size, pos, w) || !rangeInside(pos + 2, size_t(w) * 2, size))
        return false;
    const size_t text = pos + 2;
    pos = text + size_t(w) * 2;
    const int format = level.numberFormat;
    // With no characters the list character is '.'. For formats 23, 25 and 255 it is the first
    // character. Otherwise it is the character at index t when t is below w: for w = 3 and t = 1,
    // that is the 16-bit value at text + 2. Anything else falls back to '.'.
    if (w == 0)
        level.listCharacter = '.';
    else if (format == 23 || format == 25 || format == 255)
        level.listCharacter = getU16(area, size, text);
    else if (t != 0 && t < w)
        level.listCharacter = getU16(area, size, text + 2 * size_t(t));
    else
        level.listCharacter = '.';
    return true;
}

} // namespace

// Reads the list overrides, then the list definitions with their levels, all from the table
// stream. A missing override block ends the function before any definition is read.
void readWord8ListTables(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                         const unsigned char* fib, size_t fibLength)
{
    StreamReader table;
    if (!openTableStreamReader(table, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                               smallLength))
        return;
    uint32_t overridesAt = getU32(fib, fibLength, 0x2EA);
    uint32_t overridesLength = getU32(fib, fibLength, 0x2EE);
    {
        Owned overrides{readStreamRange(table, overridesAt, overridesLength)};
        if (overrides.data == nullptr)
            return;
        readListOverrides(overrides.data, overridesLength);
    }
    // The definition block is a 16-bit count m followed by m records of 28 bytes, so m = 3 needs
    // 86 bytes. Only those needed bytes are read. The function stops when m is 0 or the FIB's
    // length is larger than that.
    uint32_t definitionsAt = getU32(fib, fibLength, 0x2E2);
    uint32_t definitionsLength = getU32(fib, fibLength, 0x2E6);
    if (definitionsLength == 0)
        return;
    unsigned char countBytes[2];
    if (!readStreamBytes(table, definitionsAt, 2, countBytes))
        return;
    const size_t m = getU16(countBytes, 2, 0);
    const size_t needed = kListDefinitionSize * m + 2;
    if (m == 0 || needed < definitionsLength)
        return;
    Owned definitions{readStreamRange(table, definitionsAt, needed)};
    if (definitions.data == nullptr)
        return;
    // The levels follow the definition block, to the end of the table stream at most.
    const uint64_t levelsAt = uint64_t(definitionsAt) + definitionsLength;
    if (levelsAt >= table.size)
        return;
    const size_t areaSize = size_t(table.size - levelsAt);
    Owned area{readStreamRange(table, levelsAt, areaSize)};
    if (area.data == nullptr)
        return;
    // pos runs across every definition, so the levels of all lists are read one after another in
    // definition order.
    size_t pos = 0;
    for (size_t d = 0; d < m; ++d) {
        const size_t def = 2 + kListDefinitionSize * d;
        uint32_t listId = getU32(definitions.data, needed, def);
        uint8_t flags = getU8(definitions.data, needed, def + 26);
        // Bit 0 of byte 26 of the record gives a list of one level; otherwise the list has nine.
        const int levels = (flags & 1) ? 1 : 9;
        for (int l = 0; l < levels; ++l) {
            ListLevel level;
            // A level that does not fit ends the reading; the levels already added stay.
            if (!readListLevel(area.data, areaSize, pos, level))
                return;
            addListLevel(listId, l, level);
        }
    }
}

// Same rules as the other document information readers, but the block lies in the table stream at
// FIB 0x192/0x196. It must be longer than 27 bytes, and the tab width is taken 10 bytes in.
void readWord8DocumentInfo(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                           size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                           const unsigned char* fib, size_t fibLength)
{
    uint32_t offset = getU32(fib, fibLength, 0x192);
    uint32_t length = getU32(fib, fibLength, 0x196);
    StreamReader table;
    if (length <= 27 ||
        !openTableStreamReader(table, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                               smallLength) ||
        !rangeInside(offset, length, table.size))
        return;
    unsigned char tabs[2];
    if (!readStreamBytes(table, uint64_t(offset) + 10, 2, tabs))
        return;
    DocumentInfo info{};
    info.defaultTabWidth = getU16(tabs, 2, 0);
    setDocumentInfo(info);
}

namespace {

// Readers over the table stream and the "WordDocument" stream; false when either fails.
bool openBothStreams(StreamReader& table, StreamReader& wordDocument, FILE* file,
                     const DocumentStreams* streams, const uint32_t* bigBlockDepot, size_t bigLength,
                     const uint32_t* smallBlockDepot, size_t smallLength)
{
    // The "WordDocument" reader is opened only after the table stream opens, because && stops at
    // the first failure.
    return openTableStreamReader(table, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                                 smallLength)
        && openWordDocumentReader(wordDocument, file, streams->wordDocumentStart,
                                  streams->wordDocumentSize, bigBlockDepot, bigLength);
}

} // namespace

// The section table comes from the table stream at FIB 0xCA/0xCE and is read as version 8. The
// property blocks are read from "WordDocument", and the text start is at FIB 0x18.
void readWord8Sections(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                       size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                       const unsigned char* fib, size_t fibLength)
{
    StreamReader table, wordDocument;
    if (!openBothStreams(table, wordDocument, file, streams, bigBlockDepot, bigLength,
                         smallBlockDepot, smallLength))
        return;
    readCompoundSections(table, wordDocument, getU32(fib, fibLength, 0xCA),
                         getU32(fib, fibLength, 0xCE), getU32(fib, fibLength, 0x18), 8);
}

namespace {

// The pages that the page table at FIB fibPlace (offset, then length) of the table stream names.
void readWord8Pages(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                    size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                    const unsigned char* fib, size_t fibLength, size_t fibPlace, PageReader readPages)
{
    // Both streams must open: the page table is read from the table stream, and the pages from
    // "WordDocument".
    StreamReader table, wordDocument;
    if (!openBothStreams(table, wordDocument, file, streams, bigBlockDepot, bigLength,
                         smallBlockDepot, smallLength))
        return;
    uint32_t offset = getU32(fib, fibLength, fibPlace);
    uint32_t length = getU32(fib, fibLength, fibPlace + 4);
    Owned pages{readStreamRange(table, offset, length)};
    if (pages.data == nullptr)
        return;
    // Version 8 is passed with a page count and first page of 0, where the Word 6 readers pass
    // values taken from the FIB.
    readPages(wordDocument, pages.data, length, 8, 0, 0);
}

} // namespace

void readWord8Paragraphs(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                         const unsigned char* fib, size_t fibLength)
{
    // The paragraph page table lies at FIB 0x102 (offset) and 0x106 (length).
    readWord8Pages(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength, fib,
                   fibLength, 0x102, readCompoundParagraphPages);
}

void readWord8CharacterRuns(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                            size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                            const unsigned char* fib, size_t fibLength)
{
    // The character page table lies at FIB 0xFA (offset) and 0xFE (length).
    readWord8Pages(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength, fib,
                   fibLength, 0xFA, readCompoundCharacterPages);
}
