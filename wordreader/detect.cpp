// Format detection and the set-up of each Word family: header checks, the text-block lists,
// and the property, style and note readers that the conversion consults.
#include "wordreader/detect.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "wordreader/bytes.h"
#include "wordreader/container.h"
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/properties.h"
#include "wordreader/styles.h"
#include "wordreader/textlists.h"

namespace {

// Header sizes the set-ups read.
const size_t kDosHeaderSize = 128;
// Each header size here and kDosHeaderSize above is both the smallest file its set-up accepts and
// the number of bytes that set-up reads from offset 0 into a stack buffer.
const size_t kMacHeaderSize = 256;
const size_t kWinHeaderSize = 384;
// The FIB buffer always has this size; when the WordDocument stream is shorter, the unread tail
// stays zero.
const size_t kFibSize = 768;

// Smallest file that holds a compound-file header.
const long kMinimumCompoundSize = 512;

// Each array's sizeof sets how many leading bytes fileStartsWith compares for that check.
const unsigned char kDosSignature[] = {0x31, 0xBE, 0x00, 0x00, 0x00, 0xAB};
const unsigned char kWin1Signature[] = {0x9B, 0xA5, 0x21, 0x00};
const unsigned char kWin2Signature[] = {0xDB, 0xA5, 0x2D, 0x00};
const unsigned char kMac4Signature[] = {0xFE, 0x37, 0x00, 0x1C, 0x00, 0x00};
const unsigned char kMac5Signature[] = {0xFE, 0x37, 0x00, 0x23, 0x00, 0x00};
const unsigned char kCompoundSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const unsigned char kRtfSignature[] = {'{', '\\', 'r', 't', 'f', '1'};
const unsigned char kWordPerfectSignature[] = {0xFF, 0x57, 0x50, 0x43};

// Cleared at the start of every versionFromHeader call, so it only ever describes the most
// recently classified header.
bool macintoshDocument = false;

// Reads the first `count` bytes of the file; false on a short read.
bool readHeader(FILE* file, unsigned char* buffer, size_t count)
{
    // Rewinds first, so a set-up can read its header even though detection left the read position
    // elsewhere.
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fread(buffer, 1, count, file) == count;
}

// The sum of character counts, or false when it cannot be a length of text in a file.
bool sumCounts(const uint32_t* counts, size_t n, uint32_t& sum)
{
    // Summing in 64 bits catches overflow: counts 0xFFFFFFFF and 1 total 0x100000000, which is
    // above UINT32_MAX, so the sum is refused rather than wrapping to 0.
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += counts[i];
    if (total > UINT32_MAX)
        return false;
    sum = uint32_t(total);
    return true;
}

} // namespace

long getFileSize(const char* path)
{
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0) {
        reportMessage(0, "Get Filesize error %d", errno);
        return -1;
    }
    // Directories, devices and pipes give -1 without a message; only a failed stat reports one.
    if (!S_ISREG(status.st_mode))
        return -1;
    return long(status.st_size);
}

bool fileStartsWith(FILE* file, const unsigned char* bytes, size_t count)
{
    if (file == nullptr)
        return false;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    // Stops at the first mismatch or at end of file, so a file shorter than the signature fails
    // rather than matching a prefix.
    for (size_t i = 0; i < count; ++i) {
        int c = std::fgetc(file);
        if (c == EOF || (unsigned char)c != bytes[i])
            return false;
    }
    return true;
}

bool isDosWordFile(FILE* file, long size)
{
    // The size check comes first, so a file too short for the DOS header is refused without any
    // read.
    if (file == nullptr || size < long(kDosHeaderSize))
        return false;
    return fileStartsWith(file, kDosSignature, sizeof kDosSignature);
}

bool isWinWordFile(FILE* file, long size)
{
    if (file == nullptr || size < long(kWinHeaderSize))
        return false;
    return fileStartsWith(file, kWin1Signature, sizeof kWin1Signature)
        || fileStartsWith(file, kWin2Signature, sizeof kWin2Signature);
}

// Unlike the DOS and Windows checks there is no size test; a short file simply fails the byte
// comparison.
bool isMacWordFile(FILE* file)
{
    return fileStartsWith(file, kMac4Signature, sizeof kMac4Signature)
        || fileStartsWith(file, kMac5Signature, sizeof kMac5Signature);
}

