// The process-wide style table and the style sheet readers of Word 1/2, Word 6/7 and Word 97,
// with the character-property appliers their sheets use.
#include "wordreader/styles.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Style indexes that a base can name: 12 bits.
const int kStyleKeys = 4096;
// Marks both a record with no style index and a style that gives no index to the styles based on
// it.
const int kNoStyle = -1;

// One table shared by the whole process. Every sheet reader clears it first, so reading a second
// sheet discards the first.
StyleTable gTable = {0, nullptr, nullptr, nullptr};
// Read by defaultCharacter, so it must be set before allocateTable fills the records.
// readCompoundStyleSheet sets it from the sheet before allocating.
uint8_t gDefaultFont = 0;
// Positions of the styles sorted by (styleIndex, position), for the lookups of the readers.
int* gLookup = nullptr;
// Equals gTable.count once finishTable has built gLookup, and 0 otherwise.
size_t gLookupCount = 0;
// Per style of a Word 6/7 or 97 sheet: its kind (1 paragraph, 2 character, 0 none) and the
// flags its character codes leave when they start from every flag set. Together with the
// flags from none set (the character record) they tell, flag by flag, whether the style
// sets, clears, inverts or keeps the flag of the text it is applied to.
uint8_t* gKinds = nullptr;
// Starts at 0xFFFF for each style, and is put back to that for styles that are never processed.
uint16_t* gFlagsFromAllSet = nullptr;

struct Owned {
    void* data;
    ~Owned() { std::free(data); }
};

// Zeroes every field, then sets the few whose default is not zero.
void defaultParagraph(ParagraphInfo& info, int styleIndex)
{
    std::memset(&info, 0, sizeof info);
    info.startAt = 1;
    info.listLevel97 = 9;
    info.nextStyleIndex = -1;
    info.styleIndex = int16_t(styleIndex);
}

// The font number depends on gDefaultFont as it stands at the time of the call.
void defaultCharacter(CharacterInfo& info)
{
    std::memset(&info, 0, sizeof info);
    info.fontSize = 20;
    info.fontNumber = gDefaultFont;
}

// Frees every array and resets the pointers and counts. std::free of null does nothing, so this
// also works on an empty table.
void clearTable()
{
    std::free(gTable.paragraphs);
    std::free(gTable.characters);
    std::free(gTable.processed);
    std::free(gLookup);
    std::free(gKinds);
    std::free(gFlagsFromAllSet);
    gTable = StyleTable{0, nullptr, nullptr, nullptr};
    gLookup = nullptr;
    gLookupCount = 0;
    gKinds = nullptr;
    gFlagsFromAllSet = nullptr;
}

// Each record starts with the defaults and a style index of kNoStyle. A count of 0 leaves every
// array null.
void allocateTable(size_t count)
{
    clearTable();
    if (count == 0)
        return;
    gTable.paragraphs = static_cast<ParagraphInfo*>(checkedCalloc(count, sizeof(ParagraphInfo)));
    gTable.characters = static_cast<CharacterInfo*>(checkedCalloc(count, sizeof(CharacterInfo)));
    gTable.processed = static_cast<unsigned char*>(checkedCalloc(count, 1));
    gKinds = static_cast<uint8_t*>(checkedCalloc(count, 1));
    gFlagsFromAllSet = static_cast<uint16_t*>(checkedCalloc(count, sizeof(uint16_t)));
    gTable.count = count;
    for (size_t i = 0; i < count; ++i) {
        defaultParagraph(gTable.paragraphs[i], kNoStyle);
        defaultCharacter(gTable.characters[i]);
        gFlagsFromAllSet[i] = 0xFFFF;
    }
}

// After reading: unprocessed styles take the defaults, the processed flags go.
void finishTable()
{
    // Once processed is freed, stylePosition treats every entry as processed.
    for (size_t i = 0; i < gTable.count; ++i) {
        if (gTable.processed == nullptr || !gTable.processed[i]) {
            defaultParagraph(gTable.paragraphs[i], kNoStyle);
            defaultCharacter(gTable.characters[i]);
            gKinds[i] = 0;
            gFlagsFromAllSet[i] = 0xFFFF;
        }
    }
    std::free(gTable.processed);
    gTable.processed = nullptr;
    if (gTable.count == 0)
        return;
    // Sorting by (styleIndex, position) puts duplicate indexes in sheet order. Positions 0 to 3
    // with indexes 5, -1, 5, 2 give the lookup 1, 3, 0, 2.
    gLookup = static_cast<int*>(checkedCalloc(gTable.count, sizeof(int)));
    gLookupCount = gTable.count;
    for (size_t i = 0; i < gTable.count; ++i)
        gLookup[i] = int(i);
    std::sort(gLookup, gLookup + gLookupCount, [](int a, int b) {
        int sa = gTable.paragraphs[a].styleIndex, sb = gTable.paragraphs[b].styleIndex;
        return sa != sb ? sa < sb : a < b;
    });
}

