// Output end of the Word reader: the target, the pending line buffer and the placing of lines.
#include "wordreader/output.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "wordreader/charset.h"

unsigned char gAsciiColumns[0x80];
bool gAsciiColumnsFilled = false;

void fillAsciiColumns()
{
    for (uint32_t c = 0; c < 0x80; ++c)
        gAsciiColumns[c] = static_cast<unsigned char>(codePointWidth(c));
    gAsciiColumnsFilled = true;
}

namespace {

// A new buffer holds this many bytes, room for a line of 76 columns of plain text, so that
// most lines never grow it; it grows by at least kGrowStep (and by half its size when
// larger, so that a long table row is not copied byte by byte).
const size_t kInitialCapacity = 128;
const size_t kGrowStep = 20;

// The most indentation blanks one line receives: an indent beyond the line width starts the
// text at the end of the line rather than ever further out, so a document whose indents pass
// the width cannot multiply its text into blanks.
const long kMaxIndentBlanks = kExtractorOptions.paragraphColumns;

// The most blanks that justification adds to one line: a line of 76 columns with the largest
// right indent a document can give needs a few hundred.
const long kMaxJustificationBlanks = 4096;

// Positions far beyond any layout are clamped before scaling, so no product overflows.
const long kMaxPosition = LONG_MAX / 64;

const size_t kSurrogatePlaceholderLength = 3;  // U+FFFD in UTF-8

long clampPosition(long value)
{
    if (value > kMaxPosition)
        return kMaxPosition;
    if (value < -kMaxPosition)
        return -kMaxPosition;
    return value;
}

long saturatingAdd(long a, long b)
{
    long sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? LONG_MAX : LONG_MIN;
    return sum;
}

// Millipoints to layout units of 16/25 millipoint, rounded.
long toLayoutUnits(long millipoints)
{
    return (clampPosition(millipoints) * 16 + 12) / 25;
}

// Layout units to millipoints, rounded.
long toMillipoints(long layoutUnits)
{
    return (clampPosition(layoutUnits) * 25 + 8) / 16;
}

bool isWhiteSpace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

void deliver(OutputTarget* target, const char* text, size_t length)
{
    if (target->textCallback != nullptr && length > 0)
        target->textCallback(text, length, target->callbackData);
}

void deliverBlanks(OutputTarget* target, long count)
{
    static const char kBlanks[] = "                                                                ";
    const long chunk = static_cast<long>(sizeof kBlanks - 1);
    while (count > 0) {
        long now = count < chunk ? count : chunk;
        deliver(target, kBlanks, static_cast<size_t>(now));
        count -= now;
    }
}

// Makes room for `extra` more bytes and the NUL. Failure is fatal; the buffer stays valid.
void reserve(LineBuffer* buffer, size_t extra)
{
    if (extra > SIZE_MAX / 2 - buffer->length)
        reportMessage(1, "Memory allocation failed, unable to continue");
    size_t needed = buffer->length + extra + 1;
    if (buffer->capacity >= needed)
        return;
    size_t capacity = buffer->capacity;
    while (capacity < needed) {
        size_t step = capacity / 2 > kGrowStep ? capacity / 2 : kGrowStep;
        capacity = step > SIZE_MAX - capacity ? needed : capacity + step;
    }
    buffer->text = static_cast<char*>(checkedRealloc(buffer->text, capacity));
    buffer->capacity = capacity;
}

void appendRaw(LineBuffer* buffer, const char* bytes, size_t length)
{
    if (length == 0)
        return;
    reserve(buffer, length);
    std::memcpy(buffer->text + buffer->length, bytes, length);
    buffer->length += length;
    buffer->text[buffer->length] = '\0';
}

long asciiWidth(unsigned char byte)
{
    if (!gAsciiColumnsFilled)
        fillAsciiColumns();
    return gAsciiColumns[byte & 0x7F];
}

void appendByte(LineBuffer* buffer, char byte)
{
    if (buffer->capacity < buffer->length + 2)
        reserve(buffer, 1);
    // Through locals: a store through char* would make the compiler reload both fields.
    char* text = buffer->text;
    const size_t length = buffer->length;
    text[length] = byte;
    text[length + 1] = '\0';
    buffer->length = length + 1;
}

void appendEncoded(LineBuffer* buffer, uint32_t codePoint)
{
    char bytes[5];
    size_t count = encodeUtf8(codePoint, bytes, sizeof bytes);
    appendRaw(buffer, bytes, count);
    buffer->width = saturatingAdd(buffer->width, textWidth(bytes, count));
}

bool isHighSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Replaces the buffer's text by `length` bytes (a copy), recomputing the width.
void setText(LineBuffer* buffer, const char* bytes, size_t length)
{
    buffer->length = 0;
    buffer->text[0] = '\0';
    appendRaw(buffer, bytes, length);
    buffer->width = textWidth(buffer->text, buffer->length);
    buffer->pendingHighSurrogate = 0;
    buffer->unbrokenLength = 0;
}

// Whether a line may be cut beside the character whose sequence starts at `at` (mayCutBeside).
bool mayCutBesideAt(const char* text, size_t length, size_t at)
{
    uint32_t codePoint = 0;
    decodeUtf8(text + at, length - at, &codePoint);
    return mayCutBeside(codePoint);
}

// Cuts the buffer into the head [0, headEnd), less its trailing white space, and the tail from
// tailStart on, returned as a new buffer; both widths are measured again.
LineBuffer* cutAt(LineBuffer* buffer, size_t headEnd, size_t tailStart)
{
    LineBuffer* tail = createLineBuffer();
    try {
        setText(tail, buffer->text + tailStart, buffer->length - tailStart);
    } catch (...) {
        freeLineBuffer(tail);
        throw;
    }
    // A surrogate stand-in at the end of the line moves to the tail with its pending state.
    tail->pendingHighSurrogate = buffer->pendingHighSurrogate;
    while (headEnd > 0 && isWhiteSpace(static_cast<unsigned char>(buffer->text[headEnd - 1])))
        --headEnd;
    buffer->length = headEnd;
    buffer->text[headEnd] = '\0';
    buffer->width = textWidth(buffer->text, buffer->length);
    buffer->pendingHighSurrogate = 0;
    buffer->unbrokenLength = 0;
    return tail;
}

} // namespace

