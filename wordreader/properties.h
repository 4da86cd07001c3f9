// The property readers: where paragraphs, table rows and sections begin and what they look
// like, read once per document from its own tables into process-wide lists that the
// conversion driver walks in step with the text. Each Word generation stores this differently;
// all readers fill the one model below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "wordreader/rowinfo.h"

struct DocumentStreams;

// One paragraph-property run. Measures in twips unless said otherwise; 0xFFFFFFFF stands for
// "no position" in the offset fields.
struct ParagraphInfo {
    uint32_t fileOffset;       // file offset of the first character the properties apply to
    uint32_t listKind;         // text-list kind of that character; 0 for single-stream files
    uint32_t levelIsTwelve;    // 1 when listLevelClass of the list level is 4
    uint32_t noRestart;        // Word 97: the list level's no-restart flag
    int16_t styleIndex;        // paragraph style
    int16_t nextStyleIndex;    // style of the next paragraph (-1: none)
    int16_t startAt;           // first number of the list
    uint16_t spaceBefore;
    uint16_t spaceAfter;
    int16_t listFormatOverride;  // Word 97 list override index (0: none; 2047: old style)
    uint16_t listCharacter;      // bullet or separator character of the list
    int16_t leftIndent;
    int16_t firstLineIndent;     // relative to the left indent
    int16_t rightIndent;
    uint8_t alignment;           // 0 left, 1 centred, 2 right, 3 justified
    uint8_t numberFormat;        // 23 and 25 bullets, 255 none
    uint8_t listLevel;           // 0: none
    uint8_t listLevel97;         // Word 97 list level (9 when none)
    char listText[4];            // bullet or separator as UTF-8, zero-terminated
    uint32_t mainTextPosition;   // main-text bytes before fileOffset
};

// One section.
struct SectionInfo {
    uint32_t startsNewPage;
    uint16_t previousLevelsMask;  // bit i: outline level i + 1 shows the higher levels' numbers
    uint8_t outlineFormats[9];    // number format per outline level
    uint32_t startPosition;       // stream position where the section starts
};

// Document-wide values.
struct DocumentInfo {
    uint16_t defaultTabWidth;  // twips
};

const uint32_t kNoOffset = 0xFFFFFFFFu;

// --- Stream access for the readers -------------------------------------------------------

// A stream of a compound file opened for reads at any offset: its block chain is followed
// once, so that many small reads cost no more than one pass over the chain. size is the part
// of the stream the chain and the file actually hold. Frees its block list when it goes.
struct StreamReader {
    FILE* file = nullptr;
    uint32_t* blocks = nullptr;
    size_t blockCount = 0;
    size_t blockSize = 0;
    uint64_t size = 0;
    StreamReader() = default;
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader();
};

// Follows the chain from start (512-byte blocks through the big block depot, 64-byte blocks
// through the small block depot and the small-block stream list). A chain that leaves its
// depot or ends early keeps the blocks found before. False when nothing of it is readable.
bool openStreamReader(StreamReader& reader, FILE* file, uint32_t start, uint64_t size,
                      const uint32_t* depot, size_t depotLength, size_t blockSize);
// The document's table stream: small blocks when it is under 4,096 bytes. False when empty.
bool openTableStreamReader(StreamReader& reader, FILE* file, const DocumentStreams* streams,
                           const uint32_t* bigBlockDepot, size_t bigLength,
                           const uint32_t* smallBlockDepot, size_t smallLength);
// The document's "WordDocument" stream, in the small-block stream when it lies there
// (wordDocumentChain of the big block depot).
bool openWordDocumentReader(StreamReader& reader, FILE* file, uint32_t start, uint64_t size,
                            const uint32_t* bigBlockDepot, size_t bigLength);
// Exactly length bytes at offset; false when they are not all inside the stream or unreadable.
bool readStreamBytes(const StreamReader& reader, uint64_t offset, size_t length, unsigned char* out);
// length bytes at offset in a new buffer (free() it), null as readStreamBytes fails.
unsigned char* readStreamRange(const StreamReader& reader, uint64_t offset, uint64_t length);

// --- Reading ------------------------------------------------------------------------------

