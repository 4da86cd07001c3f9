// Character runs of Word 6/7 and Word 97: the character pages that hold the direct character
// formatting of the text, the Word 6/7 font table, and the flags a run's text ends up with.
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/charset.h"
#include "wordreader/messages.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Runs collected from the character pages, grown by appendRun and put in order of start by
// readCompoundCharacterPages; the binary searches of findCharacterRun depend on that order.
CharacterRun* gRuns = nullptr;
size_t gRunCount = 0;
size_t gRunCapacity = 0;
// Stays true while each appended run starts no earlier than the one before it, so the sort is only
// done when needed.
bool gRunsSorted = true;
bool gHaveRuns = false;
// Index of the run found last, checked before any search because text is mostly read forwards.
size_t gLastRun = 0;
// One character-set byte per font, indexed by font number, filled by readWord6FontTable.
unsigned char* gFontSets = nullptr;
size_t gFontCount = 0;
unsigned gDocumentCodePage = 0;

// Style and font of -1 and no flags in any mask mean the run changes nothing of the paragraph
// style.
CharacterRun emptyRun(uint32_t start, uint32_t end)
{
    return CharacterRun{start, end, CharacterFormat{0, 0, 0}, -1, -1};
}

void appendRun(const CharacterRun& run)
{
    if (gRunCount == gRunCapacity) {
        // Capacity starts at 64 and doubles, so n appends cost amortised constant time each.
        size_t capacity = gRunCapacity == 0 ? 64 : 2 * gRunCapacity;
        gRuns = static_cast<CharacterRun*>(checkedRealloc(gRuns, capacity * sizeof(CharacterRun)));
        gRunCapacity = capacity;
    }
    if (gRunCount > 0 && run.start < gRuns[gRunCount - 1].start)
        gRunsSorted = false;
    gRuns[gRunCount++] = run;
}

// Operand of a boolean run code: 0 clear, 1 set, 0x80 as the style, 0x81 the opposite of the
// style; other values change nothing.
void applyFlagOperand(CharacterFormat& format, uint16_t flag, unsigned operand)
{
    if (operand != 0 && operand != 1 && operand != 0x80 && operand != 0x81)
        return;
    // A flag is taken out of all three masks first, so it lives in at most one of them; operand
    // 0x80 thus leaves it out of all, which keeps the style's value.
    format.setFlags = uint16_t(format.setFlags & ~flag);
    format.clearFlags = uint16_t(format.clearFlags & ~flag);
    format.oppositeFlags = uint16_t(format.oppositeFlags & ~flag);
    if (operand == 0)
        format.clearFlags = uint16_t(format.clearFlags | flag);
    else if (operand == 1)
        format.setFlags = uint16_t(format.setFlags | flag);
    else if (operand == 0x81)
        format.oppositeFlags = uint16_t(format.oppositeFlags | flag);
}

// The codes both generations share, by meaning.
enum RunCode { kRunOther, kRunDeleted, kRunHidden, kRunCapitals, kRunSmallCapitals, kRunStyle,
               kRunPlain, kRunDefault, kRunFont };

void applyRunCode(RunCode code, unsigned operand, unsigned operand16, CharacterRun& run)
{
    switch (code) {
    case kRunDeleted:
        // Any nonzero operand counts as set, so 0x80 and 0x81 also mark the text deleted here.
        applyFlagOperand(run.format, kCharacterDeleted, operand != 0 ? 1 : 0);
        break;
    case kRunHidden: applyFlagOperand(run.format, kCharacterHidden, operand); break;
    case kRunCapitals: applyFlagOperand(run.format, kCharacterCapitals, operand); break;
    case kRunSmallCapitals: applyFlagOperand(run.format, kCharacterSmallCapitals, operand); break;
    case kRunStyle: run.characterStyle = int32_t(operand16); break;
    case kRunPlain:
        // Back to the paragraph style's character properties.
        run.format = CharacterFormat{0, 0, 0};
        run.characterStyle = -1;
        run.fontNumber = -1;
        break;
    case kRunDefault:
        // Everything but hidden text cleared, as in the style sheets.
        applyFlagOperand(run.format, kCharacterCapitals, 0);
        applyFlagOperand(run.format, kCharacterSmallCapitals, 0);
        applyFlagOperand(run.format, kCharacterDeleted, 0);
        break;
    case kRunFont: run.fontNumber = int32_t(operand16); break;
    default: break;
    }
}

// Word 6/7 codes are one byte, with their operand right after it.
RunCode runCodeWord6(unsigned code)
{
    switch (code) {
    case 65: return kRunDeleted;
    case 92: return kRunHidden;
    case 91: return kRunCapitals;
    case 90: return kRunSmallCapitals;
    case 80: return kRunStyle;
    case 83: return kRunPlain;
    case 82: return kRunDefault;
    case 93: return kRunFont;
    default: return kRunOther;
    }
}