// Position of the first style whose styleIndex matches, -1 when none.
int firstMatch(int styleIndex)
{
    // gLookup is null before finishTable and after clearTable, so no style is found then.
    if (gLookup == nullptr)
        return -1;
    // Ties are ordered by position, so lower_bound lands on the lowest position with this index.
    int* found = std::lower_bound(gLookup, gLookup + gLookupCount, styleIndex, [](int position, int key) {
        return gTable.paragraphs[position].styleIndex < key;
    });
    if (found == gLookup + gLookupCount || gTable.paragraphs[*found].styleIndex != styleIndex)
        return -1;
    return *found;
}

// --- The passes over a style sheet ----------------------------------------------------------
//
// A style is processed once its base is; passes run over the sheet in order until one
// processes nothing, so a style whose base comes later waits for a later pass, and styles in
// a cycle never come. The passes are replayed without rescanning the sheet: each style waits
// in the list of its base's index, and when a style with that index is processed the waiting
// ones are due, in this pass when they lie further on, else in the next. Every style is
// handled once, so a sheet of 65,535 styles costs no more than a few passes over it.

enum StyleKind {
    kUncounted,  // processed in the first pass without counting (no style, built-in)
    kFree,       // counted, needs no base
    kBased       // counted, needs its base processed
};

struct StylePlan {
    int kind;
    // Must lie in 0..4095, because it indexes the wait lists.
    int base;       // kBased: the style index the base must have
    int ownIndex;   // the index this style gets when processed (-1: none)
};

// A min-heap of style positions.
struct PositionHeap {
    // Holds at most the n positions it is sized for. pop needs count above 0. Because the smallest
    // position comes out first, the styles of a pass are handled in sheet order.
    int* items;
    size_t count;
    void push(int v)
    {
        size_t i = count++;
        items[i] = v;
        while (i > 0 && items[(i - 1) / 2] > items[i]) {
            std::swap(items[(i - 1) / 2], items[i]);
            i = (i - 1) / 2;
        }
    }
    // Moves the last item to the root and sifts it down to restore the order.
    int pop()
    {
        int top = items[0];
        items[0] = items[--count];
        size_t i = 0;
        for (;;) {
            size_t l = 2 * i + 1, r = l + 1, m = i;
            if (l < count && items[l] < items[m])
                m = l;
            if (r < count && items[r] < items[m])
                m = r;
            if (m == i)
                break;
            std::swap(items[i], items[m]);
            i = m;
        }
        return top;
    }
};

// Runs the passes; process(position, basePosition) fills the records of one style
// (basePosition -1 when it takes the defaults).
template <typename Process>
void runStylePasses(const StylePlan* plan, size_t n, Process process)
{
    // heap holds the positions due in this pass, and next those due in the following pass. link
    // and head form one wait list per base index. first keeps, per index, the lowest position
    // processed so far that gives it.
    if (n == 0)
        return;
    Owned heapItems{checkedCalloc(n, sizeof(int))};
    Owned nextItems{checkedCalloc(n, sizeof(int))};
    Owned waitNext{checkedCalloc(n, sizeof(int))};
    Owned waitHead{checkedCalloc(kStyleKeys, sizeof(int))};
    Owned firstPosition{checkedCalloc(kStyleKeys, sizeof(int))};
    int* next = static_cast<int*>(nextItems.data);
    int* link = static_cast<int*>(waitNext.data);
    int* head = static_cast<int*>(waitHead.data);
    int* first = static_cast<int*>(firstPosition.data);
    for (int k = 0; k < kStyleKeys; ++k)
        head[k] = first[k] = -1;
    PositionHeap heap{static_cast<int*>(heapItems.data), 0};
    size_t nextCount = 0;
    // Building the lists backwards leaves each wait list in ascending position order. Every style
    // with no base starts in the first pass.
    for (size_t i = n; i-- > 0;) {
        if (plan[i].kind == kBased) {
            link[i] = head[plan[i].base];
            head[plan[i].base] = int(i);
        } else {
            heap.push(int(i));
        }
    }
    for (;;) {
        size_t counted = 0;
        while (heap.count > 0) {
            int r = heap.pop();
            const StylePlan& p = plan[r];
            // A based style enters the heap only after some style giving its base index has been
            // processed, so first[p.base] is a real position here.
            process(size_t(r), p.kind == kBased ? first[p.base] : -1);
            gTable.processed[r] = 1;
            if (p.kind != kUncounted)
                ++counted;
            int key = p.ownIndex;
            // A style that gives no index, or one outside 0..4095, releases no waiting style.
            if (key < 0 || key >= kStyleKeys)
                continue;
            if (first[key] == -1 || r < first[key])
                first[key] = r;
            // A waiter further on joins this pass; an earlier one waits for the next pass. For
            // example, a style at position 5 based on an index given only at position 8 is
            // processed in the second pass. Clearing head releases each waiter once.
            for (int w = head[key]; w != -1; w = link[w]) {
                if (w > r)
                    heap.push(w);
                else
                    next[nextCount++] = w;
            }
            head[key] = -1;
        }
        // Stops after a pass that processes no counted style, or when no style waits. Styles whose
        // base index never comes, or that form a cycle, stay unprocessed and get the defaults in
        // finishTable.
        if (counted == 0 || nextCount == 0)
            break;
        for (size_t i = 0; i < nextCount; ++i)
            heap.push(next[i]);
        nextCount = 0;
    }
}