// Runs the readers of the version: 0 document information, sections, paragraphs; 1 and 2
// styles, document information, sections, paragraphs and rows; 6 and 7 the same, then the
// character runs (and the font table); 8 list tables first, character runs last. Word for
// Windows 1, 2, 6 and 7 also give the code page of the header's language. Mac Word (4, 5) has
// none. header holds the 128-byte DOS header, the 384-byte
// Windows header or the 768-byte FIB (headerLength bytes; missing bytes read as 0). streams
// and the depots serve the compound-file versions only (null otherwise). A table, page or
// block that cannot be read ends that reader quietly; "The number of columns is corrupt" and
// allocation failures are fatal.
void readProperties(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                    size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                    const unsigned char* header, size_t headerLength, int version);

// The readers per version; each takes what readProperties takes and adds to the lists.
void readDosDocumentInfo(FILE* file, const unsigned char* header, size_t headerLength);
void readDosSections(FILE* file, const unsigned char* header, size_t headerLength);
void readDosParagraphs(FILE* file, const unsigned char* header, size_t headerLength);
void readWinWordDocumentInfo(FILE* file, const unsigned char* header, size_t headerLength);
void readWinWordSections(FILE* file, const unsigned char* header, size_t headerLength);
void readWinWordParagraphs(FILE* file, const unsigned char* header, size_t headerLength);
void readWord6DocumentInfo(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                           size_t bigLength, const unsigned char* fib, size_t fibLength);
void readWord6Sections(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                       size_t bigLength, const unsigned char* fib, size_t fibLength);
void readWord6Paragraphs(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const unsigned char* fib, size_t fibLength);
void readWord8ListTables(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                         const unsigned char* fib, size_t fibLength);
void readWord8DocumentInfo(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                           size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                           const unsigned char* fib, size_t fibLength);
void readWord8Sections(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                       size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                       const unsigned char* fib, size_t fibLength);
void readWord8Paragraphs(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                         size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                         const unsigned char* fib, size_t fibLength);

// size bytes at an offset of the table stream, in a buffer the caller frees with free();
// null when the table stream is empty, the range lies outside it or the read fails. Read
// through the small block depot when the table stream is under 4,096 bytes.
unsigned char* readTableStream(FILE* file, const DocumentStreams* streams,
                               const uint32_t* bigBlockDepot, size_t bigLength,
                               const uint32_t* smallBlockDepot, size_t smallLength,
                               uint32_t offset, uint32_t size);

// --- Paragraph pages ----------------------------------------------------------------------

const size_t kParagraphPageSize = 512;

// The table row being gathered while paragraph pages are read.
struct PendingRow {
    bool open;
    RowInfo row;
};

// The page numbers of a paragraph page table (Word 1/2 and 6/7: 16-bit numbers, Word 97:
// 32-bit), grown to the page count the FIB gives when the table lists fewer (count and first
// are 0 for Word 97). A new array (free() it) of *pageCount numbers; null when there are none.
uint32_t* paragraphPageNumbers(const unsigned char* table, size_t length, int version,
                               unsigned fibPageCount, unsigned fibFirstPage, size_t* pageCount);

// Reads one 512-byte paragraph page of Word 1/2 (version 1, 2), 6/7 or 97: every run with
// properties is appended to the paragraph list and run through the row analyser; finished
// rows go to the row list. A page whose entries do not fit is skipped.
void readParagraphPage(const unsigned char* page, int version, PendingRow& row);

// The section table of Word 6/7 and Word 97 (n + 1 positions, n 12-byte descriptors) at
// offset of tableStream, with the property blocks in wordDocument.
void readCompoundSections(const StreamReader& tableStream, const StreamReader& wordDocument,
                          uint32_t offset, uint32_t length, uint32_t textStart, int version);
// Readers of the pages a page table names (paragraph or character pages), from wordDocument.
typedef void (*PageReader)(const StreamReader& wordDocument, const unsigned char* table,
                           size_t length, int version, unsigned fibPageCount, unsigned fibFirstPage);
// Calls readPage(page) for each 512-byte page the page table names (as paragraphPageNumbers
// gives them), read from wordDocument, until one cannot be read.
template <typename ReadPage>
void readEachPage(const StreamReader& wordDocument, const unsigned char* table, size_t length,
                  int version, unsigned fibPageCount, unsigned fibFirstPage, ReadPage readPage)
{
    struct Numbers {
        uint32_t* data = nullptr;
        size_t count = 0;
        ~Numbers() { std::free(data); }
    } numbers;
    numbers.data = paragraphPageNumbers(table, length, version, fibPageCount, fibFirstPage, &numbers.count);
    unsigned char page[kParagraphPageSize];
    for (size_t i = 0; i < numbers.count; ++i) {
        if (!readStreamBytes(wordDocument, uint64_t(numbers.data[i]) * kParagraphPageSize, sizeof page, page))
            return;
        readPage(static_cast<const unsigned char*>(page));
    }
}
// The paragraph pages a page table names, read from wordDocument.
void readCompoundParagraphPages(const StreamReader& wordDocument, const unsigned char* table,
                                size_t length, int version, unsigned fibPageCount,
                                unsigned fibFirstPage);

