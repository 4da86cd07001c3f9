// The paragraph, row, section and document-information lists of one document, the property
// code lengths, the paragraph code appliers and the table row analysers of every generation.
#include "wordreader/properties.h"

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/rowinfo.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

#include <cstdlib>
#include <cstring>

namespace {

// Spacing limits of a paragraph, in twips: 1.5 inches at most, headings at least 6 points.
const uint16_t kMaxSpacing = 2160;
// The floor applies only to styles 1 to 9 (isHeadingStyle); limitSpacing raises any smaller
// spacing of a heading to it, including a spacing that was zeroed as negative.
const uint16_t kMinHeadingSpacing = 120;
// Word tables hold at most 63 columns; the layout keeps at most 31 of them.
const int kMaxRealColumns = 63;
// readTableDefinition stores widths for no more than this many columns; a wider table still has
// all its boundaries range-checked, but the extra columns are dropped.
const int kMaxKeptColumns = kMaxTableColumns - 1;

// Because info is the first member, nextParagraphInfo can turn a ParagraphInfo* it handed out back
// into its node with reinterpret_cast; moving info or putting a member before it breaks that walk.
struct ParagraphNode {
    ParagraphInfo info;  // first member: a ParagraphInfo* of the list is its node
    ParagraphNode* next;
};

// Rows are kept in the order readParagraphPage closes them; nextRowInfo walks them once with the
// shared cursor below.
struct RowNode {
    RowInfo row;
    RowNode* next;
};

struct SectionNode {
    SectionInfo section;  // first member, as above
    SectionNode* next;
};

// The lists are file-wide globals, so only one document can be read at a time. Appending goes
// through the tail pointer, and each release function empties its list for the next document.
ParagraphNode* gParagraphHead = nullptr;
ParagraphNode* gParagraphTail = nullptr;
RowNode* gRowHead = nullptr;
RowNode* gRowTail = nullptr;
// A null cursor means either that the walk has not begun or that it has run past the last row;
// gRowCursorStarted tells the two apart, and only releaseRowInfo rewinds it.
RowNode* gRowCursor = nullptr;
bool gRowCursorStarted = false;
SectionNode* gSectionHead = nullptr;
SectionNode* gSectionTail = nullptr;
// While this is false, defaultTabWidth ignores gDocumentInfo and gives its fixed default.
bool gHaveDocumentInfo = false;
DocumentInfo gDocumentInfo{};

// Reinterprets a stored 16-bit field as signed, so 0xFFFF gives -1 and 0x8000 gives -32768.
inline int16_t s16(uint16_t v)
{
    return int16_t(v);
}

bool isHeadingStyle(int style)
{
    return style >= 1 && style <= 9;
}

// The steps run in a fixed order: a value with the top bit set counts as negative and becomes 0,
// then it is capped, then a heading is raised. For example, 0x9000 with style 2 gives 0 and then
// 120, and 3000 with style 0 gives 2160.
uint16_t limitSpacing(uint16_t value, int style)
{
    if (value & 0x8000)
        value = 0;
    if (value > kMaxSpacing)
        value = kMaxSpacing;
    if (isHeadingStyle(style) && value < kMinHeadingSpacing)
        value = kMinHeadingSpacing;
    return value;
}

// The Unicode character a list bullet code stands for (symbol-font codes included).
unsigned bulletCharacter(unsigned code, int numberFormat)
{
    // Known codes map directly to a symbol. Other private-use codes, control codes and 0x7F fall
    // through to the rule below, and every remaining code stands for itself.
    switch (code) {
    case 0x0000: case 0x00B7: case 0x00FE: case 0xF021: case 0xF043: case 0xF06C: case 0xF093:
    case 0xF0B7:
        return 0x2022;
    case 0x0096: case 0xF02D: return 0x2013;
    case 0x00A8: return 0x2666;
    case 0x00DE: return 0x21D2;
    case 0x00E0: case 0xF074: return 0x25CA;
    case 0x00E1: return 0x2329;
    case 0xF020: return 0x0020;
    case 0xF041: return 0x270C;
    case 0xF066: return 0x03D5;
    case 0xF06E: return 0x25A0;
    case 0xF06F: case 0xF070: case 0xF0A8: return 0x25A1;
    case 0xF071: return 0x2751;
    case 0xF075: case 0xF077: return 0x25C6;
    case 0xF076: return 0x2756;
    case 0xF0A7: return 0x25AA;
    case 0xF0D8: return 0x27A2;
    case 0xF0E5: return 0x2199;
    case 0xF0F0: return 0x21E8;
    case 0xF0FC: return 0x2713;
    default: break;
    }
    // The fallback depends on the number format: format 255 gets U+2022 and any other format gets
    // U+2190.
    if ((code >= 0xE000 && code <= 0xF8FF) || code < 0x20 || code == 0x7F)
        return numberFormat == 255 ? 0x2022 : 0x2190;
    return code;
}

// Writes at most three bytes into a zero-filled four-byte buffer, so the result always ends in a
// NUL. For example, 0x2022 gives E2 80 A2 followed by 0.
void writeUtf8(unsigned code, char out[4])
{
    std::memset(out, 0, 4);
    if (code < 0x80) {
        out[0] = char(code);
    } else if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
    } else {
        out[0] = char(0xE0 | (code >> 12));
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
    }
}

// Length (next byte + 2) of a one-byte code with a length byte; 0 when that byte is missing.
size_t lengthByteEntry(const unsigned char* entry, size_t available, size_t codeBytes)
{
    // Without its length byte the entry cannot be measured, and a 0 result makes every caller stop
    // its walk. For example, with codeBytes 1 and a length byte of 5 the result is 7: the code,
    // the length byte and 5 operand bytes.
    if (available <= codeBytes)
        return 0;
    return size_t(entry[codeBytes]) + codeBytes + 1;
}

// The tab code (Word 1/2 and 6/7: 15 and 23, Word 97: 0xC60D and 0xC615) has its length
// checked against its own counts; a mismatch moves the scan on by one byte. codeBytes is the
// size of the code (1 or 2). True when the entry is stepped over normally.
bool tabEntryIsSound(const unsigned char* entry, size_t available, size_t codeBytes)
{
    // c is the entry's length byte and d is one more than the count byte that follows it. The byte
    // 2*d past the code start holds the added count. For example, with codeBytes 1, c = 10 and a
    // count byte of 1, d is 2 and byte 5 is read; if it holds 2, then 10 >= 4 and 10 >= 8, so the
    // entry is sound.
    uint8_t c = getU8(entry, available, codeBytes);
    if (available <= codeBytes + 1 || c <= 1)
        return false;
    unsigned d = unsigned(getU8(entry, available, codeBytes + 1)) + 1;
    size_t addedAt = 2 * d + codeBytes;
    if (addedAt >= available)
        return false;
    unsigned added = entry[addedAt];
    return c >= 2 * d && c >= 2 * (d + added);
}

