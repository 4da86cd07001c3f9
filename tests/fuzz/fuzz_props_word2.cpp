// Fuzz entry: the bytes as a Word for Windows 1 or 2 file (a 384-byte header, then text).
// Reads its style sheet, document information, sections, paragraph pages and footnotes.
#include "tests/support/word_fuzzprops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Word 1 and 2 differ in their character blocks: the version word picks one.
    const int version = size > 2 && data[2] == 0x21 ? 1 : 2;
    fuzzFlatDocumentProperties(data, size, 384, version);
    return 0;
}
