// Builders of minimal Word documents per generation: every header field the set-up reads is
// written, every table the property readers look for is empty, so the text is all there is.
#include "word_docbuilder.h"

#include <stdexcept>

namespace worddoc {

using cfb::putU16;
using cfb::putU32;

namespace {


void putU32BigEndian(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(offset + i) = uint8_t(v >> (8 * (3 - i)));
}

void putBytes(Bytes& b, size_t offset, const Bytes& bytes)
{
    if (b.size() < offset + bytes.size())
        b.resize(offset + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        b[offset + i] = bytes[i];
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes utf16Bytes(const std::u16string& units)
{
    Bytes b;
    for (char16_t u : units) {
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
    }
    return b;
}

// The eight character counts in the order of the FIB.
struct Counts {
    uint32_t value[8] = {};
};

// A table of n + 1 character positions and n two-byte entries.
Bytes referenceTable(const std::vector<uint32_t>& positions, uint32_t last)
{
    Bytes table;
    auto u32 = [&table](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            table.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t p : positions)
        u32(p);
    u32(last);
    for (size_t i = 0; i < positions.size(); ++i) {
        table.push_back(uint8_t(i + 1));
        table.push_back(0);
    }
    return table;
}

// A 512-byte paragraph page (Word 6/7 with 7-byte entries, Word 97 with 13-byte entries) or
// character page (1-byte entries) of runs starting at the stream positions starts, the last
// ending at end. Property blocks are laid out from the end of the page downwards.
Bytes formattingPage(bool paragraphs, bool word8, const std::vector<FormattedRun>& runs,
                     const std::vector<uint32_t>& starts, uint32_t end)
{
    Bytes page(512, 0);
    const size_t n = runs.size();
    if (n == 0 || n > 100)
        throw std::invalid_argument("a page holds 1 to 100 runs");
    const size_t entrySize = !paragraphs ? 1 : word8 ? 13 : 7;
    for (size_t i = 0; i < n; ++i)
        putU32(page, 4 * i, starts[i]);
    putU32(page, 4 * n, end);
    size_t top = 511;
    for (size_t i = 0; i < n; ++i) {
        Bytes block;
        if (paragraphs) {
            Bytes codes = runs[i].codes;
            if (codes.size() % 2 == 0)
                codes.push_back(0);
            block.push_back(uint8_t((codes.size() + 3) / 2));
            block.push_back(uint8_t(runs[i].style));
            if (word8)
                block.push_back(uint8_t(runs[i].style >> 8));
            else
                block.push_back(0);
            putBytes(block, block.size(), codes);
        } else {
            block.push_back(uint8_t(runs[i].codes.size()));
            putBytes(block, 1, runs[i].codes);
        }
        if (block.size() + 4 * (n + 1) + n * entrySize + 1 > top)
            throw std::invalid_argument("page full");
        size_t at = (top - block.size()) & ~size_t(1);
        std::copy(block.begin(), block.end(), page.begin() + long(at));
        top = at;
        page[4 * (n + 1) + i * entrySize] = uint8_t(at / 2);
    }
    page[511] = uint8_t(n);
    return page;
}

// A table for the FIB: where it goes (the FIB places of its offset and length) and its bytes.
struct FibTable {
    size_t fibPlace;
    Bytes bytes;
};

// Appends the paragraph and character pages of formatting to stream (512-byte aligned) and
// gives their page tables (16-bit page numbers for Word 6/7, 32-bit for Word 97) for the FIB
// places given. bytesPerCharacter: 1 or 2.
std::vector<FibTable> appendFormattingPages(Bytes& stream, bool word8, const Formatting& formatting,
                                            unsigned bytesPerCharacter, uint32_t textEnd,
                                            size_t paragraphFib, size_t characterFib)
{
    std::vector<FibTable> tables;
    const std::vector<FormattedRun>* lists[] = {&formatting.paragraphs, &formatting.characters};
    const size_t fibPlaces[] = {paragraphFib, characterFib};
    for (int k = 0; k < 2; ++k) {
        const std::vector<FormattedRun>& runs = *lists[k];
        if (runs.empty())
            continue;
        std::vector<uint32_t> starts;
        for (const FormattedRun& run : runs)
            starts.push_back(kTextOffset + bytesPerCharacter * run.firstCharacter);
        stream.resize((stream.size() + 511) / 512 * 512, 0);
        const uint32_t pageNumber = uint32_t(stream.size() / 512);
        putBytes(stream, stream.size(), formattingPage(k == 0, word8, runs, starts, textEnd));
        Bytes plc(8 + (word8 ? 4 : 2), 0);
        putU32(plc, 0, starts.front());
        putU32(plc, 4, textEnd);
        if (word8)
            putU32(plc, 8, pageNumber);
        else
            putU16(plc, 8, uint16_t(pageNumber));
        tables.push_back(FibTable{fibPlaces[k], plc});
    }
    return tables;
}

// Appends each table to holder (the stream the FIB names for them) and records its offset and
// length in the FIB at the start of fibStream.
void placeTables(Bytes& fibStream, Bytes& holder, const std::vector<FibTable>& tables)
{
    for (const FibTable& table : tables) {
        if (table.bytes.empty())
            continue;
        putU32(fibStream, table.fibPlace, uint32_t(holder.size()));
        putU32(fibStream, table.fibPlace + 4, uint32_t(table.bytes.size()));
        putBytes(holder, holder.size(), table.bytes);
    }
}

// A piece-table area: the property groups, then the pieces over `total` characters, each
// piece's text at the stream offset fcOf gives for its first character.
template <typename StreamOffset>
Bytes pieceTableArea(const std::vector<Bytes>& groups, std::vector<Piece> pieces, uint32_t total,
                     StreamOffset fcOf)
{
    if (pieces.empty())
        pieces.push_back(Piece{0, 0});
    Bytes clx;
    for (const Bytes& group : groups) {
        Bytes entry(3, 0);
        entry[0] = 1;
        putU16(entry, 1, uint16_t(group.size()));
        putBytes(entry, 3, group);
        putBytes(clx, clx.size(), entry);
    }
    size_t n = pieces.size();
    Bytes pieceTable(5 + 4 * (n + 1) + 8 * n, 0);
    pieceTable[0] = 2;
    putU32(pieceTable, 1, uint32_t(4 * (n + 1) + 8 * n));
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = pieces[i].firstCharacter;
        putU32(pieceTable, 5 + 4 * i, cp);
        size_t descriptor = 5 + 4 * (n + 1) + 8 * i;
        putU32(pieceTable, descriptor + 2, fcOf(cp));
        putU16(pieceTable, descriptor + 6, pieces[i].propertyModifier);
    }
    putU32(pieceTable, 5 + 4 * n, total);
    putBytes(clx, clx.size(), pieceTable);
    return clx;
}

} // namespace

Bytes tableDefinition(bool word8, const std::vector<int16_t>& widths)
{
    auto append16 = [](Bytes& b, unsigned v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t(v >> 8));
    };
    Bytes operand(1, uint8_t(widths.size()));
    unsigned boundary = 0;
    append16(operand, 0);
    for (int16_t width : widths) {
        boundary += uint16_t(width);
        append16(operand, boundary);
    }
    Bytes definition = word8 ? Bytes{0x08, 0xD6} : Bytes{190};
    append16(definition, unsigned(operand.size() + 1));
    putBytes(definition, definition.size(), operand);
    return definition;
}

std::vector<FormattedRun> tableRuns(bool word8, const std::vector<TableRow>& rows, uint32_t length)
{
    const Bytes inTable = word8 ? Bytes{0x16, 0x24, 1} : Bytes{24, 1};
    std::vector<FormattedRun> runs;
    uint32_t at = 0;
    for (const TableRow& row : rows) {
        if (row.firstCharacter < at || row.rowEndMark < row.firstCharacter || row.rowEndMark >= length)
            throw std::invalid_argument("rows out of order or outside the text");
        if (row.firstCharacter > at)
            runs.push_back(FormattedRun{at, 0, {}});
        if (row.rowEndMark > row.firstCharacter)
            runs.push_back(FormattedRun{row.firstCharacter, 0, inTable});
        // The row end: in the table, the row's end, and the table definition (code, 16-bit
        // length, column count, the cell boundaries).
        Bytes end = inTable;
        const Bytes rowEnd = word8 ? Bytes{0x17, 0x24, 1} : Bytes{25, 1};
        putBytes(end, end.size(), rowEnd);
        putBytes(end, end.size(), tableDefinition(word8, row.widths));
        runs.push_back(FormattedRun{row.rowEndMark, 0, end});
        at = row.rowEndMark + 1;
    }
    if (at < length)
        runs.push_back(FormattedRun{at, 0, {}});
    return runs;
}

Bytes word6FontTable(const std::vector<std::pair<std::string, uint8_t>>& fonts)
{
    Bytes table(2, 0);
    for (const auto& font : fonts) {
        Bytes entry(6, 0);
        entry[4] = font.second;
        putBytes(entry, 6, bytesOf(font.first));
        entry.push_back(0);
        entry[0] = uint8_t(entry.size() - 1);
        putBytes(table, table.size(), entry);
    }
    putU16(table, 0, uint16_t(table.size()));
    return table;
}

std::u16string utf16Units(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            n = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        if (i + n > utf8.size())
            throw std::invalid_argument("truncated UTF-8");
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | ((unsigned char)(utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    return out;
}

Bytes buildDosDocument(const std::string& text)
{
    Bytes file(128, 0);
    const unsigned char signature[] = {0x31, 0xBE, 0x00, 0x00, 0x00, 0xAB};
    std::copy(signature, signature + sizeof signature, file.begin());
    putU32(file, 0x0E, uint32_t(128 + text.size()));
    putBytes(file, 128, bytesOf(text));
    file.resize((file.size() + 127) / 128 * 128, 0);
    // One empty paragraph page; the footnote and section tables name the same page as their
    // end, so they are empty.
    uint16_t page = uint16_t(file.size() / 128);
    file.resize(file.size() + 128, 0);
    putU16(file, 0x12, page);
    putU16(file, 0x14, page);
    putU16(file, 0x16, page);
    putU16(file, 0x18, page);
    putU16(file, 0x1A, page);
    return file;
}

Bytes buildWinWordDocument(int version, const Texts& texts)
{
    Bytes file(384, 0);
    const unsigned char win1[] = {0x9B, 0xA5, 0x21, 0x00};
    const unsigned char win2[] = {0xDB, 0xA5, 0x2D, 0x00};
    const unsigned char* signature = version == 1 ? win1 : win2;
    std::copy(signature, signature + 4, file.begin());
    putU32(file, 0x18, 384);
    putU32(file, 0x34, uint32_t(texts.main.size()));
    putU32(file, 0x38, uint32_t(texts.footnotes.size()));
    putBytes(file, 384, bytesOf(texts.main + texts.footnotes));
    return file;
}

Bytes buildMacDocument(int version, const std::string& text)
{
    Bytes file(256, 0);
    const unsigned char signature[] = {0xFE, 0x37, 0x00, uint8_t(version == 4 ? 0x1C : 0x23), 0x00, 0x00};
    std::copy(signature, signature + sizeof signature, file.begin());
    putU32BigEndian(file, 0x14, 256);
    putU32BigEndian(file, 0x18, uint32_t(256 + text.size()));
    putBytes(file, 256, bytesOf(text));
    return file;
}

Bytes buildWord6Document(Word6Kind kind, const Texts& texts, const Word6Options& options)
{
    std::string all = texts.main + texts.footnotes + texts.endnotes + texts.textBoxes + texts.headerTextBoxes;
    Bytes stream(kTextOffset, 0);
    putU16(stream, 0x00, 0xA5DC);
    putU16(stream, 0x02, kind == Word6Kind::Word6 ? 0x65 : 0x68);
    putU16(stream, 0x06, options.language);
    putU16(stream, 0x14, kind == Word6Kind::MacWord6 ? 0x0100 : 0);
    putU32(stream, 0x18, kTextOffset);
    putU32(stream, 0x1C, uint32_t(kTextOffset + all.size()));
    putU32(stream, 0x34, uint32_t(texts.main.size()));
    putU32(stream, 0x38, uint32_t(texts.footnotes.size()));
    putU32(stream, 0x48, uint32_t(texts.endnotes.size()));
    putU32(stream, 0x4C, uint32_t(texts.textBoxes.size()));
    putU32(stream, 0x50, uint32_t(texts.headerTextBoxes.size()));
    putBytes(stream, kTextOffset, bytesOf(all));
    // The reader wants a "WordDocument" stream of at least 4096 bytes.
    if (stream.size() < 4096)
        stream.resize(4096, 0);
    // Pages, style sheet, font table and page tables all lie in "WordDocument", after the text.
    const uint32_t textEnd = uint32_t(kTextOffset + all.size());
    std::vector<FibTable> tables =
        appendFormattingPages(stream, false, options.formatting, 1, textEnd, 0xC0, 0xB8);
    tables.push_back(FibTable{0x60, options.formatting.styleSheet});
    tables.push_back(FibTable{0xD0, options.fontTable});
    if (!options.pieces.empty()) {
        putU16(stream, 0x0A, 0x0004);  // fast-saved: the text is where the piece table says
        tables.push_back(FibTable{0x160, pieceTableArea(options.propertyGroups, options.pieces,
                                                        uint32_t(all.size()),
                                                        [](uint32_t cp) { return kTextOffset + cp; })});
    }
    placeTables(stream, stream, tables);
    return cfb::buildWordContainer(stream, "0Table", Bytes(64, 0)).bytes;
}

Bytes buildWord97Document(const Texts& texts, const Word97Options& options)
{
    const std::string parts[] = {texts.main, texts.footnotes, texts.endnotes, texts.textBoxes,
                                 texts.headerTextBoxes};
    // FIB count slots of the five parts: main, footnotes, endnotes, text boxes, header boxes.
    const size_t slots[] = {0, 1, 5, 6, 7};
    Counts counts;
    Bytes text;
    for (size_t i = 0; i < 5; ++i) {
        if (options.eightBit) {
            counts.value[slots[i]] = uint32_t(parts[i].size());
            putBytes(text, text.size(), bytesOf(parts[i]));
        } else {
            std::u16string units = utf16Units(parts[i]);
            counts.value[slots[i]] = uint32_t(units.size());
            putBytes(text, text.size(), utf16Bytes(units));
        }
    }
    uint32_t total = 0;
    for (uint32_t c : counts.value)
        total += c;

    Bytes stream(kTextOffset, 0);
    putU16(stream, 0x00, 0xA5EC);
    putU16(stream, 0x02, 0xC1);
    putU16(stream, 0x0A, options.flags);
    putU32(stream, 0x18, kTextOffset);
    putU32(stream, 0x1C, uint32_t(kTextOffset + text.size()));
    for (size_t i = 0; i < 8; ++i)
        putU32(stream, 0x4C + 4 * i, counts.value[i]);
    putBytes(stream, kTextOffset, text);
    if (stream.size() < 4096)
        stream.resize(4096, 0);
    std::vector<FibTable> formattingTables = appendFormattingPages(
        stream, true, options.formatting, options.eightBit ? 1 : 2, uint32_t(kTextOffset + text.size()),
        0x102, 0xFA);
    formattingTables.push_back(FibTable{0xA2, options.formatting.styleSheet});

    // Table stream: the note reference tables, the formatting tables, then the piece table.
    Bytes table;
    placeTables(stream, table, formattingTables);
    if (!options.footnoteReferences.empty()) {
        Bytes refs = referenceTable(options.footnoteReferences, counts.value[0]);
        putU32(stream, 0xAA, uint32_t(table.size()));
        putU32(stream, 0xAE, uint32_t(refs.size()));
        putBytes(table, table.size(), refs);
    }
    if (!options.endnoteReferences.empty()) {
        Bytes refs = referenceTable(options.endnoteReferences, counts.value[0]);
        putU32(stream, 0x20A, uint32_t(table.size()));
        putU32(stream, 0x20E, uint32_t(refs.size()));
        putBytes(table, table.size(), refs);
    }
    const bool eightBit = options.eightBit;
    Bytes clx = pieceTableArea(options.propertyGroups, options.pieces, total, [eightBit](uint32_t cp) {
        return eightBit ? (((kTextOffset + cp) * 2) | 0x40000000u) : kTextOffset + 2 * cp;
    });
    putU32(stream, 0x1A2, uint32_t(table.size()));
    putU32(stream, 0x1A6, uint32_t(clx.size()));
    putBytes(table, table.size(), clx);
    std::string tableName = (options.flags & 0x0200) ? "1Table" : "0Table";
    return cfb::buildWordContainer(stream, tableName, table).bytes;
}

} // namespace worddoc
