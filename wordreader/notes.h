// Where a document's footnote and endnote references stand, and the numbering of list items
// and outline headings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DocumentStreams;
struct ParagraphInfo;
struct SectionInfo;

// --- Note references ----------------------------------------------------------------------

// Fills the footnote and endnote reference lists of the document (file offsets). A version
// without notes information reports "Sorry, no notes information" and leaves them empty; a
// table that cannot be read leaves its list empty.
void readNoteReferences(FILE* file, const DocumentStreams* streams, const uint32_t* bigBlockDepot,
                        size_t bigLength, const uint32_t* smallBlockDepot, size_t smallLength,
                        const unsigned char* header, size_t headerLength, int version);

// Whether the automatic note reference at this file offset is a footnote (0), an endnote (1)
// or neither (2).
int classifyNoteReference(unsigned long offset);

// Reference tables held in memory (n + 1 positions of 32 bits, n entries of 2 bytes), each
// position plus base turned into a file offset; for the readers above and for tests.
void addFootnoteReferences(const unsigned char* table, size_t size, uint32_t base);
void addEndnoteReferences(const unsigned char* table, size_t size, uint32_t base);
size_t footnoteReferenceCount();
size_t endnoteReferenceCount();
void releaseNoteReferences();

// --- Word 97 list information -------------------------------------------------------------

// One list level definition.
struct ListLevel {
    uint32_t startAt;        // above 65535 stored as 1
    uint32_t noRestart;
    uint16_t listCharacter;
    int16_t leftIndent;      // twips
    uint8_t numberFormat;
};

// Stores the override table (a 32-bit count, then 16-byte overrides with the list identifier
// first). Returns the bytes the table takes (count x 16 + 4), 0 when nothing is stored (data
// too short for its count, or a count above 32766).
size_t readListOverrides(const unsigned char* data, size_t size);
// Adds the definition of one level (0 to 8) of a list.
void addListLevel(uint32_t listId, int level, const ListLevel& values);
// The definition for an override index (1 to the override count) and level (0 to 8): that
// list's level, else its level 0; null when there is none.
const ListLevel* findListLevel(int overrideIndex, int level);
size_t listOverrideCount();

// --- Numbering ----------------------------------------------------------------------------

// The number of a list item whose number is pending. Versions up to 7 count by listSequence;
// Word 97 keeps a counter per override and level and restarts the deeper levels.
uint16_t nextListNumber(int listSequence, int version, const ParagraphInfo& info);

// Clears the nine outline-level counters; called when a conversion starts.
void resetOutlineCounters();

// The outline number text of a heading paragraph (styles 1 to 9) into out (120 bytes,
// zero-terminated); returns the bytes written, 0 for no text. Every heading moves the
// counters, numbered or not. A null section shows no higher levels and decimal numbers.
size_t outlineNumberText(char* out, const ParagraphInfo& info, const SectionInfo* section);

// Number texts into out (at least 16 bytes, zero-terminated); return the length. Roman: the
// value modulo 4000, 0 empty. Letters: 1 a ... 26 z, 27 aa ... 18278 zzz, others empty.
size_t romanNumeral(unsigned value, bool upperCase, char* out);
size_t alphabeticNumeral(unsigned value, bool upperCase, char* out);
// "st", "nd", "rd" or "th" for the decimal number (11, 12 and 13 take "th").
const char* ordinalSuffix(unsigned value);
// The number text of a list item by its number format into out (at least 16 bytes): decimal,
// roman (1, 2), letters (3, 4), ordinal (5, 7), two digits at least (22), none for 23, 25 and
// 255. Returns the length.
size_t listNumberText(unsigned value, int numberFormat, char* out);
// The whole prefix of a numbered item: number text, at most 3 bytes of listText, a blank.
// out holds at least 24 bytes; returns the length.
size_t listPrefixText(unsigned value, const ParagraphInfo& info, char* out);

// Empties the override table, the level definitions and every numbering counter.
void releaseListInformation();