// --- Word 1/2 -------------------------------------------------------------------------------

// One table entry of a Word 1/2 sheet: a length byte and that many bytes.
struct Entry {
    size_t at;       // offset of the bytes after the length byte
    unsigned length; // 255: not defined here
};

// The entry at pos of a table ending at end; 255 when its length byte is not inside it, and
// an entry running past its table is not defined either.
Entry tableEntry(const unsigned char* sheet, size_t pos, size_t end)
{
    // A length byte at or past end gives an undefined entry. So does a length whose bytes run past
    // end: with end 10, pos 7 and length 5, the bytes 8 to 12 do not fit.
    if (pos >= end)
        return {pos, 255};
    unsigned length = sheet[pos];
    if (length != 255 && !rangeInside(pos + 1, length, end))
        return {pos + 1, 255};
    return {pos + 1, length};
}

// Fills the fixed records of a style that the sheet names but does not define. s = 237 gets a left
// indent of (239 - 237) * 360 = 720. s = 230 gets 720 on the right and (232 - 230) * 720 = 1440 on
// the left.
void builtInStyle(int s, int nextCode, ParagraphInfo& p, CharacterInfo& c)
{
    defaultParagraph(p, styleCodeToIndex(s));
    defaultCharacter(c);
    if (s >= 233 && s <= 239)
        p.leftIndent = int16_t((239 - s) * 360);
    if (s >= 225 && s <= 232) {
        p.rightIndent = 720;
        p.leftIndent = int16_t((232 - s) * 720);
    }
    if ((s >= 246 && s <= 250) || s == 255)
        p.leftIndent = 720;
    if (s == 251 || s == 252)
        p.leftIndent = 360;
    if (s == 253)
        p.spaceBefore = 120;
    if (s == 254)
        p.spaceBefore = 240;
    p.nextStyleIndex = int16_t(nextCode == 222 ? 4095 : styleCodeToIndex(nextCode));
    switch (s) {
    case 223: case 244: c.fontSize = 16; break;
    case 246: case 247: case 248: c.flags |= kCharacterItalic; break;
    case 249: c.flags |= kCharacterUnderline; break;
    case 250: c.flags |= kCharacterBold; break;
    case 251: c.flags |= kCharacterUnderline; c.fontSize = 24; break;
    case 252: c.flags |= kCharacterBold; c.fontSize = 24; break;
    case 253: c.flags |= kCharacterBold; c.fontNumber = 2; c.fontSize = 24; break;
    case 254:
        c.flags |= kCharacterBold | kCharacterUnderline;
        c.fontNumber = 2;
        c.fontSize = 24;
        break;
    default: break;
    }
}

// --- Word 6/7 and 97 --------------------------------------------------------------------------

struct CompoundStyle {
    size_t at;       // offset of the style's length field in the sheet
    size_t length;   // L: bytes after the length field (0: no style)
    int styleKind;   // 1 paragraph, 2 character
    int nextStyle;
    int blocks;      // property blocks c
    size_t firstBlock;  // offset of the first block from the length field
};

// The offset (from the length field) of the first property block of a style: the first even
// offset after the name, which follows the first b bytes.
size_t firstBlockOffset(const unsigned char* style, size_t size, size_t b, bool word8)
{
    // After the 2-byte length field and b header bytes comes the name. For Word 97 it is a 16-bit
    // count, 2 bytes per character and 2 more bytes; for Word 6 it is a byte count, the characters
    // and 1 more byte. The result is rounded up to even: for Word 6 with b = 8 and 5 characters,
    // 10 + 1 + 5 + 1 = 17 becomes 18.
    size_t pos = 2 + b;
    if (word8) {
        size_t chars = getU16(style, size, pos);
        pos += 2 + 2 * chars + 2;
    } else {
        size_t chars = getU8(style, size, pos);
        pos += 1 + chars + 1;
    }
    return (pos + 1) & ~size_t(1);
}

// A style's character codes, applied to its record and to the all-set probe.
void applyCharacterCodes(const unsigned char* codes, size_t length, bool word8, CharacterInfo& record,
                         CharacterInfo& allSet)
{
    // Applying the same codes to flags that start all clear (the record) and all set (the probe)
    // lets characterStyleFormat tell, for each flag, what the style does to it.
    if (word8) {
        applyCharacterPropertiesWord8(codes, length, record);
        applyCharacterPropertiesWord8(codes, length, allSet);
    } else {
        applyCharacterPropertiesWord6(codes, length, record);
        applyCharacterPropertiesWord6(codes, length, allSet);
    }
}