int16_t addIndent(int16_t indent, int16_t delta)
{
    // The sum is taken in int so that two large int16 values cannot overflow. The result is
    // clamped to 0..32767, so 100 plus -300 gives 0.
    int sum = int(indent) + int(delta);
    if (sum < 0)
        sum = 0;
    if (sum > 32767)
        sum = 32767;
    return int16_t(sum);
}

// A table definition: code (codeBytes), 16-bit length, column count k, k + 1 boundaries.
// Returns true and fills row when usable; fatal for counts no Word table can have.
bool readTableDefinition(const unsigned char* entry, size_t available, size_t codeBytes,
                         size_t entryLength, RowInfo& row)
{
    // The 16-bit length right after the code must be at least 6. The reads that follow are bounded
    // by entryLength (the walker's own length for the entry), not by this field.
    uint16_t length16 = 0;
    if (!readU16At(entry, available, codeBytes, length16) || length16 < 6)
        return false;
    // An entryLength of 0 or one past the available bytes makes the definition unusable; the
    // caller then steps forward by one code width and rescans.
    if (entryLength == 0 || entryLength > available)
        return false;
    uint8_t k = 0;
    if (!readU8At(entry, entryLength, codeBytes + 2, k) || k == 0)
        return false;
    if (k > kMaxRealColumns)
        reportMessage(1, "The number of columns is corrupt");
    // The boundaries start right after the column count, and all k + 1 of them must lie inside the
    // entry. For example, with k = 2 and boundaries 0, 1440 and 2880 the widths are 1440 and 1440.
    const size_t first = codeBytes + 3;
    if (!rangeInside(first, (size_t(k) + 1) * 2, entryLength))
        return false;
    // row is written only after every range check has passed, so a failed read leaves the previous
    // widths and count in place.
    int kept = k > kMaxKeptColumns ? kMaxKeptColumns : k;
    for (int i = 0; i < kept; ++i) {
        int left = s16(getU16(entry, entryLength, first + 2 * size_t(i)));
        int right = s16(getU16(entry, entryLength, first + 2 * size_t(i) + 2));
        row.columnWidths[i] = int16_t(right - left);
    }
    row.columnCount = uint8_t(kept);
    return true;
}

// Each flag records that a code with that value was seen somewhere in the walk, so both halves of
// a pair can end up set.
struct RowFlags {
    bool inTable = false, notInTable = false, rowEnd = false, notRowEnd = false, definition = false;
};

// The result means: 3 for a row end with a definition, 4 for the opposite case, 1 for in-table, 2
// for not-in-table and 0 for nothing seen. The first two take precedence. Word 1/2 needs all three
// flags for 3, while later generations need only definition and row end.
int rowResult(const RowFlags& f, bool word2)
{
    if (word2) {
        if (f.rowEnd && f.inTable && f.definition)
            return 3;
        if (f.notRowEnd && f.notInTable && !f.definition)
            return 4;
    } else {
        if (f.definition && f.rowEnd)
            return 3;
        if (!f.definition && f.notRowEnd)
            return 4;
    }
    if (f.inTable)
        return 1;
    if (f.notInTable)
        return 2;
    return 0;
}

// Row analysis over one-byte codes (Word 1/2 and 6/7).
int analyseRowByteCodes(size_t start, const unsigned char* codes, size_t length, RowInfo& row,
                        bool word2)
{
    RowFlags f;
    if (codes == nullptr)
        return 0;
    const unsigned char* p = codes + start;
    size_t pos = 0;
    while (pos < length) {
        const unsigned char* entry = p + pos;
        size_t available = length - pos;
        unsigned code = entry[0];
        // The length is computed before the code is examined because a table definition is read
        // within that extent.
        size_t len = word2 ? propertyLengthWord2(entry, available) : propertyLengthWord6(entry, available);
        // The low bit of the operand byte picks which flag of the pair is set. An operand that is
        // missing sets neither flag.
        if (code == 24 || code == 25) {
            if (available >= 2) {
                bool set = entry[1] & 1;
                if (code == 24)
                    (set ? f.inTable : f.notInTable) = true;
                else
                    (set ? f.rowEnd : f.notRowEnd) = true;
            }
        } else if ((word2 && (code == 152 || code == 154)) || (!word2 && code == 190)) {
            if (readTableDefinition(entry, available, 1, len, row)) {
                f.definition = true;
            } else {
                // An unreadable definition is stepped over one byte at a time, not by its length,
                // which may itself be damaged.
                pos += 1;
                continue;
            }
        }
        // A zero or overlong length ends the walk; the flags gathered so far still decide the
        // result.
        if (len == 0 || len > available)
            break;
        pos += len;
    }
    return rowResult(f, word2);
}

} // namespace

// --- Stream access ------------------------------------------------------------------------

StreamReader::~StreamReader()
{
    std::free(blocks);
}

// The reader is reset first, so reopening it never leaves stale blocks behind. Only the big and
// small block sizes are accepted. A false return can still leave blocks allocated; the next open
// or the destructor frees them.
bool openStreamReader(StreamReader& reader, FILE* file, uint32_t start, uint64_t size,
                      const uint32_t* depot, size_t depotLength, size_t blockSize)
{
    std::free(reader.blocks);
    reader.blocks = nullptr;
    reader.blockCount = 0;
    reader.size = 0;
    reader.file = file;
    reader.blockSize = blockSize;
    if (file == nullptr || depot == nullptr || size == 0 ||
        (blockSize != kBigBlockSize && blockSize != kSmallBlockSize))
        return false;
    // No stream holds more than the file does.
    long fileLength = openFileLength(file);
    if (fileLength <= 0)
        return false;
    // For example, a size of 2000 with 512-byte blocks asks for 4 blocks. This count is further
    // capped by the depot's length, because no chain can hold more entries than the depot has.
    if (size > uint64_t(fileLength))
        size = uint64_t(fileLength);
    uint64_t wanted = (size + blockSize - 1) / blockSize;
    if (wanted > depotLength)
        wanted = depotLength;
    // The +1 keeps the allocation non-empty even when wanted is 0.
    reader.blocks = static_cast<uint32_t*>(checkedCalloc(size_t(wanted) + 1, sizeof(uint32_t)));
    // The count bounds the walk: a chain that runs round in a cycle stops there.
    uint32_t block = start;
    // The walk also stops at the end-of-chain marker or at an index outside the depot, so a short
    // chain simply yields fewer blocks.
    while (reader.blockCount < wanted && block != kEndOfChain && block < depotLength) {
        reader.blocks[reader.blockCount++] = block;
        block = depot[block];
    }
    // The usable size is the smaller of what the chain holds and what was asked. For example, 3
    // blocks of 512 bytes against a size of 2000 give 1536.
    uint64_t held = uint64_t(reader.blockCount) * blockSize;
    reader.size = held < size ? held : size;
    return reader.size > 0;
}

