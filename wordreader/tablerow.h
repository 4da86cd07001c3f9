// Table rows as text: a row's cells laid out in fixed-width columns separated by bars.
#pragma once

#include "wordreader/output.h"
#include "wordreader/rowinfo.h"

// Writes the row held in `row` (cells ended by byte 7, line breaks inside cells as line feeds)
// as one or more lines through writeLine, using the row's column widths. Cells beyond the
// row's columns follow those lines as plain lines (tableRowLines). A row with fewer cells than
// columns cannot be laid out: it reports "Skipping an unmatched table row" and gives all its
// cells as plain lines.
void tableRowText(OutputTarget* target, const LineBuffer* row, const RowInfo* rowInfo);

// Writes the row held in `row` as plain lines, for a row without columns to lay it out in:
// each cell's text in order, a new line at every cell end and line feed, each line wrapped at
// the width of a line. Cells and lines without visible text write nothing.
void tableRowLines(OutputTarget* target, const LineBuffer* row);
