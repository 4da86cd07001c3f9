// Fuzz entry over whole files: detection, set-up and conversion of any bytes, as the text
// extraction drives the Word reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/word_cfb.h"
#include "wordreader/convert.h"
#include "wordreader/detect.h"
#include "wordreader/output.h"

namespace {

void countText(const char* text, size_t length, void* userData)
{
    // Touch every byte, so that a bad pointer or length shows up here.
    size_t* total = static_cast<size_t*>(userData);
    for (size_t i = 0; i < length; ++i)
        *total += (unsigned char)text[i] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    cfb::MemoryFile file(bytes);
    if (file.file() == nullptr)
        return 0;
    // Standard error would drown the fuzzer's own output.
    static FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    if (detectWordVersion(file.file(), file.size()) < 0) {
        isRtfFile(file.file());
        isWordPerfectFile(file.file());
        return 0;
    }
    std::rewind(file.file());
    size_t total = 0;
    OutputTarget* target = createOutputTarget("szTask", "fuzz.doc");
    target->textCallback = countText;
    target->callbackData = &total;
    convertWordDocument(file.file(), file.size(), target);
    destroyOutputTarget(target);
    return 0;
}