// The sheet starts with a 16-bit header length h0, and the styles begin at h0 + 2. Offset 2 holds
// the style count, offset 4 the byte count b used by firstBlockOffset, and offset 14 the default
// font. Styles are planned first, then filled by runStylePasses, and finishTable builds the
// lookup.
void readCompoundStyleSheet(const unsigned char* sheet, size_t length, bool word8)
{
    clearTable();
    gDefaultFont = 0;
    if (sheet == nullptr || length < 2)
        return;
    const size_t h0 = getU16(sheet, length, 0);
    size_t n = getU16(sheet, length, 2);
    const size_t b = getU16(sheet, length, 4);
    uint16_t font = getU16(sheet, length, 14);
    // A font number above 255 falls back to 0.
    gDefaultFont = font > 255 ? 0 : uint8_t(font);
    // Every style takes at least its 2-byte length field.
    if (n > length / 2)
        n = length / 2;
    allocateTable(n);
    if (n == 0)
        return;
    Owned stylesHeld{checkedCalloc(n, sizeof(CompoundStyle))};
    Owned planHeld{checkedCalloc(n, sizeof(StylePlan))};
    CompoundStyle* styles = static_cast<CompoundStyle*>(stylesHeld.data);
    StylePlan* plan = static_cast<StylePlan*>(planHeld.data);
    size_t pos = h0 + 2;
    for (size_t i = 0; i < n; ++i) {
        CompoundStyle& st = styles[i];
        StylePlan& pl = plan[i];
        // Every style begins empty, with no base and no index, so one that is skipped below takes
        // the defaults.
        st = CompoundStyle{pos, 0, 0, -1, 0, 0};
        pl = StylePlan{kUncounted, 0, kNoStyle};
        uint16_t l = 0;
        // A style that runs past the sheet ends the sheet: it and the rest get the defaults.
        if (!readU16At(sheet, length, pos, l) || !rangeInside(pos + 2, l, length)) {
            // Moving pos to the end makes each later style fail the same check.
            pos = length;
            continue;
        }
        const unsigned char* style = sheet + pos;
        const size_t size = size_t(l) + 2;
        pos += size;
        uint16_t v = 0, w = 0;
        // A style of length 0, or one too short for its two 16-bit words, stays empty and takes
        // the defaults.
        if (l == 0 || !readU16At(style, size, 4, v) || !readU16At(style, size, 6, w))
            continue;
        st.length = l;
        // v holds the kind in its low 4 bits and the base index in its high 12 bits. w holds the
        // next style in its high 12 bits and the block count in its low 4 bits. A base of 4094 or
        // 4095 means no base.
        st.styleKind = v & 15;
        st.nextStyle = w >> 4;
        st.blocks = w & 15;
        st.firstBlock = firstBlockOffset(style, size, b, word8);
        const int base = v >> 4;
        pl.kind = base >= 4094 ? kFree : kBased;
        pl.base = base;
        // A paragraph style gives to its dependants the first 16-bit value of its first block,
        // when that block is longer than one byte.
        if (st.styleKind == 1 && st.blocks >= 1) {
            uint16_t h = 0;
            if (readU16At(style, size, st.firstBlock, h) && rangeInside(st.firstBlock + 2, h, size) && h > 1)
                pl.ownIndex = int16_t(getU16(style, size, st.firstBlock + 2));
        }
        // A character style has no index of its own: styles based on it name its place in the
        // sheet (as most character styles name "Default Paragraph Font").
        if (st.styleKind == 2 && i < size_t(kStyleKeys))
            pl.ownIndex = int(i);
    }
    // Runs once per style, after its base when it has one.
    runStylePasses(plan, n, [&](size_t i, int basePosition) {
        ParagraphInfo& p = gTable.paragraphs[i];
        CharacterInfo& c = gTable.characters[i];
        const CompoundStyle& st = styles[i];
        if (st.length == 0) {
            defaultParagraph(p, kNoStyle);
            defaultCharacter(c);
            return;
        }
        gKinds[i] = uint8_t(st.styleKind == 1 || st.styleKind == 2 ? st.styleKind : 0);
        // The same character codes over every flag set, next to the record's none set; kept
        // on every way out of this style.
        CharacterInfo allSet{};
        allSet.flags = 0xFFFF;
        struct AllSetKeeper {
            const CharacterInfo& info;
            size_t at;
            ~AllSetKeeper() { gFlagsFromAllSet[at] = info.flags; }
        } keeper{allSet, i};
        if (basePosition >= 0) {
            p = gTable.paragraphs[basePosition];
            c = gTable.characters[basePosition];
            allSet.flags = gFlagsFromAllSet[basePosition];
        } else {
            defaultParagraph(p, kNoStyle);
            defaultCharacter(c);
        }
        // Only a paragraph style whose first block is longer than one byte gets a style index
        // below. Character styles keep kNoStyle, so firstMatch never finds them and they are
        // reached by position.
        p.styleIndex = kNoStyle;
        p.nextStyleIndex = int16_t(st.nextStyle);
        const unsigned char* style = sheet + st.at;
        const size_t size = st.length + 2;
        if (st.blocks < 1)
            return;
        uint16_t h = 0;
        if (!readU16At(style, size, st.firstBlock, h) || !rangeInside(st.firstBlock + 2, h, size))
            return;
        const size_t data = st.firstBlock + 2;
        if (st.styleKind == 1) {
            if (h > 1) {
                p.styleIndex = int16_t(getU16(style, size, data));
                if (word8)
                    applyParagraphPropertiesWord8(data + 2, style, h - 2u, p);
                else
                    applyParagraphPropertiesWord6(data + 2, style, h - 2u, p);
            }
            // The second block begins at the next even offset after the first: data 20 with h = 5
            // gives 25, rounded to 26.
            size_t second = (data + h + 1) & ~size_t(1);
            uint16_t h2 = 0;
            if (st.blocks > 1 && readU16At(style, size, second, h2) && h2 > 0 &&
                rangeInside(second + 2, h2, size))
                applyCharacterCodes(style + second + 2, h2, word8, c, allSet);
        } else if (st.styleKind == 2) {
            applyCharacterCodes(style + data, h, word8, c, allSet);
        }
    });
    finishTable();
}

