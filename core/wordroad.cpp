// The Word road of the text extraction.
// Placeholder until the Word reader road replaces it: every Word file gives no text.
#include "core/textextractor.h"

int TextExtractor::extractWord(const std::string& path)
{
    (void)path;
    resetText();
    return 1;
}
