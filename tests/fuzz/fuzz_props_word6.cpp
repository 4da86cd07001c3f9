// Fuzz entry: a Word 6 or 7 document built from the bytes: the first two bytes give the length
// of the "WordDocument" stream that follows (padded to 4,096 bytes), the rest is the table
// stream "1Table". Runs every property reader of the version and the note readers.
#include "tests/support/word_fuzzprops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzCompoundDocumentProperties(data, size, 6);
    return 0;
}
