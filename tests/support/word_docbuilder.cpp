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

} // namespace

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

Bytes buildWord6Document(Word6Kind kind, const Texts& texts)
{
    std::string all = texts.main + texts.footnotes + texts.endnotes + texts.textBoxes + texts.headerTextBoxes;
    Bytes stream(kTextOffset, 0);
    putU16(stream, 0x00, 0xA5DC);
    putU16(stream, 0x02, kind == Word6Kind::Word6 ? 0x65 : 0x68);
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

    // Table stream: the note reference tables, then the piece table (one piece).
    Bytes table;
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
    std::vector<Piece> pieces = options.pieces;
    if (pieces.empty())
        pieces.push_back(Piece{0, 0});
    Bytes clx;
    for (const Bytes& group : options.propertyGroups) {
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
        uint32_t fc = options.eightBit ? (((kTextOffset + cp) * 2) | 0x40000000u) : kTextOffset + 2 * cp;
        size_t descriptor = 5 + 4 * (n + 1) + 8 * i;
        putU32(pieceTable, descriptor + 2, fc);
        putU16(pieceTable, descriptor + 6, pieces[i].propertyModifier);
    }
    putU32(pieceTable, 5 + 4 * n, total);
    putBytes(clx, clx.size(), pieceTable);
    putU32(stream, 0x1A2, uint32_t(table.size()));
    putU32(stream, 0x1A6, uint32_t(clx.size()));
    putBytes(table, table.size(), clx);
    std::string tableName = (options.flags & 0x0200) ? "1Table" : "0Table";
    return cfb::buildWordContainer(stream, tableName, table).bytes;
}

} // namespace worddoc