// Reads a whole sheet from a stream; null when it is not there.
unsigned char* readSheet(const StreamReader& stream, uint32_t offset, uint32_t length)
{
    return readStreamRange(stream, offset, length);
}

// Boolean character operands: 0 clear, 1 set, 129 toggle, others leave the flag.
void applyToggle(CharacterInfo& info, uint16_t flag, unsigned operand)
{
    // Operand 129 flips the flag the style starts from. That is why a toggle style leaves opposite
    // flags in the record and in the all-set probe.
    if (operand == 0)
        info.flags = uint16_t(info.flags & ~flag);
    else if (operand == 1)
        info.flags = uint16_t(info.flags | flag);
    else if (operand == 129)
        info.flags = uint16_t(info.flags ^ flag);
}

uint8_t fontNumberOf(unsigned value)
{
    // A font number above 255 becomes 0.
    return value > 255 ? 0 : uint8_t(value);
}

void applyUnderline(CharacterInfo& info, unsigned operand)
{
    // Operands 0 and 5 clear the underline, 6 sets underline and bold, and every other operand
    // sets the underline.
    if (operand == 0 || operand == 5) {
        info.flags = uint16_t(info.flags & ~kCharacterUnderline);
    } else if (operand == 6) {
        info.flags = uint16_t(info.flags | kCharacterUnderline | kCharacterBold);
    } else {
        info.flags = uint16_t(info.flags | kCharacterUnderline);
    }
}

void applyPosition(CharacterInfo& info, unsigned operand)
{
    // Only the low 3 bits count: 1 sets superscript and 2 sets subscript. Other values change
    // nothing, and neither flag is ever cleared here.
    if ((operand & 7) == 1)
        info.flags = uint16_t(info.flags | kCharacterSuperscript);
    else if ((operand & 7) == 2)
        info.flags = uint16_t(info.flags | kCharacterSubscript);
}

void growFontSize(CharacterInfo& info, int16_t delta)
{
    // The sum is clamped to 8..32766, so 20 with a delta of -30 gives 8.
    int size = int(info.fontSize) + delta;
    if (size > 32766)
        size = 32766;
    if (size < 8)
        size = 8;
    info.fontSize = uint16_t(size);
}

} // namespace

// --- Public lookups -----------------------------------------------------------------------------

int styleCodeToIndex(int code)
{
    // Codes 1 to 9 and 246 to 254 trade places (1 becomes 254, 254 becomes 1). Code 222 becomes
    // 4095, and every other code is unchanged.
    if (code == 222)
        return 4095;
    if ((code >= 1 && code <= 9) || (code >= 246 && code <= 254))
        return 255 - code;
    return code;
}

int stylePosition(int styleIndex)
{
    // A linear scan that returns the lowest matching position. While a sheet is being read, only
    // processed styles count; after finishTable, all of them do.
    if (styleIndex == kNoStyle)
        return -1;
    for (size_t i = 0; i < gTable.count; ++i) {
        bool processed = gTable.processed == nullptr || gTable.processed[i];
        if (processed && gTable.paragraphs[i].styleIndex == styleIndex)
            return int(i);
    }
    return -1;
}

void paragraphStyleDefaults(int styleIndex, ParagraphInfo& info)
{
    // Indexes 4094, 4095 and kNoStyle always take the defaults, keeping the index that was asked
    // for.
    int position = (styleIndex == 4094 || styleIndex == 4095 || styleIndex == kNoStyle)
                       ? -1
                       : firstMatch(styleIndex);
    if (position < 0) {
        defaultParagraph(info, styleIndex);
        return;
    }
    info = gTable.paragraphs[position];
    // The copy has mainTextPosition zeroed, whatever the stored record holds.
    info.mainTextPosition = 0;
}

void characterStyleDefaults(int styleIndex, CharacterInfo& info)
{
    int position = (styleIndex == 4094 || styleIndex == 4095 || styleIndex == kNoStyle)
                       ? -1
                       : firstMatch(styleIndex);
    if (position < 0)
        defaultCharacter(info);
    else
        info = gTable.characters[position];
}

// Only for character styles. A flag set from both starting points is set by the style, and one
// clear from both is cleared. One set from none but clear from all is inverted, and the remaining
// case is left unchanged. A bold operand of 129 gives 1 from none and 0 from all, so bold is
// inverted.
bool characterStyleFormat(int position, CharacterFormat& format)
{
    format = CharacterFormat{};
    if (position < 0 || size_t(position) >= gTable.count || gKinds == nullptr || gKinds[position] != 2)
        return false;
    const uint16_t fromNone = gTable.characters[position].flags;
    const uint16_t fromAll = gFlagsFromAllSet[position];
    format.setFlags = uint16_t(fromNone & fromAll);
    format.clearFlags = uint16_t(~fromNone & ~fromAll);
    format.oppositeFlags = uint16_t(fromNone & ~fromAll);
    return true;
}

