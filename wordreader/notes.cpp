// Footnote and endnote references, the Word 97 list tables, list numbering and outline numbers.
#include "wordreader/notes.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/properties.h"
#include "wordreader/textlists.h"

#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A sorted array of file offsets, so that a lookup costs a binary search.
struct OffsetList {
    // Kept ascending after every addition so that contains can binary-search; duplicates are kept.
    uint32_t* items;
    size_t count;
};

// Both lists only grow while a document is read; readNoteReferences and the add functions append,
// and only releaseNoteReferences empties them.
OffsetList gFootnotes = {nullptr, 0};
OffsetList gEndnotes = {nullptr, 0};

// The override table: list identifier per override index - 1.
const size_t kMaxOverrides = 32766;
// Allocated by readListOverrides; entry i holds the list identifier of override index i + 1.
uint32_t* gOverrideIds = nullptr;
size_t gOverrideCount = 0;

struct LevelEntry {
    uint32_t listId;
    int level;
    ListLevel values;
};
// Grows by doubling from 16 entries; entries stay in the order added, and a repeated (list, level)
// pair is kept, not replaced.
LevelEntry* gLevels = nullptr;
size_t gLevelCount = 0;
size_t gLevelCapacity = 0;
// Positions of the levels sorted by (list, level, order added); rebuilt after an addition.
size_t* gLevelIndex = nullptr;
// Set by addListLevel and cleared by ensureLevelIndex, so the sort runs once per batch of
// additions rather than per lookup.
bool gLevelIndexStale = true;

// Word 97 numbering counters, one per (override index, level); present flags beside them.
const int kLevels = 9;
// Created on the first Word 97 call of nextListNumber with (override count + 1) x 9 slots; slot =
// override x 9 + level, so row 0 is never used.
uint16_t* gCounters = nullptr;
unsigned char* gCounterPresent = nullptr;
size_t gCounterSlots = 0;
// Word 6 and older: one counter and the sequence of the last numbered paragraph.
uint16_t gOldCounter = 0;
int gOldSequence = 0;

// One counter per heading style 1 to 9, advanced by outlineNumberText and cleared by
// resetOutlineCounters.
uint32_t gOutline[kLevels] = {};

const size_t kOutlineBuffer = 120;
// Once 95 bytes are used the whole text is dropped; the widest piece is a 15-byte roman numeral
// plus its separator, so the text and its NUL always fit the 120-byte buffer.
const size_t kOutlineDropAt = 95;

void clearOffsets(OffsetList& list)
{
    std::free(list.items);
    list = OffsetList{nullptr, 0};
}

// The table holds n + 1 32-bit positions, then n 2-byte entries, so size = 6n + 4; size 22 gives n
// = 3. Only the first n positions are read, and the last one is skipped. Each position plus base
// becomes a file offset.
void addReferences(OffsetList& list, const unsigned char* table, size_t size, uint32_t base)
{
    if (table == nullptr || size < 4)
        return;
    // A size of 4 to 9 yields n = 0 and leaves the list untouched.
    const size_t n = (size - 4) / 6;
    if (n == 0)
        return;
    uint32_t* grown = static_cast<uint32_t*>(checkedRealloc(list.items, (list.count + n) * sizeof(uint32_t)));
    list.items = grown;
    for (size_t i = 0; i < n; ++i) {
        long offset = streamPositionToFileOffset(long(getU32(table, size, 4 * i)) + long(base));
        list.items[list.count++] = uint32_t(offset);
    }
    // The whole list is sorted again, because the new offsets may interleave with those already
    // present.
    std::sort(list.items, list.items + list.count);
}

