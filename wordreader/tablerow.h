// Table rows as text: a row's cells laid out in fixed-width columns separated by bars.
#pragma once

#include "wordreader/output.h"
#include "wordreader/rowinfo.h"

// Writes the row held in `row` (cells ended by byte 7, line breaks inside cells as line feeds)
// as one or more lines through writeLine, using the row's column widths. When the cells do not
// match the columns it writes nothing and reports "Skipping an unmatched table row".
void tableRowText(OutputTarget* target, const LineBuffer* row, const RowInfo* rowInfo);
