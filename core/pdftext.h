// PDF text through poppler. Kept in a unit of its own: poppler and the full-text library both
// have a header "Array.h" under the same include guard, so they cannot meet in one file.
#pragma once

#include <string>

// Hands the text of every page of the PDF at `path`, in reading order and UTF-8, to
// callback(text, length, userData). 0 when the pages were processed, -1 when poppler cannot
// open the document or the document does not permit copying its text (nothing delivered).
int pdfToText(const std::string& path, void (*callback)(const char*, int, void*),
              void* userData);