// Word 6, 7 and 97 give a note reference as a character position of the main text. The text
// may be stored in pieces and with two bytes a character, so the position is counted through
// the main text list: one sweep over the blocks for all references, in position order.
void addReferencesByCharacter(OffsetList& list, const unsigned char* table, size_t size)
{
    if (table == nullptr || size < 4)
        return;
    const size_t n = (size - 4) / 6;
    if (n == 0)
        return;
    // The positions are sorted first, so a single forward walk over the text blocks serves all of
    // them; the walk resumes at the block where the previous position was found.
    std::vector<uint32_t> positions(n);
    for (size_t i = 0; i < n; ++i)
        positions[i] = getU32(table, size, 4 * i);
    std::sort(positions.begin(), positions.end());
    uint32_t* grown = static_cast<uint32_t*>(checkedRealloc(list.items, (list.count + n) * sizeof(uint32_t)));
    list.items = grown;
    const TextBlock* block = textListHead(kTextMain);
    uint64_t blockStart = 0;  // character position of the block's first character
    for (uint32_t position : positions) {
        while (block != nullptr) {
            const uint64_t width = block->isUnicode ? 2 : 1;
            // Example: a two-byte block of 10 bytes holds 5 characters. With blockStart 100,
            // position 102 lies at fileOffset + 4.
            const uint64_t characters = block->length / width;
            if (position < blockStart + characters) {
                const uint64_t offset = block->fileOffset + (position - blockStart) * width;
                // An offset that needs more than 32 bits is dropped, so the list can gain fewer
                // than n items.
                if (offset <= 0xFFFFFFFFull)
                    list.items[list.count++] = uint32_t(offset);
                break;
            }
            blockStart += characters;
            block = block->next;
        }
        // The block list has run out; every remaining position is larger, so all of them lie past
        // the text and are skipped.
        if (block == nullptr)
            break;
    }
    std::sort(list.items, list.items + list.count);
}

// An offset above 32 bits cannot be stored in the list, so it is reported as absent without a
// search.
bool contains(const OffsetList& list, unsigned long offset)
{
    return offset <= 0xFFFFFFFFul && std::binary_search(list.items, list.items + list.count, uint32_t(offset));
}

// Frees its block when the scope ends, including when a later checked call throws WordFatalError.
struct Owned {
    unsigned char* data;
    ~Owned() { std::free(data); }
};

// A table of the "WordDocument" stream (Word 6/7) or of the table stream (Word 97).
void readStreamTable(OffsetList& list, const StreamReader& stream, uint32_t offset, uint32_t size)
{
    // Null means the range could not be read; the list then stays as it was.
    Owned table{readStreamRange(stream, offset, size)};
    if (table.data != nullptr)
        addReferencesByCharacter(list, table.data, size);
}

void readDosFootnotes(FILE* file, const unsigned char* header, size_t headerLength)
{
    // The header words at 0x14 and 0x16 are page numbers of 128-byte pages. When they are equal,
    // nothing is read.
    uint32_t page = getU16(header, headerLength, 0x14);
    if (page == getU16(header, headerLength, 0x16))
        return;
    const long at = long(page) * 128;
    uint16_t c = 0;
    // At the page there is a 16-bit count c followed, from 4 bytes on, by c - 1 entries of 8
    // bytes. Example: page 5 with c = 4 reads 3 entries from byte 644 to byte 668.
    if (!readFileU16At(file, at, c) || c < 2)
        return;
    const size_t n = size_t(c) - 1;
    long fileLength = openFileLength(file);
    // The range is checked against the file length before anything is allocated, so a damaged
    // count cannot request a block larger than the file.
    if (fileLength < 0 || !rangeInside(uint64_t(at) + 4, uint64_t(n) * 8, uint64_t(fileLength)))
        return;
    Owned entries{static_cast<unsigned char*>(checkedMalloc(n * 8))};
    if (!readFileBytesAt(file, at + 4, entries.data, n * 8))
        return;
    gFootnotes.items = static_cast<uint32_t*>(checkedRealloc(gFootnotes.items, (gFootnotes.count + n) * sizeof(uint32_t)));
    for (size_t i = 0; i < n; ++i) {
        // The first 32-bit value of each entry, plus 128, is the stream position.
        long offset = streamPositionToFileOffset(long(getU32(entries.data, n * 8, 8 * i)) + 128);
        gFootnotes.items[gFootnotes.count++] = uint32_t(offset);
    }
    std::sort(gFootnotes.items, gFootnotes.items + gFootnotes.count);
}