int detectWordVersion(FILE* file, long size)
{
    if (file == nullptr)
        return kWordUnsupported;
    // The order matters: each check rewinds, and the compound-file test is reached only when no
    // single-stream signature matched.
    if (isDosWordFile(file, size))
        return kWordDos;
    // Returns the family code only; Windows 1 versus 2 and Mac 4 versus 5 are told apart later by
    // versionFromHeader in the set-up.
    if (isWinWordFile(file, size))
        return kWordWin2;
    if (isMacWordFile(file))
        return kWordMac5;
    // A compound file that is not a whole number of blocks (stray bytes after the last
    // block, or a last block cut short) is read as far as its blocks go.
    if (size < kMinimumCompoundSize)
        return kWordUnsupported;
    // Files under kMinimumCompoundSize never reach this comparison.
    if (fileStartsWith(file, kCompoundSignature, sizeof kCompoundSignature))
        return kWord6;
    return kWordUnsupported;
}

bool isRtfFile(FILE* file)
{
    return fileStartsWith(file, kRtfSignature, sizeof kRtfSignature);
}

bool isWordPerfectFile(FILE* file)
{
    return fileStartsWith(file, kWordPerfectSignature, sizeof kWordPerfectSignature);
}

WordVersion versionFromHeader(const unsigned char* header, size_t length)
{
    macintoshDocument = false;
    // A little-endian value above 0x0FFF is taken as a big-endian header; a stored 0x1C00 (bytes
    // 00 1C) re-reads as 0x001C and maps to kWordMac4.
    unsigned version = getU16(header, length, 2);
    if (version > 0x0FFF)
        version = getU16BE(header, length, 2);
    switch (version) {
    case 0x0000:
        return kWordDos;
    case 0x001C:
        macintoshDocument = true;
        return kWordMac4;
    case 0x0021:
        return kWordWin1;
    case 0x0023:
        macintoshDocument = true;
        return kWordMac5;
    case 0x002D:
        return kWordWin2;
    case 0x0065:
    case 0x0066:
        return kWord6;
    case 0x0067:
    case 0x0068: {
        // Three tests decide between Word 7 and Macintosh Word 6: a zero marker gives Word 7, a
        // marker of 0x0100 gives Macintosh Word 6, and otherwise byte 5 decides.
        unsigned marker = getU16(header, length, 0x14);
        if (marker == 0)
            return kWord7;
        if (marker == 0x0100) {
            macintoshDocument = true;
            return kWord6;
        }
        if (getU8(header, length, 5) == 0xE0)
            return kWord7;
        macintoshDocument = true;
        return kWord6;
    }
    default:
        // Unlisted codes below 0x00C0 are refused; every code from 0x00C0 up counts as Word 97 or
        // later.
        return version < 0x00C0 ? kWordUnsupported : kWord8;
    }
}

bool isMacintoshDocument()
{
    return macintoshDocument;
}

int setUpDosDocument(FILE* file, long size)
{
    unsigned char header[kDosHeaderSize];
    if (size < long(kDosHeaderSize) || !readHeader(file, header, sizeof header))
        return -1;
    // Re-classifying the header also resets the Macintosh flag for this document.
    if (versionFromHeader(header, sizeof header) != kWordDos) {
        reportMessage(0, "This file is not from 'Word for DOS'.");
        return -1;
    }
    if (header[0x75] & 0x02) {
        reportMessage(0, "Word for DOS: autosave documents are not supported");
        return -1;
    }
    // Text cannot run past the end of the file.
    uint32_t textEnd = getU32(header, sizeof header, 0x0E);
    // Clamping textEnd keeps the block inside the file: a textEnd of 1000 gives a block of 872
    // bytes at offset 128, and a textEnd of 128 or less gives an empty block.
    if (uint64_t(textEnd) > uint64_t(size))
        textEnd = uint32_t(size);
    TextBlock block = {};
    block.fileOffset = kDosHeaderSize;
    block.streamPosition = kDosHeaderSize;
    block.length = textEnd > kDosHeaderSize ? textEnd - uint32_t(kDosHeaderSize) : 0;
    block.isUnicode = 0;
    block.propertyModifier = 0;
    // The text block must be in place before the property and note readers run; the null stream
    // and depot arguments select the single-stream path for the DOS version.
    if (!appendTextBlock(block))
        return -1;
    readProperties(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, kWordDos);
    readNoteReferences(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, kWordDos);
    return kWordDos;
}