// ---- Line buffer --------------------------------------------------------------------------

LineBuffer* createLineBuffer()
{
    LineBuffer* buffer = static_cast<LineBuffer*>(checkedCalloc(1, sizeof(LineBuffer)));
    try {
        buffer->text = static_cast<char*>(checkedMalloc(kInitialCapacity));
    } catch (...) {
        std::free(buffer);
        throw;
    }
    buffer->text[0] = '\0';
    buffer->length = 0;
    buffer->capacity = kInitialCapacity;
    buffer->width = 0;
    buffer->pendingHighSurrogate = 0;
    buffer->unbrokenLength = 0;
    return buffer;
}

void freeLineBuffer(LineBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    std::free(buffer->text);
    std::free(buffer);
}

namespace {

// appendCharacter for everything but an encoded ASCII character. Kept out of line, so that
// the common case stays small.
__attribute__((noinline)) void appendOtherCharacter(LineBuffer* buffer, unsigned character, bool encode)
{
    if (!encode) {
        char byte = static_cast<char>(character & 0xFF);
        if (byte == '\0')
            return;
        buffer->pendingHighSurrogate = 0;
        appendByte(buffer, byte);
        buffer->width = saturatingAdd(buffer->width, textWidth(&byte, 1));
        return;
    }
    if (character == 0)
        return;
    if (isLowSurrogate(character) && buffer->pendingHighSurrogate != 0
        && buffer->length >= kSurrogatePlaceholderLength) {
        // The pair's stand-in U+FFFD ends the text: put the whole character in its place.
        uint32_t codePoint = 0x10000 + ((buffer->pendingHighSurrogate - 0xD800) << 10) + (character - 0xDC00);
        buffer->length -= kSurrogatePlaceholderLength;
        buffer->width -= textWidth(buffer->text + buffer->length, kSurrogatePlaceholderLength);
        buffer->text[buffer->length] = '\0';
        buffer->pendingHighSurrogate = 0;
        appendEncoded(buffer, codePoint);
        return;
    }
    buffer->pendingHighSurrogate = 0;
    if (isHighSurrogate(character)) {
        // Written as U+FFFD until its low half arrives, so that a lone one stays valid UTF-8.
        appendEncoded(buffer, 0xFFFD);
        buffer->pendingHighSurrogate = character;
        return;
    }
    if (character > 0x10FFFF)
        character = 0xFFFD;
    appendEncoded(buffer, character);  // lone low surrogates, U+FFFE, U+FFFF become U+FFFD
}

} // namespace

void appendCharacterByTheLongWay(LineBuffer* buffer, unsigned character, bool encode)
{
    if (buffer == nullptr)
        return;
    if (encode && character - 1 < 0x7F) {
        // An ASCII character other than 0, the usual case: its own UTF-8 form.
        buffer->pendingHighSurrogate = 0;
        appendByte(buffer, static_cast<char>(character));
        buffer->width = saturatingAdd(buffer->width, asciiWidth(static_cast<unsigned char>(character)) * kColumnWidth);
        return;
    }
    appendOtherCharacter(buffer, character, encode);
}