// Section property codes of a version (Word 1/2: 117 page breaks; Word 6/7: 142 and 133;
// Word 97: 0x3009 and 0xD202) applied to section.
void applySectionProperties(const unsigned char* codes, size_t length, int version,
                            SectionInfo& section);

// --- Property codes -----------------------------------------------------------------------

// Total length in bytes (code included) of the property entry at entry[0], of which
// available bytes are there. 0 when the length cannot be told from the bytes there.
size_t propertyLengthWord2(const unsigned char* entry, size_t available);
size_t propertyLengthWord6(const unsigned char* entry, size_t available);
size_t propertyLengthWord8(const unsigned char* entry, size_t available);

// Calls visit(entry, entryLength) for each entry of the property codes codes[0, length):
// Word 6/7 one-byte codes, Word 97 two-byte codes. An entry that runs past the codes ends the
// walk.
template <typename Visit>
void forEachPropertyWord6(const unsigned char* codes, size_t length, Visit visit)
{
    for (size_t pos = 0; codes != nullptr && pos < length;) {
        size_t entryLength = propertyLengthWord6(codes + pos, length - pos);
        if (entryLength == 0 || entryLength > length - pos)
            break;
        visit(codes + pos, entryLength);
        pos += entryLength;
    }
}
template <typename Visit>
void forEachPropertyWord8(const unsigned char* codes, size_t length, Visit visit)
{
    for (size_t pos = 0; codes != nullptr && pos + 2 <= length;) {
        size_t entryLength = propertyLengthWord8(codes + pos, length - pos);
        if (entryLength == 0 || entryLength > length - pos)
            break;
        visit(codes + pos, entryLength);
        pos += entryLength;
    }
}

// Apply the paragraph property codes codes[start, start + length) to info. An entry that
// runs past the codes ends the walk.
void applyParagraphPropertiesWord2(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info);
void applyParagraphPropertiesWord6(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info);
void applyParagraphPropertiesWord8(size_t start, const unsigned char* codes, size_t length,
                                   ParagraphInfo& info);

// Row analysis of codes[start, start + length): 3 row end with its table definition (the
// widths go into row), 4 no definition and not a row end, 1 in a table, 2 not in a table,
// 0 nothing said. A definition of more than 63 columns is fatal ("The number of columns is
// corrupt"); one of 32 to 63 keeps its first 31 columns.
int analyseRowWord2(size_t start, const unsigned char* codes, size_t length, RowInfo& row);
int analyseRowWord6(size_t start, const unsigned char* codes, size_t length, RowInfo& row);
int analyseRowWord8(size_t start, const unsigned char* codes, size_t length, RowInfo& row);

// The row analysis of the property group a text block's modifier names (0 when none).
int tableRowState(uint16_t propertyModifier, int version);

// --- Paragraph list -----------------------------------------------------------------------

// Appends (or, for the same fileOffset as the last entry, overwrites) and normalises; a
// fileOffset of 0xFFFFFFFF is ignored.
void appendParagraphInfo(const ParagraphInfo& info);
// Spacing limits, indent limits and the list text.
void normaliseParagraphInfo(ParagraphInfo& info);
// The info after current (the first for null) whose listKind is not 3, 4 or 5; null at the end.
// current must be a pointer this function returned (an entry of the list, not a copy).
const ParagraphInfo* nextParagraphInfo(const ParagraphInfo* current);
// Not a heading style and in a list (listLevel for versions below 8, listFormatOverride for 8).
bool isListParagraph(const ParagraphInfo& info, int version);
// 1 for levels 1 to 9, 2 for 10, 3 for 11, 4 for 12, 0 otherwise.
int listLevelClass(int level);
void releaseParagraphInfo();

// --- Row list -----------------------------------------------------------------------------

void appendRowInfo(const RowInfo& row);
// The next row in list order (a cursor that starts at the first row); null at the end.
const RowInfo* nextRowInfo();
void releaseRowInfo();

// --- Section list -------------------------------------------------------------------------