void readWinWordFootnotes(FILE* file, const unsigned char* header, size_t headerLength)
{
    // The table offset is at 0x64, its 16-bit size at 0x68, and the position base at 0x18.
    uint32_t offset = getU32(header, headerLength, 0x64);
    uint16_t size = getU16(header, headerLength, 0x68);
    uint32_t base = getU32(header, headerLength, 0x18);
    long fileLength = openFileLength(file);
    // A size of 9 or less holds no entry (6n + 4 >= 10 needs n >= 1).
    if (size <= 9 || fileLength < 0 || !rangeInside(offset, size, uint64_t(fileLength)))
        return;
    Owned table{static_cast<unsigned char*>(checkedMalloc(size))};
    if (readFileBytesAt(file, long(offset), table.data, size))
        addReferences(gFootnotes, table.data, size, base);
}

bool isHeadingStyle(int style)
{
    return style >= 1 && style <= 9;
}

void ensureLevelIndex()
{
    if (!gLevelIndexStale)
        return;
    std::free(gLevelIndex);
    gLevelIndex = nullptr;
    gLevelIndexStale = false;
    if (gLevelCount == 0)
        return;
    // Positions are sorted instead of the entries themselves, so the order added survives. Ties go
    // to the lower position, so the first definition added for a (list, level) comes first.
    gLevelIndex = static_cast<size_t*>(checkedCalloc(gLevelCount, sizeof(size_t)));
    for (size_t i = 0; i < gLevelCount; ++i)
        gLevelIndex[i] = i;
    std::sort(gLevelIndex, gLevelIndex + gLevelCount, [](size_t a, size_t b) {
        const LevelEntry& x = gLevels[a];
        const LevelEntry& y = gLevels[b];
        if (x.listId != y.listId)
            return x.listId < y.listId;
        if (x.level != y.level)
            return x.level < y.level;
        return a < b;
    });
}

const ListLevel* lookUpLevel(uint32_t listId, int level)
{
    ensureLevelIndex();
    if (gLevelIndex == nullptr)
        return nullptr;
    size_t* end = gLevelIndex + gLevelCount;
    // The search value is ignored; the comparator checks each entry against the captured (listId,
    // level). The result is therefore the earliest-added matching definition, or a position past
    // it when there is none.
    size_t* found = std::lower_bound(gLevelIndex, end, 0, [&](size_t position, int) {
        const LevelEntry& e = gLevels[position];
        return e.listId != listId ? e.listId < listId : e.level < level;
    });
    if (found == end || gLevels[*found].listId != listId || gLevels[*found].level != level)
        return nullptr;
    return &gLevels[*found].values;
}

// The number text of one outline level by its format (1, 2 roman; 3, 4 letters; 22 two
// digits; others decimal).
size_t outlineLevelText(unsigned value, int format, char* out)
{
    switch (format) {
    case 1: return romanNumeral(value, true, out);
    case 2: return romanNumeral(value, false, out);
    case 3: return alphabeticNumeral(value, true, out);
    case 4: return alphabeticNumeral(value, false, out);
    case 22: return size_t(std::snprintf(out, 16, "%02u", value));
    default: return size_t(std::snprintf(out, 16, "%u", value));
    }
}

} // namespace

// --- Note references --------------------------------------------------------------------------

void addFootnoteReferences(const unsigned char* table, size_t size, uint32_t base)
{
    addReferences(gFootnotes, table, size, base);
}

void addEndnoteReferences(const unsigned char* table, size_t size, uint32_t base)
{
    addReferences(gEndnotes, table, size, base);
}

size_t footnoteReferenceCount()
{
    return gFootnotes.count;
}

size_t endnoteReferenceCount()
{
    return gEndnotes.count;
}

