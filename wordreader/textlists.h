// Where a Word document's characters lie: the process-wide text-block lists (main text,
// footnotes, headers, ... one list per kind of text), the piece-table readers that fill them,
// the character reader over them, the translation of stream positions into file offsets,
// and the property groups of the piece table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DocumentStreams;

// One run of text stored contiguously in the file. Lengths count bytes (even for 16-bit
// text); 0xFFFFFFFF stands for "no position".
struct TextBlock {
    uint32_t fileOffset;
    uint32_t streamPosition;
    uint32_t length;
    int isUnicode;             // 0: one byte per character; 1: two bytes, little-endian
    uint16_t propertyModifier; // of the piece the run comes from (0: none)
    TextBlock* next;
};

// The kinds of text list.
enum : int {
    kTextMain = 1,
    kTextFootnotes = 2,
    kTextHeaders = 3,
    kTextMacros = 4,
    kTextAnnotations = 5,
    kTextEndnotes = 6,
    kTextBoxes = 7,
    kTextHeaderBoxes = 8
};
const int kTextListCount = 8;

// Appends a copy to the main text list, lengthening the last block instead when the new one
// continues it in file and stream and has the same flag and modifier. Refused ("Software
// (textblock) error", false) for a position of 0xFFFFFFFF, a length of 0, or a 16-bit block
// of odd length.
bool appendTextBlock(const TextBlock& block);

// Text blocks for `characters` characters starting at byte offset streamOffset of the stream
// whose chain of blockSize blocks (512 through the big block depot, 64 through the small
// block depot) starts at startBlock. False when a block is refused or the stream ends early;
// a chain leaving the depot is fatal.
bool addStreamText(uint32_t streamOffset, uint32_t characters, int isUnicode,
                   uint16_t propertyModifier, uint32_t startBlock, const uint32_t* depot,
                   size_t depotLength, size_t blockSize = 512);

// Fill the main list from the piece table of a complex Word 6/7 document (inside the
// "WordDocument" stream) or of a Word 97 document (inside the table stream). The
// "WordDocument" stream is read through wordDocumentChain of the big block depot. fib holds the
// first fibLength bytes of the "WordDocument" stream. False when the table cannot be read or
// is damaged ("Unknown type of 'fastsaved' format" for an unknown entry).
bool readPieceTableFromMainStream(FILE* file, int isUnicode, uint32_t wordDocumentStart,
                                  const uint32_t* bigBlockDepot, size_t depotLength,
                                  const unsigned char* fib, size_t fibLength);
bool readPieceTableFromTableStream(FILE* file, const DocumentStreams& streams,
                                   const uint32_t* bigBlockDepot, size_t bigLength,
                                   const uint32_t* smallBlockDepot, size_t smallLength,
                                   const unsigned char* fib, size_t fibLength);

// Cuts the main list into the eight lists by their character counts (kind order 1 to 8);
// empties the text-box lists when their text is blank; with roundUp lengthens every block but
// the last of each list to a multiple of the stream's block size (512 bytes, or 64 for text
// in the small-block stream).
void splitTextLists(FILE* file, const uint32_t counts[kTextListCount], bool roundUp,
                    size_t blockSize = 512);

// A character reader: the block it reads, and a buffered window of the file's bytes from
// `window` bytes into that block. The readers read the file in windows of kTextWindowSize bytes
// (a multiple of 512, so that a window never ends inside a 16-bit character): few reads even
// for a long document. The state is here only so that the common case of nextCharacter (a
// character whole in the window) is inlined into the conversion loop.
const size_t kTextWindowSize = 64 * 1024;
struct TextReader {
    const TextBlock* block; // null before the first read and after the end
    uint64_t window;        // offset of the buffered window from the block's start
    size_t index;           // next byte in the window
    size_t filled;          // bytes in the window
    unsigned char buffer[kTextWindowSize];
};
extern TextReader gTextReaders[3];

// The reader of a kind of list; null for kinds that are never read.
inline TextReader* textReaderOf(int kind)
{
    switch (kind) {
    case kTextMain:
    case kTextEndnotes:
    case kTextBoxes:
    case kTextHeaderBoxes:
        return &gTextReaders[0];
    case kTextFootnotes:
        return &gTextReaders[1];
    case kTextHeaders:
        return &gTextReaders[2];
    default:
        return nullptr;
    }
}