bool openTableStreamReader(StreamReader& reader, FILE* file, const DocumentStreams* streams,
                           const uint32_t* bigBlockDepot, size_t bigLength,
                           const uint32_t* smallBlockDepot, size_t smallLength)
{
    if (streams == nullptr || streams->tableSize == 0)
        return false;
    // Table streams below kSmallStreamLimit are read through the small-block depot in small
    // blocks; larger ones use the big-block depot.
    if (streams->tableSize < kSmallStreamLimit)
        return openStreamReader(reader, file, streams->tableStart, streams->tableSize,
                                smallBlockDepot, smallLength, kSmallBlockSize);
    return openStreamReader(reader, file, streams->tableStart, streams->tableSize, bigBlockDepot,
                            bigLength, kBigBlockSize);
}

// The depot, its length and the block size all come from wordDocumentChain, so this function picks
// no chain of its own.
bool openWordDocumentReader(StreamReader& reader, FILE* file, uint32_t start, uint64_t size,
                            const uint32_t* bigBlockDepot, size_t bigLength)
{
    const StreamChain chain = wordDocumentChain(bigBlockDepot, bigLength);
    return openStreamReader(reader, file, start, size, chain.depot, chain.depotLength, chain.blockSize);
}

// The whole range is checked against the stream size before any byte is read. After that, every
// index stays below blockCount, because the size never exceeds blockCount * blockSize.
bool readStreamBytes(const StreamReader& reader, uint64_t offset, size_t length, unsigned char* out)
{
    if (!rangeInside(offset, length, reader.size))
        return false;
    while (length > 0) {
        // Each piece runs to the end of its block or to the end of the request. For example, with
        // 512-byte blocks, offset 500 and length 30, the copy takes 12 bytes from block 0 at 500
        // and then 18 bytes from block 1 at 0.
        size_t index = size_t(offset / reader.blockSize);
        size_t within = size_t(offset % reader.blockSize);
        size_t n = reader.blockSize - within;
        if (n > length)
            n = length;
        // A block whose file offset is not positive counts as a failed read. On failure, out may
        // already hold part of the data.
        long at = blockFileOffset(reader.blocks[index], reader.blockSize);
        if (at <= 0 || !readFileBytesAt(reader.file, at + long(within), out, n))
            return false;
        out += n;
        offset += n;
        length -= n;
    }
    return true;
}

