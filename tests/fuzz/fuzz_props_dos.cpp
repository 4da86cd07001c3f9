// Fuzz entry: the bytes as a Word for DOS file (a 128-byte header, then text). Reads its
// document information, sections, paragraph pages and footnote table, then walks the lists.
#include "tests/support/word_fuzzprops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFlatDocumentProperties(data, size, 128, 0);
    return 0;
}
