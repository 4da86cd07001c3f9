// Table rows as text: a row's cells laid out in fixed-width columns separated by bars.
#include "wordreader/tablerow.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "wordreader/charset.h"

namespace {

// A row holds at most this many cells; after the 30th cell end the rest of the text stays in
// the last cell.
const size_t kMaxCells = 31;

const unsigned char kCellEnd = 7;

const size_t kMaxSequence = 6;  // the longest sequence decodeUtf8 reads

struct Cell {
    size_t position;  // read position in the row text
    size_t end;       // end of the cell's text
};

struct LineBufferDeleter {
    void operator()(LineBuffer* buffer) const { freeLineBuffer(buffer); }
};

bool isBlankOrLineFeed(char byte)
{
    return byte == ' ' || byte == '\n';
}

// Display width in columns of the characters in text[begin, end).
long widthOf(const char* text, size_t begin, size_t end)
{
    long columns = 0;
    while (begin < end) {
        uint32_t codePoint = 0;
        size_t count = decodeUtf8(text + begin, end - begin, &codePoint);
        columns += codePointWidth(codePoint);
        begin += count;
    }
    return columns;
}

// Decodes the character at `position`; a sequence never reaches past `end` or into a line feed.
size_t characterAt(const char* text, size_t position, size_t end, uint32_t* codePoint)
{
    size_t limit = end - position < kMaxSequence ? end - position : kMaxSequence;
    for (size_t k = 1; k < limit; ++k)
        if (text[position + k] == '\n') {
            limit = k;
            break;
        }
    return decodeUtf8(text + position, limit, codePoint);
}

// Whether the cell's text may be cut beside the character at `position` (mayCutBeside).
bool mayCutBesideAt(const char* text, size_t position, size_t end)
{
    uint32_t codePoint = 0;
    characterAt(text, position, end, &codePoint);
    return mayCutBeside(codePoint);
}

// Whether the cell's text may be cut beside the last character before `position` (which is
// above `start`).
bool mayCutBesideLast(const char* text, size_t start, size_t position)
{
    return mayCutBesideAt(text, utf8SequenceStart(text, start, position - 1), position);
}

// The end of the word that goes on at `position`: the next blank, line feed or Chinese or
// Japanese character, or the end of the cell.
size_t endOfWord(const char* text, size_t position, size_t end)
{
    while (position < end && !isBlankOrLineFeed(text[position])) {
        uint32_t codePoint = 0;
        size_t count = characterAt(text, position, end, &codePoint);
        if (mayCutBeside(codePoint))
            break;
        position += count;
    }
    return position;
}

void appendBlanks(LineBuffer* line, long count)
{
    for (long i = 0; i < count; ++i)
        appendBytes(line, " ", 1);
}

// Writes this line's part of one cell into `line`, padded to `positions` columns, and moves the
// cell's read position on. Every call moves the read position forward by at least one byte.
void layOutCell(LineBuffer* line, const char* text, Cell* cell, long positions)
{
    size_t start = cell->position;

    // Whole characters of the piece (the text up to and including the next line feed) while
    // they fit in the column. The piece's end is found as the characters are read, so a long
    // cell is not scanned again for every line.
    size_t taken = start;
    long columns = 0;
    while (taken < cell->end) {
        if (text[taken] == '\n') {
            ++taken;  // width 0; it ends the piece
            break;
        }
        uint32_t codePoint = 0;
        size_t count = characterAt(text, taken, cell->end, &codePoint);
        int width = codePointWidth(codePoint);
        if (columns + width > positions)
            break;
        columns += width;
        taken += count;
    }

    if (taken == start) {
        // The first character alone is wider than the column: it is taken all the same and
        // runs past the column.
        uint32_t codePoint = 0;
        taken = start + characterAt(text, start, cell->end, &codePoint);
    }

    size_t consumed = taken;
    bool cutInsideWord = columns == positions && taken < cell->end && !isBlankOrLineFeed(text[taken])
                         && !isBlankOrLineFeed(text[taken - 1]);
    // A double-width letter that does not fit in the last position (Hangul) cuts a word too.
    if (!cutInsideWord && columns < positions && taken > start && taken < cell->end
        && !isBlankOrLineFeed(text[taken]) && !isBlankOrLineFeed(text[taken - 1])
        && !mayCutBesideLast(text, start, taken) && !mayCutBesideAt(text, taken, cell->end))
        cutInsideWord = true;
    if (cutInsideWord) {
        size_t lastBlank = taken;
        for (size_t i = taken; i > start; --i)
            if (text[i - 1] == ' ') {
                lastBlank = i - 1;
                break;
            }
        if (lastBlank != taken) {
            taken = lastBlank;
            consumed = lastBlank;
        } else if (!mayCutBesideLast(text, start, taken) && !mayCutBesideAt(text, taken, cell->end)) {
            // One word longer than the column: it stays whole and runs past the column.
            taken = endOfWord(text, taken, cell->end);
            consumed = taken;
        }
    }
    // Blanks and a line feed at the end become padding.
    while (taken > start && isBlankOrLineFeed(text[taken - 1]))
        --taken;

    appendBytes(line, text + start, taken - start);
    appendBlanks(line, positions - widthOf(text, start, taken));

    while (consumed < cell->end && text[consumed] == ' ')
        ++consumed;
    if (consumed <= start)
        consumed = start + 1;
    cell->position = consumed;
}

// Writes text[begin, end) as one line, cut at break points wherever it reaches the width of
// a line, and never inside a word (cutFullLine). Nothing is written for text without a visible
// character.
void writeWrappedLine(OutputTarget* target, const char* text, size_t begin, size_t end)
{
    const long lineWidth = long(kExtractorOptions.paragraphColumns) * kColumnWidth;
    std::unique_ptr<LineBuffer, LineBufferDeleter> line(createLineBuffer());
    size_t position = begin;
    while (position < end) {
        uint32_t codePoint = 0;
        const size_t count = characterAt(text, position, end, &codePoint);
        appendBytes(line.get(), text + position, count);
        position += count;
        if (line->width + (target->xPosition * 25 + 8) / 16 < lineWidth)
            continue;
        bool runsOn = false;
        LineBuffer* tail = cutFullLine(line.get(), &runsOn);
        if (runsOn)
            continue;
        std::unique_ptr<LineBuffer, LineBufferDeleter> rest(tail != nullptr ? tail : createLineBuffer());
        if (hasVisibleText(line.get()))
            printLine(target, line.get(), lineWidth, kAlignLeft);
        line = std::move(rest);
    }
    if (hasVisibleText(line.get()))
        printLine(target, line.get(), lineWidth, kAlignLeft);
}

// Writes the cells of text[begin, end) as plain lines, cell after cell: a cell end or a line
// feed ends a line, and a cell or a line without visible text writes nothing.
void writeCellLines(OutputTarget* target, const char* text, size_t begin, size_t end)
{
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i)
        if (i == end || text[i] == '\n' || static_cast<unsigned char>(text[i]) == kCellEnd) {
            writeWrappedLine(target, text, start, i);
            start = i + 1;
        }
}

} // namespace