int setUpMacDocument(FILE* file, long size)
{
    unsigned char header[kMacHeaderSize];
    if (size < long(kMacHeaderSize) || !readHeader(file, header, sizeof header))
        return -1;
    WordVersion version = versionFromHeader(header, sizeof header);
    if (version != kWordMac4 && version != kWordMac5) {
        reportMessage(0, "This file is not from ''Mac Word 4 or 5'.");
        return -1;
    }
    if (header[0x0A] & 0x20) {
        reportMessage(0, "MacWord: fast saved documents are not supported yet");
        return -1;
    }
    // Both offsets are big-endian, unlike the little-endian fields of the DOS and Windows headers;
    // the end is clamped to the file size and an end at or before the start yields an empty block.
    uint32_t first = getU32BE(header, sizeof header, 0x14);
    uint32_t last = getU32BE(header, sizeof header, 0x18);
    if (uint64_t(last) > uint64_t(size))
        last = uint32_t(size);
    TextBlock block = {};
    block.fileOffset = first;
    block.streamPosition = first;
    block.length = last > first ? last - first : 0;
    if (!appendTextBlock(block))
        return -1;
    return version;
}

int setUpWinWordDocument(FILE* file, long size)
{
    unsigned char header[kWinHeaderSize];
    if (size < long(kWinHeaderSize) || !readHeader(file, header, sizeof header))
        return -1;
    WordVersion version = versionFromHeader(header, sizeof header);
    if (version != kWordWin1 && version != kWordWin2) {
        reportMessage(0, "This file is not from ''Win Word 1 or 2'.");
        return -1;
    }
    // The fast-saved and encrypted refusals both come before any list is built, so returning -1
    // here leaves nothing to release.
    unsigned flags = getU16(header, sizeof header, 0x0A);
    if (flags & 0x0004) {
        reportMessage(0, "Word2: fast saved documents are not supported yet");
        return -1;
    }
    if (flags & 0x0100) {
        reportMessage(0, "Encrypted documents are not supported");
        return -1;
    }
    // Only five counts exist in these headers; the remaining slots stay zero for splitTextLists,
    // which takes the same eight-slot array as the compound-file path.
    uint32_t counts[8] = {};
    for (size_t i = 0; i < 5; ++i)
        counts[i] = getU32(header, sizeof header, 0x34 + 4 * i);
    uint32_t textStart = getU32(header, sizeof header, 0x18);
    uint32_t total = 0;
    TextBlock block = {};
    block.fileOffset = textStart;
    block.streamPosition = textStart;
    // One block starting at the header's text offset covers all five parts; its length is their
    // sum.
    bool found = sumCounts(counts, 5, total);
    if (found) {
        block.length = total;
        found = appendTextBlock(block);
    }
    // Reached when the sum overflows or appendTextBlock fails; the text lists are emptied before
    // the refusal.
    if (!found) {
        releaseTextLists();
        reportMessage(0, "I can't find the text of this document");
        return -1;
    }
    // Splitting needs the single block already appended, and it runs before properties and notes
    // are read.
    splitTextLists(file, counts, false);
    readProperties(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, version);
    readNoteReferences(file, nullptr, nullptr, 0, nullptr, 0, header, sizeof header, version);
    return version;
}