// Word 97 codes are two little-endian bytes, with their operand after both.
RunCode runCodeWord8(unsigned code)
{
    switch (code) {
    case 0x0800: return kRunDeleted;
    case 0x083C: return kRunHidden;
    case 0x083B: return kRunCapitals;
    case 0x083A: return kRunSmallCapitals;
    case 0x4A30: return kRunStyle;
    case 0x2A33: return kRunPlain;
    case 0x2A32: return kRunDefault;
    case 0x4A4F: return kRunFont;
    default: return kRunOther;
    }
}

} // namespace

// Flags named by the format replace the style's; opposite flips them. Example: style 0b0110, set
// 0b0001, clear 0b0100, opposite 0b0010 gives 0b0000 | 0b0001 | 0b0000 = 0b0001.
uint16_t applyCharacterFormat(const CharacterFormat& format, uint16_t styleFlags)
{
    const uint16_t given = uint16_t(format.setFlags | format.clearFlags | format.oppositeFlags);
    return uint16_t((styleFlags & ~given) | format.setFlags | (~styleFlags & format.oppositeFlags));
}

void applyRunPropertiesWord6(const unsigned char* codes, size_t length, CharacterRun& run)
{
    forEachPropertyWord6(codes, length, [&run](const unsigned char* e, size_t len) {
        // The one-byte and the two-byte operand are read from the same offset, and the code
        // chooses which one it uses; getU8 and getU16 are bounded by the entry's length.
        applyRunCode(runCodeWord6(e[0]), getU8(e, len, 1), getU16(e, len, 1), run);
    });
}

void applyRunPropertiesWord8(const unsigned char* codes, size_t length, CharacterRun& run)
{
    forEachPropertyWord8(codes, length, [&run](const unsigned char* e, size_t len) {
        unsigned code = unsigned(e[0]) | (unsigned(e[1]) << 8);
        applyRunCode(runCodeWord8(code), getU8(e, len, 2), getU16(e, len, 2), run);
    });
}

void readCharacterPage(const unsigned char* page, int version)
{
    // The last byte of the page counts the runs: n+1 four-byte boundaries come first, then one
    // offset byte per run. For n = 3 that is 16 + 3 = 19 bytes.
    const size_t n = page[kParagraphPageSize - 1];
    // The run boundaries and the one-byte entries must leave the count byte alone.
    if (n == 0 || 4 * (n + 1) + n > kParagraphPageSize - 1)
        return;
    const size_t size = kParagraphPageSize - 1;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t start = getU32(page, size, 4 * i);
        const uint32_t end = getU32(page, size, 4 * (i + 1));
        const size_t b = page[4 * (n + 1) + i];
        // Offset 0 means the run has no properties of its own; empty or reversed ranges are
        // dropped too.
        if (b == 0 || end <= start)
            continue;
        // The offset counts two-byte words: b = 40 puts the length byte at 80 and the codes from
        // 81.
        const size_t at = 2 * b;
        const size_t codesLength = getU8(page, size, at);
        // The codes must end before the count byte, or the run is skipped.
        if (codesLength == 0 || !rangeInside(at + 1, codesLength, size))
            continue;
        CharacterRun run = emptyRun(start, end);
        if (version == 8)
            applyRunPropertiesWord8(page + at + 1, codesLength, run);
        else
            applyRunPropertiesWord6(page + at + 1, codesLength, run);
        appendRun(run);
    }
}

void readCompoundCharacterPages(const StreamReader& wordDocument, const unsigned char* table,
                                size_t length, int version, unsigned fibPageCount,
                                unsigned fibFirstPage)
{
    // Set even when no page yields a run, so haveCharacterRuns reports that pages were read, not
    // that runs exist.
    gHaveRuns = true;
    readEachPage(wordDocument, table, length, version, fibPageCount, fibFirstPage,
                 [version](const unsigned char* page) { readCharacterPage(page, version); });
    if (!gRunsSorted) {
        // A stable sort keeps runs with the same start in the order they were read.
        std::stable_sort(gRuns, gRuns + gRunCount,
                         [](const CharacterRun& a, const CharacterRun& b) { return a.start < b.start; });
        gRunsSorted = true;
    }
}

