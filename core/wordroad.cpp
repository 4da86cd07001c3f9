// The Word road of the text extraction: screens a file the MIME detector calls Word, has the
// Word reader convert it and collects its text through the extractor's callback.
#include "core/textextractor.h"

#include <climits>
#include <cstdio>

#include "wordreader/wordreader.h"

namespace {

// The reader hands lengths as size_t; the extractor's callback takes an int.
void appendWordChunk(const char* text, size_t length, void* userData)
{
    while (length > 0) {
        int part = length > size_t(INT_MAX) ? INT_MAX : int(length);
        TextExtractor::appendUtf8Chunk(text, part, userData);
        text += part;
        length -= size_t(part);
    }
}

} // namespace

int TextExtractor::extractWord(const std::string& path)
{
    resetText();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reportMessage(0, "I can't open '%s' for reading", path.c_str());
        return 0;
    }
    long size = getFileSize(path.c_str());
    if (size < 0) {
        std::fclose(file);
        reportMessage(0, "I can't get the size of '%s'", path.c_str());
        return 0;
    }
    if (detectWordVersion(file, size) < 0) {
        if (isRtfFile(file))
            reportMessage(0, "%s is not a Word Document. It is probably a Rich Text Format file", path.c_str());
        if (isWordPerfectFile(file))
            reportMessage(0, "%s is not a Word Document. It is probably a Word Perfect file", path.c_str());
        std::fclose(file);
        return 0;
    }
    std::rewind(file);

    int result = 0;
    OutputTarget* target = nullptr;
    try {
        target = createOutputTarget("szTask", path.c_str());
        setOutputCallback(target, appendWordChunk, this);
        beginChunks();
        result = convertWordDocument(file, size, target);
        OutputTarget* done = target;
        target = nullptr;
        destroyOutputTarget(done);
    } catch (const WordFatalError&) {
        // Only the target's own allocation can end up here; the message is on standard error.
        destroyOutputTarget(target);
        result = 0;
    }
    std::fclose(file);
    return result;
}
