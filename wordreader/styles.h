// The document's style table: for every style the paragraph record a paragraph of that style
// starts from and the character properties of its text, read from the style sheets of Word
// for Windows 1 and 2, Word 6 and 7 and Word 97 and later. Documents without a style table
// give the defaults for every style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wordreader/properties.h"

struct DocumentStreams;

// Character properties of a style.
struct CharacterInfo {
    uint32_t fileOffset;  // not used for styles (0)
    uint16_t flags;       // kCharacter* below
    uint16_t fontSize;    // half-points
    uint8_t fontNumber;   // 0 when the source value exceeds 255
    uint8_t colour;       // colour index
};

enum : uint16_t {
    kCharacterBold = 0x01,
    kCharacterItalic = 0x02,
    kCharacterUnderline = 0x04,
    kCharacterCapitals = 0x08,
    kCharacterSmallCapitals = 0x10,
    kCharacterStrike = 0x20,
    kCharacterHidden = 0x40,
    kCharacterDeleted = 0x80,
    kCharacterSuperscript = 0x100,
    kCharacterSubscript = 0x200
};

// The process-wide table. paragraphs[i].styleIndex holds style i's own index (-1: none);
// processed exists only while a sheet is read.
struct StyleTable {
    size_t count;
    ParagraphInfo* paragraphs;
    CharacterInfo* characters;
    unsigned char* processed;
};

// Fill the style table (each replaces what was there). A sheet that cannot be read leaves the
// table empty.
void readWinWordStyles(FILE* file, int version, const unsigned char* header, size_t headerLength);
void readWord6Styles(FILE* file, uint32_t wordDocumentStart, const uint32_t* bigBlockDepot,
                     size_t depotLength, const unsigned char* fib, size_t fibLength);
void readWord8Styles(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                     size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                     const unsigned char* fib, size_t fibLength);

// Style sheets held in memory, for the readers above and for tests: sheet[0, length) is the
// whole sheet of that generation.
void readWinWordStyleSheet(const unsigned char* sheet, size_t length, int version);
void readWord6StyleSheet(const unsigned char* sheet, size_t length);
void readWord8StyleSheet(const unsigned char* sheet, size_t length);

// The paragraph record of the first style with this index; the default record (styleIndex =
// the argument) for 4094, 4095, -1 or no match.
void paragraphStyleDefaults(int styleIndex, ParagraphInfo& info);
// The character record of that same style; the default record (fontSize 20) when none.
void characterStyleDefaults(int styleIndex, CharacterInfo& info);
// How the character style at this position of a Word 6/7 or 97 sheet changes the flags of the
// text it is applied to; false (and no change) when no character style is there.
bool characterStyleFormat(int position, CharacterFormat& format);
// Position of the first processed style with this index; -1 for -1 or none.
int stylePosition(int styleIndex);
// Word 1/2 style code to style index: 222 gives 4095, 1-9 and 246-254 are mirrored (255 -
// code), others stay.
int styleCodeToIndex(int code);
// The table as it stands (count 0 when empty); for inspection.
const StyleTable& styleTable();
void releaseStyles();

// Character-property appliers of the style sheets.
void applyCharacterWord1(const unsigned char* bytes, size_t length, CharacterInfo& info);
void applyCharacterWord2(const unsigned char* bytes, size_t length, CharacterInfo& info);
void applyCharacterPropertiesWord6(const unsigned char* bytes, size_t length, CharacterInfo& info);
void applyCharacterPropertiesWord8(const unsigned char* bytes, size_t length, CharacterInfo& info);