int setUpOleDocument(FILE* file, long size)
{
    // Both depots and the small-stream list live only for this set-up.
    CompoundFileHolder holder;
    // The holder owns both depots and releases them when this function returns by any path.
    CompoundFile& container = holder.file;
    if (!openCompoundFile(file, size, &container))
        return -1;
    // The guard's destructor empties the small-stream list on every return and during exception
    // unwinding, so that list never outlives this set-up.
    struct SmallStreamGuard {
        ~SmallStreamGuard() { releaseSmallStreamList(); }
    } smallStreamGuard;
    buildSmallStreamList(container.smallStreamStart, container.bigBlockDepot, container.bigBlockDepotLength);

    // A "WordDocument" stream below the small-stream cutoff lies in the small-block stream.
    // A stream shorter than the FIB's 768 bytes reads as zeros beyond its end.
    DocumentStreams& streams = container.streams;
    const StreamChain wordChain = wordDocumentChain(container.bigBlockDepot, container.bigBlockDepotLength);
    unsigned char fib[kFibSize] = {};
    // Reading min(768, stream size) bytes keeps the read within the stream; a 500-byte stream
    // fills bytes 0 to 499 and leaves the rest zero.
    const size_t fibRead = std::min<size_t>(sizeof fib, streams.wordDocumentSize);
    if (!readFromChain(file, streams.wordDocumentStart, wordChain.depot, wordChain.depotLength,
            wordChain.blockSize, fib, 0, fibRead)) {
        reportMessage(0, "I'm afraid the text stream of this file is too small to handle.");
        return -1;
    }
    WordVersion version = versionFromHeader(fib, sizeof fib);
    // Relies on the version codes being ordered, so every pre-Word 6 code compares below kWord6.
    if (version < kWord6) {
        reportMessage(0, "This file is from a version of Word before Word 6.");
        return -1;
    }
    unsigned flags = getU16(fib, sizeof fib, 0x0A);
    // Flag 0x0200 picks which table stream becomes the active one; both candidates are then
    // zeroed, leaving only tableStart and tableSize for the readers below.
    if (flags & 0x0200) {
        streams.tableStart = streams.table1Start;
        streams.tableSize = streams.table1Size;
    } else {
        streams.tableStart = streams.table0Start;
        streams.tableSize = streams.table0Size;
    }
    streams.table0Start = streams.table0Size = 0;
    streams.table1Start = streams.table1Size = 0;
    // This refusal comes after the table swap, so the streams already hold only the selected
    // table.
    if (flags & 0x0100) {
        reportMessage(0, "Encrypted documents are not supported");
        return -1;
    }

    bool complex = (flags & 0x0004) != 0;
    uint32_t counts[8] = {};
    // The eight counts sit at a different FIB offset for Word 97 and later than for Word 6 and 7.
    size_t countsOffset = version == kWord8 ? 0x4C : 0x34;
    for (size_t i = 0; i < 8; ++i)
        counts[i] = getU32(fib, sizeof fib, countsOffset + 4 * i);
    bool found = false;
    if (version == kWord6 || version == kWord7) {
        unsigned ident = getU16(fib, sizeof fib, 0);
        // Only these four identifier values mark Word 6 or 7 text as Unicode; every other value
        // means single-byte text.
        bool unicode = ident == 0x8098 || ident == 0x8099 || ident == 0xA697 || ident == 0xA699;
        if (complex) {
            found = readPieceTableFromMainStream(file, unicode, streams.wordDocumentStart,
                container.bigBlockDepot, container.bigBlockDepotLength, fib, sizeof fib);
        } else {
            // Non-complex Word 6 and 7 text is one run, starting at the FIB offset 0x18 within the
            // WordDocument stream and sized by the eight counts together.
            uint32_t characters = 0;
            found = sumCounts(counts, 8, characters)
                && addStreamText(getU32(fib, sizeof fib, 0x18), characters, unicode, 0,
                    streams.wordDocumentStart, wordChain.depot, wordChain.depotLength,
                    wordChain.blockSize);
        }
    } else {
        // Word 97 and later always take the piece table from the selected table stream, whether or
        // not the complex flag is set.
        found = readPieceTableFromTableStream(file, streams, container.bigBlockDepot,
            container.bigBlockDepotLength, container.smallBlockDepot, container.smallBlockDepotLength, fib,
            sizeof fib);
    }
    if (!found) {
        releaseTextLists();
        reportMessage(0, "I can't find the text of this document");
        return -1;
    }
    // The third argument is true only for Word 97 and later without the complex flag.
    splitTextLists(file, counts, version == kWord8 && !complex, wordChain.blockSize);
    readProperties(file, &streams, container.bigBlockDepot, container.bigBlockDepotLength,
        container.smallBlockDepot, container.smallBlockDepotLength, fib, sizeof fib, version);
    readNoteReferences(file, &streams, container.bigBlockDepot, container.bigBlockDepotLength,
        container.smallBlockDepot, container.smallBlockDepotLength, fib, sizeof fib, version);
    return version;
}

int setUpDocument(FILE* file, long size)
{
    int result = -1;
    try {
        // Dispatch is on the family code, and each set-up then checks the exact version itself.
        switch (detectWordVersion(file, size)) {
        case kWordDos:
            result = setUpDosDocument(file, size);
            break;
        case kWordWin2:
            result = setUpWinWordDocument(file, size);
            break;
        case kWordMac5:
            result = setUpMacDocument(file, size);
            break;
        case kWord6:
            result = setUpOleDocument(file, size);
            break;
        default:
            break;
        }
    } catch (...) {
        // A fatal condition: nothing half-built may survive into the next document.
        releaseDocument();
        // Rethrowing keeps the original exception for the caller, now with every list emptied.
        throw;
    }
    // Any refusal empties every list here as well, including lists that a family's own set-up did
    // not release.
    if (result < 0)
        releaseDocument();
    return result;
}

void releaseDocument()
{
    // Every release call runs in turn whatever state set-up left behind, so this also serves after
    // a partial set-up.
    releaseTextLists();
    releasePropertyGroups();
    releaseParagraphInfo();
    releaseCharacterRuns();
    releaseRowInfo();
    releaseSections();
    releaseDocumentInfo();
    releaseStyles();
    releaseNoteReferences();
    releaseListInformation();
    releaseSmallStreamList();
}