void appendSectionInfo(const SectionInfo& section, uint32_t startPosition);
// A section that starts a new page and shows no outline numbers.
void appendDefaultSection(uint32_t startPosition);
// With a current section and a non-zero position: the first section starting at position or
// position + 1, else current. Otherwise the first section, a default one at 0 appended when
// there is none: the result is never null.
const SectionInfo* findSection(const SectionInfo* current, long position);
void releaseSections();

// --- Character runs ------------------------------------------------------------------------
//
// Word 6/7 and Word 97 keep the direct character formatting of their text in character pages
// (the shape of the paragraph pages). A run's flags are those of its paragraph style, changed
// by the run's character style, then by its own codes.

// How codes change the flags of CharacterInfo (bold 0x01 ... subscript 0x200): bits of
// setFlags are set, of clearFlags cleared, of oppositeFlags the style's value inverted; the
// others keep the style's value. A bit is in one of the three at most.
struct CharacterFormat {
    uint16_t setFlags;
    uint16_t clearFlags;
    uint16_t oppositeFlags;
};
uint16_t applyCharacterFormat(const CharacterFormat& format, uint16_t styleFlags);

// One run of the character pages: [start, end) in stream positions of "WordDocument".
struct CharacterRun {
    uint32_t start;
    uint32_t end;
    CharacterFormat format;
    int32_t characterStyle;  // sheet position of the run's character style; -1 none
    int32_t fontNumber;      // -1: the style's font
};

// The run's own codes (Word 6/7 one-byte codes, Word 97 two-byte codes) applied to run:
// hidden, capitals, small capitals (0 clear, 1 set, 0x80 as the style, 0x81 the opposite of
// the style), tracked deletion (set when the operand is not 0), the character style, the
// font, and the codes that reset the formatting.
void applyRunPropertiesWord6(const unsigned char* codes, size_t length, CharacterRun& run);
void applyRunPropertiesWord8(const unsigned char* codes, size_t length, CharacterRun& run);

// Reads one 512-byte character page of Word 6/7 (version 6, 7) or 97 into the run list.
void readCharacterPage(const unsigned char* page, int version);
// The character pages a page table names (as paragraphPageNumbers gives them) from wordDocument.
void readCompoundCharacterPages(const StreamReader& wordDocument, const unsigned char* table,
                                size_t length, int version, unsigned fibPageCount,
                                unsigned fibFirstPage);
// The character pages, and for Word 6/7 the character sets of the font table.
void readWord6CharacterRuns(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                            size_t bigLength, const unsigned char* fib, size_t fibLength);
void readWord8CharacterRuns(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                            size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                            const unsigned char* fib, size_t fibLength);
// A Word 6/7 font table: 16-bit total length, then per font its length - 1, a flag byte, a
// 16-bit weight, the character set, ... The character sets are kept by font number.
void readWord6FontTable(const unsigned char* table, size_t length);

// True once character pages were read for this document (their runs may be none).
bool haveCharacterRuns();
// The run holding a stream position; null when no run with properties holds it.
const CharacterRun* findCharacterRun(long streamPosition);
// The first stream position after streamPosition for which findCharacterRun may answer
// otherwise: the end of the run holding it, else the start of the next run (at most 0xFFFFFFFF,
// where positions end). Asking about the positions before it changes nothing of the lookup's own state.
long characterRunLimit(long streamPosition);
// The character properties at a stream position: its run's (none when no run holds it), with
// the property group of its piece (modifier; 0 none) applied after the run's own codes.
CharacterRun characterPropertiesAt(long streamPosition, uint16_t propertyModifier, int version);
// The flags of text in run whose paragraph style gives styleFlags.
uint16_t runCharacterFlags(const CharacterRun& run, uint16_t styleFlags);
// The character set of a font of the font table; -1 when the table does not hold it.
int fontCharacterSet(int fontNumber);
// The code page of the document's language (header language identifier) for Word for
// Windows 1, 2, 6 and 7; 0 for the others.
unsigned documentCodePage();
// Sets documentCodePage from a header language identifier (0: none).
void setDocumentLanguage(unsigned languageId);
// Frees the runs and the font table and forgets the document's code page.
void releaseCharacterRuns();

// --- Document information -----------------------------------------------------------------

void setDocumentInfo(const DocumentInfo& info);
// Default tab width in millipoints: 36,000 when the document gives none or 0.
long defaultTabWidth();
void releaseDocumentInfo();