const StyleTable& styleTable()
{
    return gTable;
}

void releaseStyles()
{
    // Also resets the default font that later records would take.
    clearTable();
    gDefaultFont = 0;
}

// --- Sheets ---------------------------------------------------------------------------------

void readWinWordStyleSheet(const unsigned char* sheet, size_t length, int version)
{
    // The sheet holds a 16-bit k at offset 0, then the name, character and paragraph tables. Each
    // table begins with a 16-bit size that counts its own field. After them come the style count
    // and then two bytes per style, the next and base codes. Each table is walked entry by entry
    // alongside the style position.
    clearTable();
    gDefaultFont = 0;
    if (sheet == nullptr || length < 4)
        return;
    const size_t k = getU16(sheet, length, 0);
    const size_t a = getU16(sheet, length, 2);
    const size_t b = getU16(sheet, length, a + 2);
    const size_t c = getU16(sheet, length, a + b + 2);
    uint16_t count = 0;
    if (!readU16At(sheet, length, a + b + c + 2, count))
        return;
    size_t n = count;
    // Each style takes at least one byte, so the count is capped at the sheet length.
    if (n > length)
        n = length;
    allocateTable(n);
    if (n == 0)
        return;
    const size_t nameEnd = std::min(length, a + 2);
    const size_t characterEnd = std::min(length, a + b + 2);
    const size_t paragraphEnd = std::min(length, a + b + c + 2);
    const size_t pairs = a + b + c + 4;

    struct WinStyle {
        int code, next, base;
        int kind;  // 0 none, 1 built-in, 2 defined here
        Entry character, paragraph;
    };
    Owned stylesHeld{checkedCalloc(n, sizeof(WinStyle))};
    Owned planHeld{checkedCalloc(n, sizeof(StylePlan))};
    WinStyle* styles = static_cast<WinStyle*>(stylesHeld.data);
    StylePlan* plan = static_cast<StylePlan*>(planHeld.data);
    size_t namePos = 4, characterPos = a + 4, paragraphPos = a + b + 4;
    for (size_t i = 0; i < n; ++i) {
        WinStyle& st = styles[i];
        StylePlan& pl = plan[i];
        // The code wraps around 256 from position 0. With k = 30, position 0 gets 226, position 29
        // gets 255 and position 30 gets 0.
        st = WinStyle{int((i + 256 - k % 256) % 256), 0, 0, 0, {0, 255}, {0, 255}};
        pl = StylePlan{kUncounted, 0, kNoStyle};
        Entry name = tableEntry(sheet, namePos, nameEnd);
        const bool pairInside = rangeInside(pairs + 2 * i, 2, length);
        // Without a name or a code pair the style stays empty, and each table moves on by one
        // length byte.
        if (name.length == 255 || !pairInside) {
            namePos += 1;
            characterPos += 1;
            paragraphPos += 1;
            continue;
        }
        st.next = sheet[pairs + 2 * i];
        st.base = sheet[pairs + 2 * i + 1];
        st.character = tableEntry(sheet, characterPos, characterEnd);
        st.paragraph = tableEntry(sheet, paragraphPos, paragraphEnd);
        namePos += 1 + name.length;
        pl.ownIndex = styleCodeToIndex(st.code);
        // An undefined character or paragraph entry makes a built-in style. It has no base and is
        // processed in the first pass.
        if (st.character.length == 255 || st.paragraph.length == 255) {
            st.kind = 1;
            characterPos += 1;
            paragraphPos += 1;
            continue;
        }
        st.kind = 2;
        characterPos += 1 + st.character.length;
        paragraphPos += 1 + st.paragraph.length;
        // Base code 222 means the style starts from the defaults.
        if (st.base == 222) {
            pl.kind = kFree;
        } else {
            pl.kind = kBased;
            pl.base = styleCodeToIndex(st.base);
        }
    }
    runStylePasses(plan, n, [&](size_t i, int basePosition) {
        ParagraphInfo& p = gTable.paragraphs[i];
        CharacterInfo& ch = gTable.characters[i];
        const WinStyle& st = styles[i];
        if (st.kind == 0) {
            defaultParagraph(p, kNoStyle);
            defaultCharacter(ch);
            return;
        }
        if (st.kind == 1) {
            builtInStyle(st.code, st.next, p, ch);
            return;
        }
        if (basePosition >= 0) {
            p = gTable.paragraphs[basePosition];
            ch = gTable.characters[basePosition];
        } else {
            defaultParagraph(p, kNoStyle);
            defaultCharacter(ch);
        }
        p.styleIndex = int16_t(styleCodeToIndex(st.code));
        p.nextStyleIndex = int16_t(st.next == 222 ? 4095 : styleCodeToIndex(st.next));
        if (st.character.length != 0) {
            if (version == 1)
                applyCharacterWord1(sheet + st.character.at, st.character.length, ch);
            else
                applyCharacterWord2(sheet + st.character.at, st.character.length, ch);
        }
        // The first 7 bytes of the paragraph entry are skipped; a shorter entry applies nothing.
        if (st.paragraph.length > 7)
            applyParagraphPropertiesWord2(st.paragraph.at + 7, sheet, st.paragraph.length - 7, p);
    });
    finishTable();
}