// Returns a buffer of exactly length bytes that the caller owns. An empty range, a range outside
// the stream and a failed read all give null, with nothing left allocated.
unsigned char* readStreamRange(const StreamReader& reader, uint64_t offset, uint64_t length)
{
    if (length == 0 || !rangeInside(offset, length, reader.size))
        return nullptr;
    unsigned char* buffer = static_cast<unsigned char*>(checkedMalloc(size_t(length)));
    if (!readStreamBytes(reader, offset, size_t(length), buffer)) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

// The reader lives only for this call; its destructor frees the block list before the buffer is
// returned.
unsigned char* readTableStream(FILE* file, const DocumentStreams* streams,
                               const uint32_t* bigBlockDepot, size_t bigLength,
                               const uint32_t* smallBlockDepot, size_t smallLength,
                               uint32_t offset, uint32_t size)
{
    StreamReader reader;
    if (!openTableStreamReader(reader, file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                               smallLength))
        return nullptr;
    return readStreamRange(reader, offset, size);
}

// --- Property code lengths ----------------------------------------------------------------

namespace {

// Code 23 of Word 1/2 and 6/7 (tab changes with tolerances): n + 2, or for n = 255 a length
// counted from its tab tables.
size_t specialTabLength(const unsigned char* entry, size_t available, size_t codeBytes, size_t extra)
{
    // n is the byte right after the code. Any value other than 255 is measured like an ordinary
    // length-byte entry.
    uint8_t n = 0;
    if (!readU8At(entry, available, codeBytes, n))
        return 0;
    if (n != 255)
        return size_t(n) + codeBytes + 1;
    // For n = 255, b counts 4-byte records and the tolerance count sits just past them. For
    // example, b = 2, 1 tolerance and extra = 4 give 8 + 3 + 4 = 15.
    uint8_t b = 0, tolerances = 0;
    if (!readU8At(entry, available, codeBytes + 1, b) ||
        !readU8At(entry, available, codeBytes + 2 + 4 * size_t(b), tolerances))
        return 0;
    return 4 * size_t(b) + 3 * size_t(tolerances) + extra;
}

} // namespace

// Every length includes the code byte, so 2 means the code plus one operand byte. 0 comes only
// from an empty or truncated entry, and every caller stops its walk on it.
size_t propertyLengthWord2(const unsigned char* entry, size_t available)
{
    if (entry == nullptr || available == 0)
        return 0;
    unsigned c = entry[0];
    switch (c) {
    case 16: case 17: case 18: case 19: case 21: case 22: case 26: case 27: case 28:
    case 30: case 31: case 32: case 33: case 34: case 35: case 36:
    case 38: case 39: case 40: case 41: case 42: case 43:
    case 45: case 46: case 47: case 48: case 49: case 68: case 71: case 72: case 82: case 83:
    case 96: case 97: case 98: case 99: case 115: case 116: case 119: case 120: case 123: case 124:
    case 129: case 130: case 131: case 132: case 135: case 136:
    case 139: case 140: case 141: case 142: case 143: case 144: case 145: case 146: case 147:
    case 148: case 153: case 159: case 161: case 162:
        return 3;
    case 70:
        return 4;
    case 158: case 160: case 164:
        return 5;
    case 157: case 163:
        return 6;
    case 95:
        return 14;
    case 3: case 15: case 78: case 152: case 154: case 155:
        return lengthByteEntry(entry, available, 1);
    case 23:
        return specialTabLength(entry, available, 1, 4);
    default:
        return 2;
    }
}

size_t propertyLengthWord6(const unsigned char* entry, size_t available)
{
    if (entry == nullptr || available == 0)
        return 0;
    unsigned c = entry[0];
    // Every code above 200 is two bytes long. Code 133 takes the default here, but
    // applySectionProperties measures it by its own length byte.
    if (c > 200)
        return 2;
    switch (c) {
    case 2: case 16: case 17: case 18: case 19: case 21: case 22: case 26: case 27: case 28:
    case 30: case 31: case 32: case 33: case 34: case 35: case 36:
    case 38: case 39: case 40: case 41: case 42: case 43:
    case 45: case 46: case 47: case 48: case 49: case 69: case 72: case 80: case 93: case 96:
    case 97: case 99: case 101: case 105: case 106: case 107: case 109: case 110:
    case 121: case 122: case 123: case 124: case 140: case 141: case 144: case 145: case 148:
    case 149: case 154: case 155: case 156: case 157: case 160: case 161:
    case 164: case 165: case 166: case 167: case 168: case 169: case 170: case 171:
    case 182: case 183: case 184: case 189: case 195: case 197: case 198:
        return 3;
    case 73: case 95: case 136: case 137:
        return 4;
    case 20: case 70: case 74: case 192: case 194: case 196: case 200:
        return 5;
    case 68: case 193: case 199:
        return 6;
    case 120: case 187:
        return 13;
    case 3: case 12: case 15: case 81: case 103: case 108: case 188: case 190: case 191:
        return lengthByteEntry(entry, available, 1);
    case 23:
        return specialTabLength(entry, available, 1, 4);
    default:
        return 2;
    }
}

size_t propertyLengthWord8(const unsigned char* entry, size_t available)
{
    if (entry == nullptr || available < 2)
        return 0;
    unsigned code = unsigned(entry[0]) | (unsigned(entry[1]) << 8);
    // The top three bits of the little-endian code give the operand size. For example, 0x2403 >>
    // 13 is 1 and gives 3 bytes in all. Classes 6 and others not listed (0xC63E, 0xD608) carry a
    // length byte at offset 2.
    switch (code >> 13) {
    case 0: case 1: return 3;
    case 2: case 4: case 5: return 4;
    case 3: return 6;
    case 7: return 5;
    default: break;
    }
    uint8_t n = 0;
    if (!readU8At(entry, available, 2, n))
        return 0;
    // Code 0xC615 with n = 255 is measured from its tab records, as in specialTabLength, with 5
    // added bytes.
    if (code == 0xC615 && n == 255) {
        uint8_t b = 0, tolerances = 0;
        if (!readU8At(entry, available, 3, b) ||
            !readU8At(entry, available, 4 + 4 * size_t(b), tolerances))
            return 0;
        return 4 * size_t(b) + 3 * size_t(tolerances) + 5;
    }
    return size_t(n) + 3;
}

// --- Paragraph code appliers --------------------------------------------------------------

namespace {

// Word 1/2 and 6/7 share their paragraph codes, but for the list code 12.
void applyParagraphByteCodes(size_t start, const unsigned char* codes, size_t length,
                             ParagraphInfo& info, bool word2)
{
    if (codes == nullptr)
        return;
    const unsigned char* p = codes + start;
    size_t pos = 0;
    while (pos < length) {
        const unsigned char* e = p + pos;
        size_t available = length - pos;
        unsigned code = e[0];
        // The tab codes are checked before they are measured, so a damaged one is skipped one byte
        // at a time instead of ending the walk.
        if ((code == 15 || code == 23) && !tabEntryIsSound(e, available, 1)) {
            pos += 1;
            continue;
        }
        size_t len = word2 ? propertyLengthWord2(e, available) : propertyLengthWord6(e, available);
        // A zero or overlong length ends the walk; codes applied earlier stay in effect.
        if (len == 0 || len > available)
            break;
        switch (code) {
        case 5:
            info.alignment = getU8(e, len, 1);
            break;
        // Word 1/2 stores only the number format. Word 6/7 uses a counted block whose length byte
        // c marks its end at offset c + 1.
        case 12:
            if (word2) {
                info.numberFormat = getU8(e, len, 1);
            } else {
                uint8_t c = getU8(e, len, 1);
                if (c != 0) {
                    uint8_t f = getU8(e, len, 2);
                    info.numberFormat = f;
                    if (f == 255 || c != 1) {
                        // The character index is 0 for format 255. The test i + 20 < c is the same
                        // as 22 + i <= c + 1, so the character byte lies inside the block. For
                        // example, c = 25 and i = 3 read byte 25; c > 11 likewise keeps offsets 12
                        // and 13 inside.
                        unsigned i = f == 255 ? 0 : getU8(e, len, 3);
                        if (c > 11) {
                            info.startAt = s16(getU16(e, len, 12));
                            if (i + 20 < c)
                                info.listCharacter = getU8(e, len, 22 + size_t(i));
                        }
                    }
                }
            }
            break;
        case 13:
            info.listLevel = getU8(e, len, 1);
            // levelIsTwelve becomes 1 only for level 12, the one level listLevelClass maps to 4.
            info.levelIsTwelve = listLevelClass(info.listLevel) == 4 ? 1 : 0;
            break;
        case 16:
            info.rightIndent = s16(getU16(e, len, 1));
            break;
        case 17:
            info.leftIndent = s16(getU16(e, len, 1));
            break;
        case 18:
            // Code 18 adds to the indent that is current so far, while code 17 replaces it. This
            // makes the order of the codes matter: 17 then 18 gives their sum, and 18 then 17
            // keeps only the value of 17.
            info.leftIndent = addIndent(info.leftIndent, s16(getU16(e, len, 1)));
            break;
        case 19:
            info.firstLineIndent = s16(getU16(e, len, 1));
            break;
        case 21:
            info.spaceBefore = getU16(e, len, 1);
            break;
        case 22:
            info.spaceAfter = getU16(e, len, 1);
            break;
        default:
            break;
        }
        pos += len;
    }
}

} // namespace

void applyParagraphPropertiesWord2(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info)
{
    applyParagraphByteCodes(start, codes, length, info, true);
}

void applyParagraphPropertiesWord6(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info)
{
    applyParagraphByteCodes(start, codes, length, info, false);
}

// The list fields are saved at the start. The old-style block changes only these copies, which are
// written back after the walk for override 2047; otherwise a matching list level wins. When
// neither applies, the fields keep their style defaults.
void applyParagraphPropertiesWord8(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info)
{
    if (codes == nullptr)
        return;
    // Old-style list data (code 0xC63E) counts only for the override 2047.
    int16_t oldStart = info.startAt;
    uint16_t oldCharacter = info.listCharacter;
    uint8_t oldFormat = info.numberFormat;
    const unsigned char* p = codes + start;
    size_t pos = 0;
    // Each entry needs at least two bytes for its code; one byte left over is ignored.
    while (pos + 2 <= length) {
        const unsigned char* e = p + pos;
        size_t available = length - pos;
        unsigned code = unsigned(e[0]) | (unsigned(e[1]) << 8);
        // A damaged tab entry is passed by one byte, not by two, so a resynchronised walk can
        // start at an odd offset.
        if ((code == 0xC60D || code == 0xC615) && !tabEntryIsSound(e, available, 2)) {
            pos += 1;
            continue;
        }
        size_t len = propertyLengthWord8(e, available);
        if (len == 0 || len > available)
            break;
        switch (code) {
        case 0x2403:
            info.alignment = getU8(e, len, 2);
            break;
        case 0x260A:
            info.listLevel = getU8(e, len, 2);
            info.listLevel97 = info.listLevel;
            break;
        case 0x460B:
            info.listFormatOverride = s16(getU16(e, len, 2));
            break;
        // This code adds to the left indent; the codes below replace it. Both follow the order
        // rule of code 18 above.
        case 0x4610:
            info.leftIndent = addIndent(info.leftIndent, s16(getU16(e, len, 2)));
            break;
        // Word 2000 and later (and LibreOffice, which writes only these) give the indents
        // with 0x845D, 0x845E and 0x8460 beside or in place of their older twins.
        case 0x840E:
        case 0x845D:
            info.rightIndent = s16(getU16(e, len, 2));
            break;
        case 0x840F:
        case 0x845E:
            info.leftIndent = s16(getU16(e, len, 2));
            break;
        case 0x8411:
        case 0x8460:
            info.firstLineIndent = s16(getU16(e, len, 2));
            break;
        case 0xA413:
            info.spaceBefore = getU16(e, len, 2);
            break;
        case 0xA414:
            info.spaceAfter = getU16(e, len, 2);
            break;
        // Here the block ends at offset c + 2, because len is c + 3. So c >= 12 keeps the start
        // value at offsets 13 and 14 inside, and i + 21 < c keeps the 16-bit character at 23 + i
        // inside.
        case 0xC63E: {
            uint8_t c = getU8(e, len, 2);
            if (c != 0) {
                uint8_t f = getU8(e, len, 3);
                oldFormat = f;
                if (f == 255 || c != 1) {
                    unsigned i = f == 255 ? 0 : getU8(e, len, 4);
                    if (c >= 12)
                        oldStart = s16(getU16(e, len, 13));
                    if (i + 21 < c)
                        oldCharacter = getU16(e, len, 23 + size_t(i));
                }
            }
            break;
        }
        default:
            break;
        }
        pos += len;
    }
    if (info.listFormatOverride == 2047) {
        info.startAt = oldStart;
        info.listCharacter = oldCharacter;
        info.numberFormat = oldFormat;
    } else if (const ListLevel* level = findListLevel(info.listFormatOverride, info.listLevel97)) {
        // The list level wins over the paragraph's own codes for numbering, format and character.
        // It supplies the left indent only when the paragraph's indent is not positive.
        info.noRestart = level->noRestart;
        // Only the low 16 bits of the level's start value are kept, and they are read as a signed
        // number.
        info.startAt = int16_t(uint16_t(level->startAt));
        info.listCharacter = level->listCharacter;
        info.numberFormat = level->numberFormat;
        if (info.leftIndent <= 0)
            info.leftIndent = level->leftIndent;
    }
}

// --- Row analysis -------------------------------------------------------------------------

int analyseRowWord2(size_t start, const unsigned char* codes, size_t length, RowInfo& row)
{
    return analyseRowByteCodes(start, codes, length, row, true);
}

int analyseRowWord6(size_t start, const unsigned char* codes, size_t length, RowInfo& row)
{
    return analyseRowByteCodes(start, codes, length, row, false);
}

// Codes 0x2416 and 0x244B both set the in-table flags. The result is judged by the rules of Word
// 6/7, not by those of Word 1/2.
int analyseRowWord8(size_t start, const unsigned char* codes, size_t length, RowInfo& row)
{
    RowFlags f;
    if (codes == nullptr)
        return 0;
    const unsigned char* p = codes + start;
    size_t pos = 0;
    while (pos + 2 <= length) {
        const unsigned char* e = p + pos;
        size_t available = length - pos;
        unsigned code = unsigned(e[0]) | (unsigned(e[1]) << 8);
        size_t len = propertyLengthWord8(e, available);
        if (code == 0x2416 || code == 0x244B || code == 0x2417) {
            if (available >= 3) {
                bool set = e[2] & 1;
                if (code == 0x2417)
                    (set ? f.rowEnd : f.notRowEnd) = true;
                else
                    (set ? f.inTable : f.notInTable) = true;
            }
        } else if (code == 0xD608) {
            if (readTableDefinition(e, available, 2, len, row)) {
                f.definition = true;
            } else {
                // An unreadable definition is stepped over by its two code bytes, and the walk
                // then rescans from there.
                pos += 2;
                continue;
            }
        }
        if (len == 0 || len > available)
            break;
        pos += len;
    }
    return rowResult(f, false);
}

// The group begins with a 16-bit little-endian length and its codes start at offset 2. Rows are
// analysed into a scratch RowInfo, so only the state is returned and nothing is stored. Versions
// not listed, including 0, give 0.
int tableRowState(uint16_t propertyModifier, int version)
{
    const unsigned char* group = propertyGroupOf(propertyModifier);
    if (group == nullptr)
        return 0;
    size_t length = size_t(group[0]) | (size_t(group[1]) << 8);
    RowInfo scratch{};
    switch (version) {
    case 1: case 2: return analyseRowWord2(2, group, length, scratch);
    case 6: case 7: return analyseRowWord6(2, group, length, scratch);
    case 8: return analyseRowWord8(2, group, length, scratch);
    default: return 0;
    }
}

// --- Paragraph list -----------------------------------------------------------------------

void normaliseParagraphInfo(ParagraphInfo& info)
{
    // Spacing is limited first, then only a non-negative left indent and a non-positive right
    // indent are kept.
    info.spaceBefore = limitSpacing(info.spaceBefore, info.styleIndex);
    info.spaceAfter = limitSpacing(info.spaceAfter, info.styleIndex);
    if (info.leftIndent < 0)
        info.leftIndent = 0;
    if (info.rightIndent > 0)
        info.rightIndent = 0;
    unsigned ch = info.listCharacter;
    int format = info.numberFormat;
    // A printable ASCII list character is used as it is. Other characters become '.' unless the
    // format is 23, 25 or 255, which go through bulletCharacter. For example, 0xF0B7 with format
    // 23 gives U+2022.
    if (ch >= 0x20 && ch < 0x7F) {
        writeUtf8(ch, info.listText);
    } else if (format != 23 && format != 25 && format != 255) {
        writeUtf8('.', info.listText);
    } else {
        writeUtf8(bulletCharacter(ch, format), info.listText);
    }
}

void appendParagraphInfo(const ParagraphInfo& info)
{
    // An entry without a file offset is dropped and never reaches the list.
    if (info.fileOffset == kNoOffset)
        return;
    // A run that starts at the same file offset as the last entry replaces that entry's
    // properties. The entry keeps the main-text position that was computed when it was first
    // appended.
    if (gParagraphTail != nullptr && gParagraphTail->info.fileOffset == info.fileOffset) {
        uint32_t position = gParagraphTail->info.mainTextPosition;
        gParagraphTail->info = info;
        gParagraphTail->info.mainTextPosition = position;
        normaliseParagraphInfo(gParagraphTail->info);
        return;
    }
    ParagraphNode* node = static_cast<ParagraphNode*>(checkedMalloc(sizeof(ParagraphNode)));
    node->info = info;
    // The main-text position is computed once, from the file offset, when the node is created.
    node->info.mainTextPosition = uint32_t(mainTextPosition(long(info.fileOffset)));
    node->next = nullptr;
    normaliseParagraphInfo(node->info);
    if (gParagraphTail == nullptr)
        gParagraphHead = node;
    else
        gParagraphTail->next = node;
    gParagraphTail = node;
}

// Pass null to get the first entry, and pass each result back to get the one after it. Entries
// whose listKind is 3 to 5 are never returned.
const ParagraphInfo* nextParagraphInfo(const ParagraphInfo* current)
{
    const ParagraphNode* node = current == nullptr
                                    ? gParagraphHead
                                    : reinterpret_cast<const ParagraphNode*>(current)->next;
    while (node != nullptr && node->info.listKind >= 3 && node->info.listKind <= 5)
        node = node->next;
    return node == nullptr ? nullptr : &node->info;
}

// A heading style is never a list paragraph. Before Word 97 a list is marked by a non-zero level,
// and from Word 97 on by a non-zero format override.
bool isListParagraph(const ParagraphInfo& info, int version)
{
    if (isHeadingStyle(info.styleIndex))
        return false;
    if (version < 8)
        return info.listLevel != 0;
    return info.listFormatOverride != 0;
}

namespace {

// Frees a singly linked list of malloc'ed nodes and empties its head and tail.
template <typename Node>
void freeNodeList(Node*& head, Node*& tail)
{
    // Nodes are released with std::free, so every node must come from checkedMalloc, as the append
    // functions ensure.
    while (head != nullptr) {
        Node* next = head->next;
        std::free(head);
        head = next;
    }
    tail = nullptr;
}

} // namespace

// Levels 1 to 9 all give 1, while 10, 11 and 12 give 2, 3 and 4. Anything else, including 0 and
// negative levels, gives 0.
int listLevelClass(int level)
{
    if (level >= 1 && level <= 9)
        return 1;
    if (level >= 10 && level <= 12)
        return level - 8;
    return 0;
}

void releaseParagraphInfo()
{
    freeNodeList(gParagraphHead, gParagraphTail);
}

// --- Row list -----------------------------------------------------------------------------

void appendRowInfo(const RowInfo& row)
{
    // The row is copied into the node, so the caller may clear or reuse its own RowInfo
    // afterwards, as readParagraphPage does.
    RowNode* node = static_cast<RowNode*>(checkedMalloc(sizeof(RowNode)));
    node->row = row;
    node->next = nullptr;
    if (gRowTail == nullptr)
        gRowHead = node;
    else
        gRowTail->next = node;
    gRowTail = node;
}

const RowInfo* nextRowInfo()
{
    // The first call returns the head. Each later call advances one row, and once the cursor is
    // null it stays null until releaseRowInfo.
    if (!gRowCursorStarted) {
        gRowCursorStarted = true;
        gRowCursor = gRowHead;
    } else if (gRowCursor != nullptr) {
        gRowCursor = gRowCursor->next;
    }
    return gRowCursor == nullptr ? nullptr : &gRowCursor->row;
}

void releaseRowInfo()
{
    freeNodeList(gRowHead, gRowTail);
    gRowCursor = nullptr;
    gRowCursorStarted = false;
}

// --- Section list -------------------------------------------------------------------------

void appendSectionInfo(const SectionInfo& section, uint32_t startPosition)
{
    SectionNode* node = static_cast<SectionNode*>(checkedMalloc(sizeof(SectionNode)));
    node->section = section;
    // The position given here overrides whatever startPosition the copied section held.
    node->section.startPosition = startPosition;
    node->next = nullptr;
    if (gSectionTail == nullptr)
        gSectionHead = node;
    else
        gSectionTail->next = node;
    gSectionTail = node;
}

void appendDefaultSection(uint32_t startPosition)
{
    SectionInfo section{};
    // The default section starts a new page and leaves every other field zeroed.
    section.startsNewPage = 1;
    appendSectionInfo(section, startPosition);
}

const SectionInfo* findSection(const SectionInfo* current, long position)
{
    // With a current section and a non-zero position, a section starting at position or position +
    // 1 is returned; otherwise the current one is kept. For example, with sections starting at 0
    // and 501, position 500 returns the second.
    if (current != nullptr && position != 0) {
        for (const SectionNode* node = gSectionHead; node != nullptr; node = node->next) {
            long start = long(node->section.startPosition);
            if (start == position || start == position + 1)
                return &node->section;
        }
        return current;
    }
    // With no current section or at position 0, a default section at 0 is created if the list is
    // empty, so the result is never null.
    if (gSectionHead == nullptr)
        appendDefaultSection(0);
    return &gSectionHead->section;
}

void releaseSections()
{
    freeNodeList(gSectionHead, gSectionTail);
}

// --- Document information -----------------------------------------------------------------

void setDocumentInfo(const DocumentInfo& info)
{
    gDocumentInfo = info;
    gHaveDocumentInfo = true;
}

long defaultTabWidth()
{
    // A missing or zero tab width gives 36000, the same result a stored value of 720 would give.
    if (!gHaveDocumentInfo || gDocumentInfo.defaultTabWidth == 0)
        return 36000;
    return long(gDocumentInfo.defaultTabWidth) * 50;
}

void releaseDocumentInfo()
{
    gDocumentInfo = DocumentInfo{};
    gHaveDocumentInfo = false;
}

// --- Paragraph pages ----------------------------------------------------------------------

uint32_t* paragraphPageNumbers(const unsigned char* table, size_t length, int version,
                               unsigned fibPageCount, unsigned fibFirstPage, size_t* pageCount)
{
    *pageCount = 0;
    if (table == nullptr)
        return nullptr;
    // The table holds found + 1 four-byte positions followed by found page numbers, 4 bytes each
    // in Word 97 and 2 bytes each earlier. Its length is therefore 8 * found + 4 or 6 * found + 4,
    // which this formula inverts.
    const bool word8 = version == 8;
    size_t found = word8 ? (length / 4 >= 1 ? (length / 4 - 1) / 2 : 0)
                         : (length >= 4 ? (length - 4) / 6 : 0);
    size_t total = found;
    // Before Word 97, a table with fewer entries than fibPageCount is padded with fibPageCount - 1
    // more pages, numbered on from fibFirstPage. For example, found 2, count 4 and first page 10
    // give 5 pages, the last three numbered 11, 12 and 13.
    if (!word8 && found < fibPageCount)
        total = found + fibPageCount - 1;
    if (total == 0)
        return nullptr;
    // The array has total entries and the caller owns it. An empty table, or one shorter than its
    // own header, gives null and a count of 0.
    uint32_t* pages = static_cast<uint32_t*>(checkedCalloc(total, sizeof(uint32_t)));
    const size_t numbersAt = 4 * (found + 1);
    for (size_t i = 0; i < found; ++i)
        pages[i] = word8 ? getU32(table, length, numbersAt + 4 * i)
                         : getU16(table, length, numbersAt + 2 * i);
    for (size_t i = found; i < total; ++i)
        pages[i] = uint32_t(fibFirstPage + (i - found) + 1);
    *pageCount = total;
    return pages;
}

void readParagraphPage(const unsigned char* page, int version, PendingRow& pending)
{
    // Each generation has its own entry size after the n + 1 four-byte run boundaries; the first
    // byte of an entry is the property offset in 2-byte words.
    const int family = version <= 2 ? 2 : version <= 7 ? 6 : 8;
    const size_t entrySize = family == 2 ? 1 : family == 6 ? 7 : 13;
    const size_t n = page[kParagraphPageSize - 1];
    // The run boundaries and the entries must leave the count byte alone.
    if (n == 0 || 4 * (n + 1) + n * entrySize > kParagraphPageSize - 1)
        return;
    const size_t size = kParagraphPageSize;
    for (size_t i = 0; i < n; ++i) {
        uint32_t runStart = getU32(page, size, 4 * i);
        size_t b = page[4 * (n + 1) + i * entrySize];
        // An offset of 0 means the run has no properties of its own, and no list entry or row
        // state is produced for it.
        if (b == 0)
            continue;
        size_t at = 2 * b;
        size_t codesAt = 0;
        long codesLength = 0;
        int style = 0;
        // The count byte c gives the property length in 2-byte words, minus each generation's
        // header bytes. In Word 97 a c of 0 means the real count is in the next byte, which moves
        // the style field along by one.
        if (family == 2) {
            long c = getU8(page, size, at);
            style = styleCodeToIndex(getU8(page, size, at + 1));
            codesAt = at + 8;
            codesLength = 2 * c - 8;
        } else if (family == 6) {
            long c = getU8(page, size, at);
            style = getU8(page, size, at + 1);
            codesAt = at + 3;
            codesLength = 2 * c - 3;
        } else {
            long c = getU8(page, size, at);
            size_t styleAt = at + 1;
            if (c == 0) {
                c = getU8(page, size, at + 1);
                styleAt = at + 2;
            }
            style = getU16(page, size, styleAt);
            codesAt = styleAt + 2;
            codesLength = 2 * c - 3;
        }
        // A count too small for its own header gives an empty list of codes rather than a negative
        // length.
        if (codesLength < 0)
            codesLength = 0;
        // Properties that run past their page are damage: this run keeps its predecessor's.
        if (!rangeInside(codesAt, size_t(codesLength), size))
            continue;
        // The properties start from the style's defaults, and the run's own codes are applied on
        // top of them.
        ParagraphInfo info;
        paragraphStyleDefaults(style, info);
        if (family == 2)
            applyParagraphPropertiesWord2(codesAt, page, size_t(codesLength), info);
        else if (family == 6)
            applyParagraphPropertiesWord6(codesAt, page, size_t(codesLength), info);
        else
            applyParagraphPropertiesWord8(codesAt, page, size_t(codesLength), info);
        long fileOffset = runStart;
        int kind = 0;
        // Word 1/2 run starts are used directly as file offsets. Later versions translate them,
        // and the kind returned alongside is stored in listKind, which nextParagraphInfo uses to
        // skip kinds 3 to 5.
        if (family != 2)
            fileOffset = streamPositionToFile(long(runStart), &kind);
        info.fileOffset = uint32_t(fileOffset);
        info.listKind = uint32_t(kind);
        appendParagraphInfo(info);

        // Word stores the row-end table definition one byte longer than the run's codes: its
        // last cell boundary ends on the byte after them. The analyser may read that byte
        // when the page holds it.
        size_t rowLength = size_t(codesLength);
        if (codesAt + rowLength < size)
            ++rowLength;
        // The analyser writes column widths straight into pending.row, so a definition found in
        // any run of a row stays there until the row is closed.
        int state = family == 2 ? analyseRowWord2(codesAt, page, rowLength, pending.row)
                    : family == 6 ? analyseRowWord6(codesAt, page, rowLength, pending.row)
                                  : analyseRowWord8(codesAt, page, rowLength, pending.row);
        // State 1 opens a row only if none is open, so the start offset is that of the row's first
        // in-table paragraph. States 2 and 4 change nothing here.
        if (state == 1 && !pending.open) {
            pending.row.rowStartOffset = uint32_t(fileOffset);
            pending.open = true;
        } else if (state == 3) {
            pending.row.rowEndOffset = family == 2 ? runStart + 1
                                                   : uint32_t(streamPositionToFileOffset(long(runStart)));
            // The finished row is appended as a copy, then pending is cleared so that the next row
            // does not inherit its widths or offsets.
            appendRowInfo(pending.row);
            std::memset(&pending.row, 0, sizeof pending.row);
            pending.open = false;
        }
    }
}

// --- Reading per version ------------------------------------------------------------------

void readProperties(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                    size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                    const unsigned char* header, size_t headerLength, int version)
{
    if (file == nullptr || header == nullptr)
        return;
    // Each version reads its parts in a fixed order: styles come before the paragraph pages that
    // call paragraphStyleDefaults, and from Word 97 on the list tables come before the paragraphs,
    // which look up levels with findListLevel.
    switch (version) {
    case 0:
        readDosDocumentInfo(file, header, headerLength);
        readDosSections(file, header, headerLength);
        readDosParagraphs(file, header, headerLength);
        break;
    case 1:
    case 2:
        setDocumentLanguage(getU16(header, headerLength, 6));
        readWinWordStyles(file, version, header, headerLength);
        readWinWordDocumentInfo(file, header, headerLength);
        readWinWordSections(file, header, headerLength);
        readWinWordParagraphs(file, header, headerLength);
        break;
    case 6:
    case 7:
        // Word 6/7 and later need the stream layout; without it, nothing is read for those
        // versions.
        if (streams == nullptr)
            return;
        readWord6Styles(file, streams->wordDocumentStart, bigBlockDepot, bigLength, header, headerLength);
        readWord6DocumentInfo(file, streams, bigBlockDepot, bigLength, header, headerLength);
        readWord6Sections(file, streams, bigBlockDepot, bigLength, header, headerLength);
        readWord6Paragraphs(file, streams, bigBlockDepot, bigLength, header, headerLength);
        setDocumentLanguage(getU16(header, headerLength, 6));
        readWord6CharacterRuns(file, streams, bigBlockDepot, bigLength, header, headerLength);
        break;
    case 8:
        if (streams == nullptr)
            return;
        readWord8ListTables(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength,
                            header, headerLength);
        readWord8Styles(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength, header,
                        headerLength);
        readWord8DocumentInfo(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength,
                              header, headerLength);
        readWord8Sections(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength,
                          header, headerLength);
        readWord8Paragraphs(file, streams, bigBlockDepot, bigLength, smallBlockDepot, smallLength,
                            header, headerLength);
        readWord8CharacterRuns(file, streams, bigBlockDepot, bigLength, smallBlockDepot,
                               smallLength, header, headerLength);
        break;
    default:
        break;
    }
}

// --- Sections -----------------------------------------------------------------------------

namespace {

// Outline level records: after the length byte A, 16-byte records, one per level.
void readOutlineLevels(const unsigned char* entry, size_t entryLength, size_t codeBytes,
                       SectionInfo& section)
{
    unsigned a = getU8(entry, entryLength, codeBytes);
    // The records are read only while a record lies wholly inside the a bytes, and at most nine of
    // them. For example, a = 40 reads levels 0 and 1, because 15 and 31 are below 40 but 47 is
    // not.
    for (unsigned l = 0; l < 9 && 16 * l + 15 < a; ++l) {
        size_t record = codeBytes + 1 + 16 * size_t(l);
        uint8_t format = 0, flags = 0;
        if (!readU8At(entry, entryLength, record, format) ||
            !readU8At(entry, entryLength, record + 3, flags))
            break;
        section.outlineFormats[l] = format;
        // Bit 0x04 of a record's fourth byte sets bit l of previousLevelsMask; other levels' bits
        // are left as they were.
        if (flags & 0x04)
            section.previousLevelsMask = uint16_t(section.previousLevelsMask | (1u << l));
    }
}

} // namespace

// Unlike the paragraph appliers, the codes are read from offset 0 of codes. Any operand value
// above 1 sets startsNewPage, and 0 or 1 clears it.
void applySectionProperties(const unsigned char* codes, size_t length, int version,
                            SectionInfo& section)
{
    if (codes == nullptr)
        return;
    const bool word8 = version == 8;
    const size_t codeBytes = word8 ? 2 : 1;
    size_t pos = 0;
    while (pos + codeBytes <= length) {
        const unsigned char* e = codes + pos;
        size_t available = length - pos;
        unsigned code = word8 ? unsigned(e[0]) | (unsigned(e[1]) << 8) : e[0];
        // Word 1/2 codes are measured by the Word 1/2 table, later byte codes by the Word 6/7
        // table, and Word 97 codes by their top bits.
        size_t len = version <= 2 ? propertyLengthWord2(e, available)
                     : word8      ? propertyLengthWord8(e, available)
                                  : propertyLengthWord6(e, available);
        // The Word 6/7 outline code carries its own length byte, like its Word 97 form.
        if (!word8 && version > 2 && code == 133)
            len = lengthByteEntry(e, available, 1);
        // A zero or overlong length ends the walk, and the fields already set stay as they are.
        if (len == 0 || len > available)
            break;
        if (version <= 2) {
            if (code == 117)
                section.startsNewPage = getU8(e, len, 1) > 1 ? 1 : 0;
        } else if (!word8) {
            if (code == 142)
                section.startsNewPage = getU8(e, len, 1) > 1 ? 1 : 0;
            else if (code == 133)
                readOutlineLevels(e, len, 1, section);
        } else {
            if (code == 0x3009)
                section.startsNewPage = getU8(e, len, 2) > 1 ? 1 : 0;
            else if (code == 0xD202)
                readOutlineLevels(e, len, 2, section);
        }
        pos += len;
    }
}
