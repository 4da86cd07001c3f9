// One table row as the property readers find it: where the row's text starts and ends in the
// file, and the width of each of its columns.
#pragma once

#include <cstdint>

enum : int {
    kMaxTableColumns = 32  // columnWidths holds one entry per column, at most this many
};

struct RowInfo {
    uint32_t rowStartOffset;                 // file offset of the row's first character
    uint32_t rowEndOffset;                   // file offset of the row's last character
    int16_t columnWidths[kMaxTableColumns];  // width of each column in twips
    uint8_t columnCount;                     // number of columns, below 32
};