void readWord6StyleSheet(const unsigned char* sheet, size_t length)
{
    readCompoundStyleSheet(sheet, length, false);
}

void readWord8StyleSheet(const unsigned char* sheet, size_t length)
{
    readCompoundStyleSheet(sheet, length, true);
}

void readWinWordStyles(FILE* file, int version, const unsigned char* header, size_t headerLength)
{
    clearTable();
    // The sheet's file offset and 16-bit length are read from header 0x5E and 0x62. A sheet that
    // is empty or does not fit in the file leaves the table empty.
    uint32_t offset = getU32(header, headerLength, 0x5E);
    uint16_t length = getU16(header, headerLength, 0x62);
    long fileLength = openFileLength(file);
    if (length == 0 || fileLength < 0 || !rangeInside(offset, length, uint64_t(fileLength)))
        return;
    Owned sheet{checkedMalloc(length)};
    if (!readFileBytesAt(file, long(offset), sheet.data, length))
        return;
    readWinWordStyleSheet(static_cast<unsigned char*>(sheet.data), length, version);
}

void readWord6Styles(FILE* file, uint32_t wordDocumentStart, const uint32_t* bigBlockDepot,
                     size_t depotLength, const unsigned char* fib, size_t fibLength)
{
    clearTable();
    StreamReader stream;
    // The stream's size is not at hand here: the file's bounds it.
    if (!openWordDocumentReader(stream, file, wordDocumentStart, UINT64_MAX, bigBlockDepot, depotLength))
        return;
    // The Word 6/7 sheet lies in "WordDocument" at FIB 0x60 (offset) and 0x64 (length).
    uint32_t offset = getU32(fib, fibLength, 0x60);
    uint32_t length = getU32(fib, fibLength, 0x64);
    Owned sheet{readSheet(stream, offset, length)};
    if (sheet.data != nullptr)
        readWord6StyleSheet(static_cast<unsigned char*>(sheet.data), length);
}

void readWord8Styles(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                     size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                     const unsigned char* fib, size_t fibLength)
{
    clearTable();
    StreamReader stream;
    if (!openTableStreamReader(stream, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                               smallLength))
        return;
    // The Word 97 sheet lies in the table stream at FIB 0xA2 (offset) and 0xA6 (length).
    uint32_t offset = getU32(fib, fibLength, 0xA2);
    uint32_t length = getU32(fib, fibLength, 0xA6);
    Owned sheet{readSheet(stream, offset, length)};
    if (sheet.data != nullptr)
        readWord8StyleSheet(static_cast<unsigned char*>(sheet.data), length);
}

// --- Character appliers ---------------------------------------------------------------------

void applyCharacterWord1(const unsigned char* bytes, size_t length, CharacterInfo& info)
{
    // Entries longer than 12 bytes are ignored. Shorter ones are copied into a zeroed buffer, so
    // the missing bytes read as 0.
    if (bytes == nullptr || length > 12)
        return;
    unsigned char b[12] = {};
    std::memcpy(b, bytes, length);
    unsigned f = getU16(b, 12, 0);
    // Each bit set in the first word flips its flag from the base's value.
    if (f & 0x01) info.flags ^= kCharacterBold;
    if (f & 0x02) info.flags ^= kCharacterItalic;
    if (f & 0x04) info.flags ^= kCharacterStrike;
    if (f & 0x20) info.flags ^= kCharacterSmallCapitals;
    if (f & 0x40) info.flags ^= kCharacterCapitals;
    if (f & 0x80) info.flags ^= kCharacterHidden;
    // A non-zero byte 5 sets subscript when its top bit is set, and superscript otherwise.
    if (b[5] != 0)
        info.flags |= (b[5] & 0x80) ? kCharacterSubscript : kCharacterSuperscript;
    if (f & 0x0800)
        info.fontNumber = fontNumberOf(getU16(b, 12, 2));
    if (f & 0x1000)
        info.fontSize = b[4];
    unsigned v = getU16(b, 12, 6);
    if (f & 0x0400) {
        // Values 0 to 7 become 1 to 8 (3 becomes 4), and anything above becomes 0.
        unsigned colour = (v >> 8) & 15;
        info.colour = colour > 7 ? 0 : uint8_t(colour + 1);
    }
    if (f & 0x2000) {
        if (v & 0x7000)
            info.flags |= kCharacterUnderline;
        else
            info.flags &= uint16_t(~kCharacterUnderline);
    }
}