void appendPlainBytes(LineBuffer* buffer, const char* bytes, size_t length)
{
    if (buffer == nullptr || bytes == nullptr || length == 0)
        return;
    appendRaw(buffer, bytes, length);
    buffer->pendingHighSurrogate = 0;
    // One column each; a length the storage could hold cannot overflow the product.
    buffer->width = saturatingAdd(buffer->width, long(length) * kColumnWidth);
}

void appendBytes(LineBuffer* buffer, const char* bytes, size_t length)
{
    if (buffer == nullptr || bytes == nullptr)
        return;
    size_t start = buffer->length;
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != '\0')
            appendRaw(buffer, bytes + i, 1);
    if (buffer->length != start)
        buffer->pendingHighSurrogate = 0;
    buffer->width = saturatingAdd(buffer->width, textWidth(buffer->text + start, buffer->length - start));
}

bool hasVisibleText(const LineBuffer* buffer)
{
    if (buffer == nullptr)
        return false;
    for (size_t i = 0; i < buffer->length; ++i)
        if (!isWhiteSpace(static_cast<unsigned char>(buffer->text[i])))
            return true;
    return false;
}

long textWidth(const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    // ASCII text, the usual case, is measured byte by byte (each byte its own code point);
    // text with other bytes is decoded. Either way the text ends at its first NUL.
    size_t columns = 0;
    for (size_t i = 0; i < length && bytes[i] != '\0'; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            columns = displayWidth(bytes, length);
            break;
        }
        columns += static_cast<size_t>(asciiWidth(byte));
    }
    if (columns > static_cast<size_t>(LONG_MAX / kColumnWidth))
        return LONG_MAX;
    return static_cast<long>(columns) * kColumnWidth;
}

// ---- Output target ------------------------------------------------------------------------

OutputTarget* createOutputTarget(const char* /*taskName*/, const char* /*fileName*/)
{
    OutputTarget* target = static_cast<OutputTarget*>(checkedCalloc(1, sizeof(OutputTarget)));
    target->xPosition = 0;
    target->yPosition = 0;
    target->lastIndentedLine = 0;
    target->textCallback = nullptr;
    target->callbackData = nullptr;
    return target;
}

void destroyOutputTarget(OutputTarget* target)
{
    if (target == nullptr)
        return;
    deliver(target, "\n", 1);
    std::free(target);
}

void emitTextRun(OutputTarget* target, const char* text, size_t length, long width)
{
    if (target == nullptr || text == nullptr || length == 0 || text[0] == '\0')
        return;
    if (target->yPosition != target->lastIndentedLine) {
        long blanks = (clampPosition(target->xPosition) + kLayoutColumn / 2) / kLayoutColumn;
        deliverBlanks(target, blanks < kMaxIndentBlanks ? blanks : kMaxIndentBlanks);
        target->lastIndentedLine = target->yPosition;
    }
    deliver(target, text, length);
    target->xPosition = saturatingAdd(target->xPosition, width);
}

void endLine(OutputTarget* target)
{
    if (target == nullptr)
        return;
    target->yPosition = saturatingAdd(target->yPosition, 1);
    deliver(target, "\n", 1);
}

void spaceBeforeParagraph(OutputTarget* target, long millipoints)
{
    if (millipoints > 5999)
        endLine(target);
}

void endParagraph(OutputTarget* target, long millipoints)
{
    if (target == nullptr)
        return;
    if (target->xPosition > 0)
        endLine(target);
    if (millipoints > 5999)
        endLine(target);
}

void setIndent(OutputTarget* target, long millipoints)
{
    if (target == nullptr)
        return;
    long position = toLayoutUnits(millipoints);
    target->xPosition = position > 0 ? position : 0;
}

void writeLine(OutputTarget* target, const LineBuffer* buffer)
{
    if (target == nullptr)
        return;
    endLine(target);
    if (buffer != nullptr)
        emitTextRun(target, buffer->text, buffer->length, toLayoutUnits(buffer->width));
    target->xPosition = 0;
}

long trimmedWidth(LineBuffer* buffer)
{
    if (buffer == nullptr)
        return 0;
    while (buffer->length > 0 && isWhiteSpace(static_cast<unsigned char>(buffer->text[buffer->length - 1]))) {
        --buffer->length;
        buffer->width -= textWidth(buffer->text + buffer->length, 1);
        buffer->text[buffer->length] = '\0';
        buffer->pendingHighSurrogate = 0;
    }
    if (buffer->width < 0)
        buffer->width = 0;
    return buffer->width;
}