void readWord6FontTable(const unsigned char* table, size_t length)
{
    // Any earlier table is released first, so the function can be called once per document.
    std::free(gFontSets);
    gFontSets = nullptr;
    gFontCount = 0;
    if (table == nullptr || length < 2)
        return;
    // The first two bytes give the table's length, clamped to the buffer; each font is a length
    // byte plus that many bytes, with the character set at byte 4.
    size_t end = getU16(table, length, 0);
    if (end > length)
        end = length;
    // Every font takes 2 bytes at least.
    gFontSets = static_cast<unsigned char*>(checkedMalloc(end / 2 + 1));
    for (size_t pos = 2; pos < end;) {
        const size_t fontLength = size_t(table[pos]) + 1;
        // A short or overrunning entry ends the table; the fonts before it are kept.
        if (fontLength < 6 || !rangeInside(pos, fontLength, end))
            break;
        gFontSets[gFontCount++] = table[pos + 4];
        pos += fontLength;
    }
}

bool haveCharacterRuns()
{
    return gHaveRuns;
}

const CharacterRun* findCharacterRun(long streamPosition)
{
    if (gRunCount == 0 || streamPosition < 0)
        return nullptr;
    const uint32_t position = uint32_t(streamPosition);
    auto holds = [position](const CharacterRun& run) { return run.start <= position && position < run.end; };
    // Text is mostly read in the order of its runs.
    if (gLastRun < gRunCount && holds(gRuns[gLastRun]))
        return &gRuns[gLastRun];
    if (gLastRun + 1 < gRunCount && holds(gRuns[gLastRun + 1]))
        return &gRuns[++gLastRun];
    // The last run starting at or before the position is the only one that can hold it; a position
    // in a gap between runs gives null.
    const CharacterRun* after = std::upper_bound(
        gRuns, gRuns + gRunCount, position, [](uint32_t p, const CharacterRun& run) { return p < run.start; });
    if (after == gRuns)
        return nullptr;
    const CharacterRun* run = after - 1;
    if (!holds(*run))
        return nullptr;
    gLastRun = size_t(run - gRuns);
    return run;
}

long characterRunLimit(long streamPosition)
{
    // Positions that do not fit in 32 bits have no runs, so each is its own limit.
    if (streamPosition < 0 || uint64_t(streamPosition) >= UINT32_MAX)
        return streamPosition + 1;
    const CharacterRun* found = findCharacterRun(streamPosition);
    if (found != nullptr)
        return long(found->end);
    // No run holds it: none holds a later position before the next run starts either.
    const uint32_t position = uint32_t(streamPosition);
    const CharacterRun* after = std::upper_bound(
        gRuns, gRuns + gRunCount, position, [](uint32_t p, const CharacterRun& run) { return p < run.start; });
    // With no later run, the limit is UINT32_MAX, the end of all stream positions.
    return after == gRuns + gRunCount ? long(UINT32_MAX) : long(after->start);
}

CharacterRun characterPropertiesAt(long streamPosition, uint16_t propertyModifier, int version)
{
    const CharacterRun* found = findCharacterRun(streamPosition);
    // With no run, an empty run is used so the modifier below still has a format to change.
    CharacterRun run = found != nullptr ? *found : emptyRun(0, 0);
    // Word 97 codes its one-code modifiers through a table of its own: only stored groups count.
    if (propertyModifier != 0 && (version != 8 || (propertyModifier & 1) != 0)) {
        const unsigned char* group = propertyGroupOf(propertyModifier);
        if (group != nullptr) {
            size_t length = size_t(group[0]) | (size_t(group[1]) << 8);
            if (version == 8)
                applyRunPropertiesWord8(group + 2, length, run);
            else
                applyRunPropertiesWord6(group + 2, length, run);
        }
    }
    return run;
}

uint16_t runCharacterFlags(const CharacterRun& run, uint16_t styleFlags)
{
    uint16_t flags = styleFlags;
    CharacterFormat style{};
    // The character style is applied to the paragraph flags first and the run's own format on top,
    // so direct formatting wins.
    if (run.characterStyle >= 0 && characterStyleFormat(run.characterStyle, style))
        flags = applyCharacterFormat(style, flags);
    return applyCharacterFormat(run.format, flags);
}

int fontCharacterSet(int fontNumber)
{
    // A negative font number or one past the table gives -1, as does an empty or missing table.
    if (fontNumber < 0 || size_t(fontNumber) >= gFontCount)
        return -1;
    return gFontSets[fontNumber];
}

unsigned documentCodePage()
{
    return gDocumentCodePage;
}

void setDocumentLanguage(unsigned languageId)
{
    // Language 0 gives code page 0 without a lookup.
    gDocumentCodePage = languageId == 0 ? 0 : codePageOfLanguage(languageId);
}

void releaseCharacterRuns()
{
    // All state is reset, the search cache and code page included, so the next document starts
    // empty.
    std::free(gRuns);
    gRuns = nullptr;
    gRunCount = 0;
    gRunCapacity = 0;
    gRunsSorted = true;
    gHaveRuns = false;
    gLastRun = 0;
    std::free(gFontSets);
    gFontSets = nullptr;
    gFontCount = 0;
    gDocumentCodePage = 0;
}