void applyCharacterWord2(const unsigned char* bytes, size_t length, CharacterInfo& info)
{
    // Entries longer than 18 bytes are ignored. Shorter ones are zero-padded as in the Word 1
    // applier.
    if (bytes == nullptr || length > 18)
        return;
    unsigned char b[18] = {};
    std::memcpy(b, bytes, length);
    unsigned f = getU16(b, 18, 0);
    if (f & 0x01) info.flags ^= kCharacterBold;
    if (f & 0x02) info.flags ^= kCharacterItalic;
    if (f & 0x08) info.flags ^= kCharacterDeleted;
    if (f & 0x20) info.flags ^= kCharacterSmallCapitals;
    if (f & 0x40) info.flags ^= kCharacterCapitals;
    if (f & 0x80) info.flags ^= kCharacterHidden;
    if (f & 0x0400) info.flags ^= kCharacterStrike;
    unsigned g = getU16(b, 18, 2);
    // A second word of 0 means no font, size, colour or underline follows.
    if (g == 0)
        return;
    if (g & 0x02)
        info.fontNumber = fontNumberOf(getU16(b, 18, 4));
    if (g & 0x04)
        info.fontSize = getU16(b, 18, 6);
    if (g & 0x01) {
        unsigned colour = b[9] & 31;
        // Colours above 16 become 0.
        info.colour = colour > 16 ? 0 : uint8_t(colour);
    }
    if (g & 0x08) {
        if ((b[9] >> 5) != 0)
            info.flags |= kCharacterUnderline;
        else
            info.flags &= uint16_t(~kCharacterUnderline);
    }
}

void applyCharacterPropertiesWord6(const unsigned char* bytes, size_t length, CharacterInfo& info)
{
    forEachPropertyWord6(bytes, length, [&info](const unsigned char* e, size_t len) {
        // The operand is the byte after the one-byte code.
        unsigned op = getU8(e, len, 1);
        switch (e[0]) {
        case 65:
            if (op != 0) info.flags |= kCharacterDeleted;
            else info.flags &= uint16_t(~kCharacterDeleted);
            break;
        case 85: applyToggle(info, kCharacterBold, op); break;
        case 86: applyToggle(info, kCharacterItalic, op); break;
        case 87: applyToggle(info, kCharacterStrike, op); break;
        case 90: applyToggle(info, kCharacterSmallCapitals, op); break;
        case 91: applyToggle(info, kCharacterCapitals, op); break;
        case 92: applyToggle(info, kCharacterHidden, op); break;
        case 82:
            // Keeps only the hidden flag and resets the colour.
            info.flags &= kCharacterHidden;
            info.colour = 0;
            break;
        // Resets the whole record, with the font taken from gDefaultFont as it is now.
        case 83: defaultCharacter(info); break;
        case 94: applyUnderline(info, op); break;
        case 98: info.colour = uint8_t(op); break;
        case 104: applyPosition(info, op); break;
        case 99: info.fontSize = getU16(e, len, 1); break;
        case 95:
            if (op != 0) info.fontSize = uint16_t(op);
            break;
        case 106: growFontSize(info, int16_t(getU16(e, len, 1))); break;
        case 93: info.fontNumber = fontNumberOf(getU16(e, len, 1)); break;
        default: break;
        }
    });
}

void applyCharacterPropertiesWord8(const unsigned char* bytes, size_t length, CharacterInfo& info)
{
    // The font is taken from the first of three codes present, by their order of preference.
    bool haveFont[3] = {false, false, false};
    unsigned font[3] = {0, 0, 0};
    forEachPropertyWord8(bytes, length, [&](const unsigned char* e, size_t len) {
        // Codes are two bytes, low byte first, and the operand is the third byte.
        unsigned code = unsigned(e[0]) | (unsigned(e[1]) << 8);
        unsigned op = getU8(e, len, 2);
        switch (code) {
        case 0x0800:
            if (op != 0) info.flags |= kCharacterDeleted;
            else info.flags &= uint16_t(~kCharacterDeleted);
            break;
        case 0x0835: applyToggle(info, kCharacterBold, op); break;
        case 0x0836: applyToggle(info, kCharacterItalic, op); break;
        case 0x0837: applyToggle(info, kCharacterStrike, op); break;
        case 0x083A: applyToggle(info, kCharacterSmallCapitals, op); break;
        case 0x083B: applyToggle(info, kCharacterCapitals, op); break;
        case 0x083C: applyToggle(info, kCharacterHidden, op); break;
        case 0x2A32:
            info.flags &= kCharacterHidden;
            info.colour = 0;
            break;
        case 0x2A33: defaultCharacter(info); break;
        case 0x2A3E: applyUnderline(info, op); break;
        case 0x2A42: info.colour = uint8_t(op); break;
        case 0x2A48: applyPosition(info, op); break;
        case 0x4A43: info.fontSize = getU16(e, len, 2); break;
        case 0xEA3F:
            if (op != 0) info.fontSize = uint16_t(op);
            break;
        case 0xCA4A: growFontSize(info, int16_t(getU16(e, len, 2))); break;
        case 0x4A4F: case 0x4A51: case 0x4A50: {
            int slot = code == 0x4A4F ? 0 : code == 0x4A51 ? 1 : 2;
            // Only the first occurrence of each font code is kept. After the walk, slot 0 wins
            // over 1, and 1 over 2.
            if (!haveFont[slot]) {
                haveFont[slot] = true;
                font[slot] = getU16(e, len, 2);
            }
            break;
        }
        default: break;
        }
    });
    for (int slot = 0; slot < 3; ++slot) {
        if (haveFont[slot]) {
            info.fontNumber = fontNumberOf(font[slot]);
            break;
        }
    }
}