void tableRowText(OutputTarget* target, const LineBuffer* row, const RowInfo* rowInfo)
{
    if (target == nullptr || row == nullptr || rowInfo == nullptr || row->text == nullptr)
        return;
    const char* text = row->text;
    size_t end = row->length;

    // The row-end marks: a final line feed or cell end, then a line feed, then a cell end.
    if (end > 0 && (text[end - 1] == '\n' || static_cast<unsigned char>(text[end - 1]) == kCellEnd))
        --end;
    if (end > 0 && text[end - 1] == '\n')
        --end;
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) == kCellEnd)
        --end;

    Cell cells[kMaxCells];
    size_t cellCount = 0;
    size_t cellStart = 0;
    for (size_t i = 0; i < end && cellCount < kMaxCells - 1; ++i)
        if (static_cast<unsigned char>(text[i]) == kCellEnd) {
            cells[cellCount++] = Cell{cellStart, i};
            cellStart = i + 1;
        }
    cells[cellCount++] = Cell{cellStart, end};

    size_t columnCount = rowInfo->columnCount;
    if (columnCount > kMaxTableColumns)
        columnCount = kMaxTableColumns;
    if (cellCount < columnCount) {
        // Too few cells to fill the columns: the grid is given up, the words are not.
        reportMessage(0, "Skipping an unmatched table row");
        writeCellLines(target, text, 0, end);
        return;
    }
    // Cells beyond the columns have no column of their own: the columns are laid out as a
    // matched row, and the surplus cells follow as plain lines.
    size_t surplusStart = end;
    if (cellCount > columnCount) {
        surplusStart = cells[columnCount].position;
        cellCount = columnCount;
    }

    // Character positions of each column: its width in whole columns, one kept for the bar.
    long positions[kMaxCells];
    for (size_t i = 0; i < cellCount; ++i) {
        long twips = rowInfo->columnWidths[i] > 0 ? rowInfo->columnWidths[i] : 0;
        long columns = (twips * 50 + kColumnWidth / 2) / kColumnWidth;
        positions[i] = columns - 1 > 1 ? columns - 1 : 1;
    }

    for (;;) {
        bool textLeft = false;
        for (size_t i = 0; i < cellCount; ++i)
            if (cells[i].position < cells[i].end)
                textLeft = true;
        if (!textLeft)
            break;

        std::unique_ptr<LineBuffer, LineBufferDeleter> line(createLineBuffer());
        appendBytes(line.get(), "|", 1);
        for (size_t i = 0; i < cellCount; ++i) {
            if (cells[i].position >= cells[i].end)
                appendBlanks(line.get(), positions[i]);
            else
                layOutCell(line.get(), text, &cells[i], positions[i]);
            appendBytes(line.get(), "|", 1);
        }
        line->width = textWidth(line->text, line->length);
        writeLine(target, line.get());
    }
    writeCellLines(target, text, surplusStart, end);
}

void tableRowLines(OutputTarget* target, const LineBuffer* row)
{
    if (target == nullptr || row == nullptr || row->text == nullptr)
        return;
    writeCellLines(target, row->text, 0, row->length);
}