void printLine(OutputTarget* target, LineBuffer* buffer, long lineWidth, int alignment)
{
    if (target == nullptr)
        return;
    long width = trimmedWidth(buffer);
    if (width > 0) {
        long rest = clampPosition(lineWidth) - clampPosition(width);
        if (alignment == kAlignCentre && rest / 2 > 0) {
            long position = toLayoutUnits(rest / 2);
            target->xPosition = position > 0 ? position : 0;
        } else if (alignment == kAlignRight && rest > 0) {
            target->xPosition = toLayoutUnits(rest);
        }
    }
    writeLine(target, buffer);
}

void printWrappedLine(OutputTarget* target, LineBuffer* buffer, long lineWidth, long rightIndent,
                      int alignment)
{
    if (target == nullptr)
        return;
    if (alignment != kAlignJustify || buffer == nullptr) {
        printLine(target, buffer, lineWidth, alignment);
        return;
    }
    long width = trimmedWidth(buffer);
    if (width == 0) {
        writeLine(target, buffer);
        return;
    }
    long room = clampPosition(lineWidth) + clampPosition(rightIndent) - clampPosition(width)
              - toMillipoints(target->xPosition);
    long extra = room / kColumnWidth;
    if (extra <= 0) {
        writeLine(target, buffer);
        return;
    }
    if (extra > kMaxJustificationBlanks)
        extra = kMaxJustificationBlanks;

    const char* text = buffer->text;
    size_t length = buffer->length;
    long gaps = 0;
    for (size_t i = 1; i < length; ++i)
        if (!isWhiteSpace(static_cast<unsigned char>(text[i])) && isWhiteSpace(static_cast<unsigned char>(text[i - 1])))
            ++gaps;

    // The widened text; later gaps receive the larger shares.
    size_t allocated = length + static_cast<size_t>(extra) + 1;
    char* widened = static_cast<char*>(checkedMalloc(allocated));
    size_t out = 0;
    long inserted = 0;
    for (size_t i = 0; i < length; ++i) {
        widened[out++] = text[i];
        if (text[i] == ' ' && (i + 1 >= length || text[i + 1] != ' ') && gaps > 0) {
            long share = extra / gaps;
            --gaps;
            extra -= share;
            for (long k = 0; k < share; ++k)
                widened[out++] = ' ';
            inserted += share;
        }
    }
    widened[out] = '\0';
    std::free(buffer->text);
    buffer->text = widened;
    buffer->length = out;
    buffer->capacity = allocated;
    buffer->width = saturatingAdd(buffer->width, inserted * kColumnWidth);
    buffer->pendingHighSurrogate = 0;
    writeLine(target, buffer);
}

LineBuffer* splitLineAtBreak(LineBuffer* buffer)
{
    if (buffer == nullptr || buffer->length < 2)
        return nullptr;
    const char* text = buffer->text;
    size_t headEnd = 0;    // bytes the head keeps before trimming
    size_t tailStart = 0;  // first byte of the tail
    bool found = false;
    for (size_t p = buffer->length - 1; p >= 1 && !found; --p) {
        if (text[p] == ' ') {
            headEnd = p;
            tailStart = p + 1;
            found = true;
        } else if (text[p] == '-') {
            if (text[p - 1] != ' ') {
                headEnd = p + 1;
                tailStart = p + 1;
                found = true;
            } else if (p - 1 >= 1) {
                headEnd = p - 1;
                tailStart = p;
                found = true;
            } else {
                return nullptr;
            }
        }
    }
    if (!found)
        return nullptr;
    return cutAt(buffer, headEnd, tailStart);
}

LineBuffer* cutFullLine(LineBuffer* buffer, bool* runsOn)
{
    *runsOn = false;
    if (buffer == nullptr || buffer->length == 0)
        return nullptr;
    const char* text = buffer->text;
    const size_t length = buffer->length;
    if (buffer->unbrokenLength == 0) {
        LineBuffer* tail = splitLineAtBreak(buffer);
        if (tail != nullptr)
            return tail;
        if (mayCutBesideAt(text, length, utf8SequenceStart(text, 0, length - 1)))
            return nullptr;
        buffer->unbrokenLength = length;
        *runsOn = true;
        return nullptr;
    }
    // The line runs on inside a long word: the word ends among the bytes added since, or not yet.
    // (A surrogate pair may have replaced its stand-in: start at a character's first byte.)
    size_t p = utf8SequenceStart(text, 1, std::min(buffer->unbrokenLength, length));
    for (; p < length; ++p) {
        const unsigned char byte = static_cast<unsigned char>(text[p]);
        if (byte == ' ')
            return cutAt(buffer, p, p + 1);
        if (byte == '-' && text[p - 1] != ' ')
            return cutAt(buffer, p + 1, p + 1);
        if (byte >= 0xC0 && mayCutBesideAt(text, length, p))  // a sequence's lead byte
            return cutAt(buffer, p, p);
    }
    buffer->unbrokenLength = length;
    *runsOn = true;
    return nullptr;
}