// nextCharacter through the window logic, byte by byte: a character not whole in the window,
// the end marker, the end of a block or of the list, a kind that is never read.
int nextCharacterThroughWindows(FILE* file, int kind, long* fileOffset, long* streamPosition,
                                uint16_t* propertyModifier);

// The next character of a list (kinds 1, 6, 7 and 8 share one reader, 2 and 3 have their
// own; 4, 5 and others give -1 at once). Each output may be null; at the end all outputs are
// -1, -1, 0 and the result is -1.
inline int nextCharacter(FILE* file, int kind, long* fileOffset, long* streamPosition,
                         uint16_t* propertyModifier)
{
    TextReader* reader = textReaderOf(kind);
    if (reader != nullptr && reader->block != nullptr) {
        const TextBlock* block = reader->block;
        const size_t width = block->isUnicode ? 2 : 1;
        const size_t index = reader->index;
        if (index + width <= reader->filled) {
            int character = reader->buffer[index];
            if (width == 2)
                character |= reader->buffer[index + 1] << 8;
            if ((character & 0xFFFF) != 0xFFFF) { // the end marker takes the long way
                reader->index = index + width;
                const long within = long(reader->window + index);
                if (fileOffset != nullptr)
                    *fileOffset = long(block->fileOffset) + within;
                if (streamPosition != nullptr)
                    *streamPosition = long(block->streamPosition) + within;
                if (propertyModifier != nullptr)
                    *propertyModifier = block->propertyModifier;
                return character;
            }
        }
    }
    return nextCharacterThroughWindows(file, kind, fileOffset, streamPosition, propertyModifier);
}

// The characters ahead in a reader's window, all of one block, for a caller that takes a run
// of them at once. Empty (count 0) when the next character takes nextCharacter's long way.
struct TextSpan {
    const unsigned char* bytes;
    size_t count;        // whole characters in the window
    size_t width;        // bytes per character: 1, or 2 for 16-bit text
    long fileOffset;     // of the first character
    long streamPosition; // of the first character
    uint16_t propertyModifier;

    unsigned character(size_t i) const
    {
        return width == 2 ? unsigned(bytes[2 * i]) | unsigned(bytes[2 * i + 1]) << 8 : bytes[i];
    }
};

inline TextSpan textSpanAhead(int kind)
{
    const TextReader* reader = textReaderOf(kind);
    if (reader == nullptr || reader->block == nullptr || reader->index >= reader->filled)
        return TextSpan{nullptr, 0, 1, -1, -1, 0};
    const TextBlock* block = reader->block;
    const size_t width = block->isUnicode ? 2 : 1;
    const long within = long(reader->window + reader->index);
    return TextSpan{reader->buffer + reader->index, (reader->filled - reader->index) / width, width,
                    long(block->fileOffset) + within, long(block->streamPosition) + within,
                    block->propertyModifier};
}

// Moves a reader past the first `count` characters of its textSpanAhead (no more than it held).
inline void skipTextAhead(int kind, size_t count)
{
    TextReader* reader = textReaderOf(kind);
    if (reader != nullptr && reader->block != nullptr)
        reader->index += count * (reader->block->isUnicode ? 2 : 1);
}

// File offset (and the list kind) of a stream position; -1 (kind 0) when none holds it.
long streamPositionToFile(long streamPosition, int* kind);
long streamPositionToFileOffset(long streamPosition);

// Number of main-text bytes before the byte at the file offset; -1 outside the main list.
long mainTextPosition(long fileOffset);

// Whether the text-box (header text-box) list has a first block of non-zero length.
bool hasTextBoxText();
bool hasHeaderTextBoxText();

// The head of a list (null for an empty list or an unknown kind), for readers and tests.
const TextBlock* textListHead(int kind);

// Property groups of the piece table. storePropertyGroup keeps a copy of the 16-bit length
// and the bytes. propertyGroupOf gives the group a property modifier names, as a 16-bit
// little-endian length followed by that many bytes: null for 0 or a missing stored group;
// for an inline modifier a shared 4-byte group, valid until the next call.
void storePropertyGroup(const unsigned char* bytes, uint16_t length);
const unsigned char* propertyGroupOf(uint16_t modifier);
size_t propertyGroupCount();
void releasePropertyGroups();

// Frees all eight lists and resets the three readers.
void releaseTextLists();