// Footnote and endnote tables are found by version. Version 0 uses the DOS page table. Versions 1
// and 2 use the WinWord header table. Versions 4 and 5 read nothing and print no message. Versions
// 6 and 7 read the WordDocument stream at 0x68/0x6C and 0x1D2/0x1D6. Version 8 reads the table
// stream at 0xAA/0xAE and 0x20A/0x20E. Lists are appended to, never cleared here.
void readNoteReferences(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                        size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                        const unsigned char* header, size_t headerLength, int version)
{
    if (file == nullptr || header == nullptr)
        return;
    switch (version) {
    case 0:
        readDosFootnotes(file, header, headerLength);
        break;
    case 1:
    case 2:
        readWinWordFootnotes(file, header, headerLength);
        break;
    case 4:
    case 5:
        break;
    case 6:
    case 7: {
        StreamReader stream;
        if (streams == nullptr ||
            !openWordDocumentReader(stream, file, streams->wordDocumentStart, streams->wordDocumentSize,
                                    bigBlockDepot, bigLength))
            return;
        uint32_t size = getU32(header, headerLength, 0x6C);
        // Both thresholds ask for at least one entry (10 bytes); smaller sizes are skipped.
        if (size > 9)
            readStreamTable(gFootnotes, stream, getU32(header, headerLength, 0x68), size);
        size = getU32(header, headerLength, 0x1D6);
        if (size >= 10)
            readStreamTable(gEndnotes, stream, getU32(header, headerLength, 0x1D2), size);
        break;
    }
    case 8: {
        StreamReader stream;
        if (!openTableStreamReader(stream, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                                   smallLength))
            return;
        uint32_t size = getU32(header, headerLength, 0xAE);
        if (size > 9)
            readStreamTable(gFootnotes, stream, getU32(header, headerLength, 0xAA), size);
        size = getU32(header, headerLength, 0x20E);
        if (size >= 10)
            readStreamTable(gEndnotes, stream, getU32(header, headerLength, 0x20A), size);
        break;
    }
    default:
        // Code 0 only prints the message; reading carries on without notes.
        reportMessage(0, "Sorry, no notes information");
        break;
    }
}

int classifyNoteReference(unsigned long offset)
{
    // When only one kind of note exists, every offset counts as that kind without a search. When
    // neither exists, the result is 2. Only when both exist is the offset looked up.
    if (gFootnotes.count == 0)
        return gEndnotes.count > 0 ? 1 : 2;
    if (gEndnotes.count == 0)
        return 0;
    if (contains(gFootnotes, offset))
        return 0;
    if (contains(gEndnotes, offset))
        return 1;
    return 2;
}

void releaseNoteReferences()
{
    clearOffsets(gFootnotes);
    clearOffsets(gEndnotes);
}

// --- Word 97 list information -----------------------------------------------------------------

size_t readListOverrides(const unsigned char* data, size_t size)
{
    uint32_t count = 0;
    // The count is checked before allocating: count 3 needs at least 52 bytes. On failure the
    // earlier table is left in place.
    if (!readU32At(data, size, 0, count) || count > kMaxOverrides ||
        size < size_t(count) * 16 + 4)
        return 0;
    std::free(gOverrideIds);
    gOverrideIds = static_cast<uint32_t*>(checkedCalloc(count, sizeof(uint32_t)));
    gOverrideCount = count;
    for (size_t i = 0; i < count; ++i)
        gOverrideIds[i] = getU32(data, size, 4 + 16 * i);
    return size_t(count) * 16 + 4;
}

size_t listOverrideCount()
{
    return gOverrideCount;
}

void addListLevel(uint32_t listId, int level, const ListLevel& values)
{
    if (gLevelCount == gLevelCapacity) {
        // Capacity runs 16, 32, 64, and so on.
        size_t capacity = gLevelCapacity == 0 ? 16 : gLevelCapacity * 2;
        gLevels = static_cast<LevelEntry*>(checkedRealloc(gLevels, capacity * sizeof(LevelEntry)));
        gLevelCapacity = capacity;
    }
    LevelEntry& e = gLevels[gLevelCount++];
    e.listId = listId;
    e.level = level;
    e.values = values;
    // Keeps the start within the 16-bit counters of nextListNumber.
    if (e.values.startAt > 65535)
        e.values.startAt = 1;
    gLevelIndexStale = true;
}

