// Hand-built Word documents of every generation the reader knows, for tests and fuzz seeds:
// the smallest header each family needs, the text where the header says it lies, and (for
// Word 97) a piece table and note reference tables in the table stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "word_cfb.h"

namespace worddoc {

typedef std::vector<unsigned char> Bytes;

// The document texts, as bytes of the document's own character set (8-bit generations) or
// as UTF-8 (Word 97, stored as 16-bit text unless `eightBit`). Paragraphs end with '\r'.
struct Texts {
    std::string main;
    std::string footnotes;
    std::string endnotes;
    std::string textBoxes;
    std::string headerTextBoxes;
};

// Word for DOS: 128-byte header, text from offset 128, an empty paragraph page.
Bytes buildDosDocument(const std::string& text);

// Word for Windows 1 (version 1) or 2 (version 2): 384-byte header, main text and footnotes.
Bytes buildWinWordDocument(int version, const Texts& texts);

// Mac Word 4 (version 4) or 5 (version 5): 256-byte big-endian header.
Bytes buildMacDocument(int version, const std::string& text);

// One run of a paragraph or character page: from this character of the concatenated texts to
// the next run (or the end of the text), with its paragraph style (paragraph pages only) and
// its property codes in the generation's form (Word 6/7 one-byte codes, Word 97 two-byte).
struct FormattedRun {
    uint32_t firstCharacter;
    unsigned style;
    Bytes codes;
};
// Formatting of a built Word 6/7 or Word 97 document: its style sheet and one paragraph and one
// character page (runs in order; none: no page).
struct Formatting {
    Bytes styleSheet;
    std::vector<FormattedRun> paragraphs;
    std::vector<FormattedRun> characters;
};

// One row of a table in a document's text: from its first character to its row-end mark (a
// cell end of its own after the last cell's), its columns `widths` twips wide.
struct TableRow {
    uint32_t firstCharacter;
    uint32_t rowEndMark;
    std::vector<int16_t> widths;
};
// Paragraph runs (style 0) that make these rows, in order, a table and leave the rest of a text
// of `length` characters outside it: Word 6/7 one-byte codes, or Word 97 two-byte ones.
std::vector<FormattedRun> tableRuns(bool word8, const std::vector<TableRow>& rows, uint32_t length);
// The property code of a table definition whose columns are `widths` twips wide.
Bytes tableDefinition(bool word8, const std::vector<int16_t>& widths);

// One piece of a piece table: the text from this character to the next piece (or the end),
// with its property modifier (odd: stored property group (modifier - 1) / 2).
struct Piece {
    uint32_t firstCharacter;
    uint16_t propertyModifier;
};

// Word 6 and 7 in a compound file (FIB version 0x65 for Word 6, 0x68 for Word 7; a Word 6 file
// from a Macintosh carries 0x0100 at FIB 0x14). 8-bit text, fast-saved only when pieces are given.
enum class Word6Kind { Word6, Word7, MacWord6 };
struct Word6Options {
    uint16_t language = 0;  // header language identifier (0x0409 US English, 0x0419 Russian)
    Bytes fontTable;        // as word6FontTable gives it; empty: none
    Formatting formatting;
    // Pieces over the concatenated texts, in text order: when given, the document is
    // fast-saved and carries a piece table with these property groups (each its codes' bytes).
    std::vector<Piece> pieces;
    std::vector<Bytes> propertyGroups;
};
Bytes buildWord6Document(Word6Kind kind, const Texts& texts, const Word6Options& options = Word6Options());
// A Word 6/7 font table of fonts (name, character set) in font-number order.
Bytes word6FontTable(const std::vector<std::pair<std::string, uint8_t>>& fonts);

// Word 97 in a compound file, text through a piece table in "1Table". Footnote and endnote
// references: main-text character positions of the reference characters (char 2).
struct Word97Options {
    bool eightBit = false;
    // Pieces over the concatenated texts (one piece with modifier 0 when empty), and the
    // property groups of the piece table, each the bytes of its property codes.
    std::vector<Piece> pieces;
    std::vector<Bytes> propertyGroups;
    std::vector<uint32_t> footnoteReferences;
    std::vector<uint32_t> endnoteReferences;
    uint16_t flags = 0x0200;  // FIB flags: table stream "1Table"
    Formatting formatting;
};
Bytes buildWord97Document(const Texts& texts, const Word97Options& options = Word97Options());

// Where the text of a built Word 6 or Word 97 document starts in its "WordDocument" stream
// (the FIB is at 0).
const uint32_t kTextOffset = 0x800;

// UTF-8 to UTF-16 code units (for 16-bit document text).
std::u16string utf16Units(const std::string& utf8);

} // namespace worddoc
