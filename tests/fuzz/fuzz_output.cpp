// Fuzz entry point of the Word reader's output end: random characters, indents, widths,
// alignments and table rows go through the line buffer, the layout and the table code.
// Whenever only encoded characters reach the buffers, every delivered piece must be strict
// UTF-8 (what the text extraction accepts); any other fault is left to the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/word_recorder.h"
#include "wordreader/charset.h"
#include "wordreader/messages.h"
#include "wordreader/output.h"
#include "wordreader/rowinfo.h"
#include "wordreader/tablerow.h"

namespace {

// Bounds one input's work: every operation costs at least one input byte.
const size_t kMaxOperations = 4096;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;

    bool empty() const { return position >= size; }
    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t word()
    {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
};

struct Sink {
    bool strict;  // only encoded characters were appended so far
    size_t delivered;
};

void checkPiece(const char* text, size_t length, void* userData)
{
    Sink* sink = static_cast<Sink*>(userData);
    sink->delivered += length;
    if (sink->strict && !isStrictUtf8(text, length))
        std::abort();
}

void checkBuffer(const LineBuffer* buffer)
{
    if (buffer->text == nullptr || buffer->length >= buffer->capacity || buffer->text[buffer->length] != '\0'
        || buffer->width < 0)
        std::abort();
}

struct State {
    OutputTarget* target = nullptr;
    LineBuffer* line = nullptr;

    ~State()
    {
        freeLineBuffer(line);
        std::free(target);  // the closing line end is not needed here
    }
    void newLine()
    {
        LineBuffer* fresh = createLineBuffer();
        freeLineBuffer(line);
        line = fresh;
    }
};

void run(Input& in)
{
    Sink sink{true, 0};
    State state;
    state.target = createOutputTarget("szTask", "fuzz.doc");
    state.target->textCallback = checkPiece;
    state.target->callbackData = &sink;
    state.line = createLineBuffer();
    const long lineWidth = 76 * kColumnWidth;

    for (size_t op = 0; op < kMaxOperations && !in.empty(); ++op) {
        switch (in.byte() % 12) {
        case 0:
        case 1: {  // a run of 16-bit code units, as Word 97 text holds them
            size_t count = in.byte() % 16 + 1;
            for (size_t i = 0; i < count; ++i)
                appendCharacter(state.line, in.word(), true);
            break;
        }
        case 2: {  // a character of any generation through the translation
            unsigned code = in.word();
            int version = in.byte() % 10 - 1;
            bool macintosh = (in.byte() & 1) != 0;
            unsigned character = translateCharacter(code, 0, version, macintosh);
            if (character != 0 && character < 0x10000)
                appendCharacter(state.line, toCapital(character), true);
            break;
        }
        case 3:  // raw bytes, as list prefixes are appended
        {
            size_t count = in.byte() % 8;
            for (size_t i = 0; i < count; ++i)
                appendCharacter(state.line, in.byte(), false);
            if (count > 0)
                sink.strict = false;
            break;
        }
        case 4:
            printLine(state.target, state.line, lineWidth + static_cast<int16_t>(in.word()) * 50L, in.byte() % 4);
            state.newLine();
            break;
        case 5:
            printWrappedLine(state.target, state.line, lineWidth, static_cast<int16_t>(in.word()) * 50L,
                             in.byte() % 4);
            state.newLine();
            break;
        case 6: {
            LineBuffer* tail = splitLineAtBreak(state.line);
            if (tail != nullptr) {
                checkBuffer(tail);
                printWrappedLine(state.target, state.line, lineWidth, 0, kAlignJustify);
                freeLineBuffer(state.line);
                state.line = tail;
            }
            break;
        }
        case 7:
            setIndent(state.target, static_cast<int16_t>(in.word()) * 50L + static_cast<int16_t>(in.word()) * 50L);
            break;
        case 8: {
            long space = static_cast<int16_t>(in.word()) * 50L;
            if (in.byte() & 1)
                endParagraph(state.target, space);
            else
                spaceBeforeParagraph(state.target, space);
            break;
        }
        case 9: {  // the buffer as a table row
            RowInfo row;
            std::memset(&row, 0, sizeof row);
            row.columnCount = in.byte() % 33;
            for (int i = 0; i < kMaxTableColumns; ++i)
                row.columnWidths[i] = (in.byte() & 1) ? static_cast<int16_t>(in.word()) : 0;
            tableRowText(state.target, state.line, &row);
            state.newLine();
            break;
        }
        case 10: {  // cell ends, line feeds and blanks among the text
            static const unsigned kRowBytes[] = {7, 10, 13, ' ', '-', 9};
            appendCharacter(state.line, kRowBytes[in.byte() % 6], true);
            break;
        }
        default: {  // the measures over raw bytes
            size_t count = in.byte() % 16;
            if (count > in.size - in.position)
                count = in.size - in.position;
            const char* bytes = reinterpret_cast<const char*>(in.data + in.position);
            size_t width = displayWidth(bytes, count);
            if (width > count * 2)
                std::abort();
            for (size_t i = 0; i < count;) {
                uint32_t codePoint = 0;
                size_t used = decodeUtf8(bytes + i, count - i, &codePoint);
                if (used == 0 || used > count - i || utf8CharLength(bytes + i, count - i) != used)
                    std::abort();
                i += used;
            }
            in.position += count;
            break;
        }
        }
        checkBuffer(state.line);
        if (hasVisibleText(state.line) && trimmedWidth(state.line) < 0)
            std::abort();
    }
    printLine(state.target, state.line, lineWidth, kAlignLeft);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size, 0};
    try {
        run(in);
    } catch (const WordFatalError&) {
        // A fatal condition abandons this input only.
    }
    return 0;
}