const ListLevel* findListLevel(int overrideIndex, int level)
{
    // Example: override index 2 uses gOverrideIds[1]. When that list has no definition for the
    // level, its level 0 is used.
    if (overrideIndex <= 0 || size_t(overrideIndex) > gOverrideCount || level < 0 || level > 8)
        return nullptr;
    const uint32_t listId = gOverrideIds[overrideIndex - 1];
    if (const ListLevel* found = lookUpLevel(listId, level))
        return found;
    return lookUpLevel(listId, 0);
}

// --- Numbering ------------------------------------------------------------------------------

uint16_t nextListNumber(int listSequence, int version, const ParagraphInfo& info)
{
    if (version <= 7) {
        // Word 6 and older continue counting when the sequence is unchanged, or when it is the
        // next one and listLevel is 11; otherwise they restart at startAt. Example: sequences 4,
        // 4, 5 (level not 11) give startAt, startAt + 1, startAt.
        if (listSequence == gOldSequence || (listSequence == gOldSequence + 1 && info.listLevel == 11))
            ++gOldCounter;
        else
            gOldCounter = uint16_t(info.startAt);
        gOldSequence = listSequence;
        return gOldCounter;
    }
    const int o = info.listFormatOverride;
    const int d = info.listLevel97;
    // An override outside 1 to the count, or a level above 8, yields number 0.
    if (o <= 0 || size_t(o) > gOverrideCount || d > 8)
        return 0;
    if (gCounters == nullptr) {
        gCounterSlots = (gOverrideCount + 1) * kLevels;
        gCounters = static_cast<uint16_t*>(checkedCalloc(gCounterSlots, sizeof(uint16_t)));
        gCounterPresent = static_cast<unsigned char*>(checkedCalloc(gCounterSlots, 1));
    }
    // Example: override 2, level 3 gives slot 21.
    const size_t slot = size_t(o) * kLevels + size_t(d);
    uint16_t number;
    // The first item at a slot takes startAt; later items count on from it.
    if (slot < gCounterSlots && gCounterPresent[slot]) {
        number = ++gCounters[slot];
    } else {
        number = uint16_t(info.startAt);
        if (slot < gCounterSlots) {
            gCounters[slot] = number;
            gCounterPresent[slot] = 1;
        }
    }
    // Clearing the deeper present flags makes their next item start again at its startAt.
    if (!info.noRestart) {
        for (int deeper = d + 1; deeper < kLevels; ++deeper) {
            size_t s = size_t(o) * kLevels + size_t(deeper);
            if (s < gCounterSlots)
                gCounterPresent[s] = 0;
        }
    }
    return number;
}

void resetOutlineCounters()
{
    std::memset(gOutline, 0, sizeof gOutline);
}

size_t outlineNumberText(char* out, const ParagraphInfo& info, const SectionInfo* section)
{
    out[0] = '\0';
    if (!isHeadingStyle(info.styleIndex))
        return 0;
    const int level = info.styleIndex - 1;
    // Example: styles 1, 2, 2, 1 give counters 1; 1.1; 1.2; 2. A higher level still at 0 becomes
    // 1, so a first heading of style 3 gives 1.1.1. Counters move even when no text is produced
    // below.
    ++gOutline[level];
    for (int i = level + 1; i < kLevels; ++i)
        gOutline[i] = 0;
    for (int i = 0; i < level; ++i)
        if (gOutline[i] == 0)
            gOutline[i] = 1;
    if (info.listLevel < 1 || info.listLevel > 9)
        return 0;
    // Bit level of previousLevelsMask chooses whether the higher levels are shown. Without it only
    // the heading's own number appears.
    const bool showHigher = section != nullptr && (section->previousLevelsMask & (1u << level));
    size_t used = 0;
    for (int i = 0; i <= level; ++i) {
        if (i < level && !showHigher)
            continue;
        if (used >= kOutlineDropAt) {
            out[0] = '\0';
            return 0;
        }
        char number[24];
        size_t n = outlineLevelText(gOutline[i], section != nullptr ? section->outlineFormats[i] : 0, number);
        std::memcpy(out + used, number, n);
        used += n;
        // A dot follows each higher number and a blank follows the heading's own, giving "1.2 ".
        out[used++] = i < level ? '.' : ' ';
    }
    out[used] = '\0';
    return used;
}

