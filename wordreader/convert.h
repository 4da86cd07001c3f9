// The conversion driver: reads a set-up Word document's text lists character by character
// and lays the text out in lines through an OutputTarget.
#pragma once

#include <cstdio>

struct OutputTarget;

// Converts the whole open document (binary mode) of `size` bytes. Returns 1 on success (also
// for a document without text); 0 when the set-up refuses the file or a fatal condition
// abandons the conversion. Text already delivered stays delivered, and every process-wide
// list is released either way. The caller creates and destroys the target.
int convertWordDocument(FILE* file, long size, OutputTarget* target);