size_t romanNumeral(unsigned value, bool upperCase, char* out)
{
    static const unsigned values[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static const char* const upper[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
    static const char* const lower[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
    // The modulo caps the output at 15 characters (MMMDCCCLXXXVIII). Greedy subtraction writes 14
    // as "XIV".
    value %= 4000;
    size_t n = 0;
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        while (value >= values[i]) {
            const char* part = upperCase ? upper[i] : lower[i];
            for (; *part != '\0'; ++part)
                out[n++] = *part;
            value -= values[i];
        }
    }
    out[n] = '\0';
    return n;
}

size_t alphabeticNumeral(unsigned value, bool upperCase, char* out)
{
    const char first = upperCase ? 'A' : 'a';
    size_t n = 0;
    // This is bijective base 26. For 27, v = 0 gives "aa"; for 702, v = 675 gives 25 and 25, that
    // is "zz"; 703 starts "aaa".
    if (value >= 1 && value <= 26) {
        out[n++] = char(first + value - 1);
    } else if (value >= 27 && value <= 702) {
        unsigned v = value - 27;
        out[n++] = char(first + v / 26);
        out[n++] = char(first + v % 26);
    } else if (value >= 703 && value <= 18278) {
        unsigned v = value - 703;
        out[n++] = char(first + v / 676);
        out[n++] = char(first + (v / 26) % 26);
        out[n++] = char(first + v % 26);
    }
    out[n] = '\0';
    return n;
}

const char* ordinalSuffix(unsigned value)
{
    // Only these exact values take "th" by exception; 111 takes "st" through the remainder 1.
    if (value == 11 || value == 12 || value == 13)
        return "th";
    switch (value % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

size_t listNumberText(unsigned value, int numberFormat, char* out)
{
    switch (numberFormat) {
    case 1: return romanNumeral(value, true, out);
    case 2: return romanNumeral(value, false, out);
    case 3: return alphabeticNumeral(value, true, out);
    case 4: return alphabeticNumeral(value, false, out);
    case 5:
    // At most 10 digits and 2 letters, inside the 16 bytes snprintf is allowed.
    case 7: return size_t(std::snprintf(out, 16, "%u%s", value, ordinalSuffix(value)));
    case 22: return size_t(std::snprintf(out, 16, "%02u", value));
    case 23:
    case 25:
    case 255: out[0] = '\0'; return 0;
    default: return size_t(std::snprintf(out, 16, "%u", value));
    }
}

size_t listPrefixText(unsigned value, const ParagraphInfo& info, char* out)
{
    // The number takes at most 15 bytes, then at most 3 bytes of listText, the blank and the NUL:
    // 20 bytes, within the 24 required.
    size_t n = listNumberText(value, info.numberFormat, out);
    for (size_t i = 0; i < 3 && info.listText[i] != '\0'; ++i)
        out[n++] = info.listText[i];
    out[n++] = ' ';
    out[n] = '\0';
    return n;
}

// The outline counters are not touched here; resetOutlineCounters clears them.
void releaseListInformation()
{
    std::free(gOverrideIds);
    gOverrideIds = nullptr;
    gOverrideCount = 0;
    std::free(gLevels);
    gLevels = nullptr;
    gLevelCount = gLevelCapacity = 0;
    std::free(gLevelIndex);
    gLevelIndex = nullptr;
    gLevelIndexStale = true;
    std::free(gCounters);
    std::free(gCounterPresent);
    gCounters = nullptr;
    gCounterPresent = nullptr;
    gCounterSlots = 0;
    gOldCounter = 0;
    gOldSequence = 0;
}
