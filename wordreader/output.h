// Output end of the Word reader: the target through which every piece of a document's text
// reaches the caller, the fixed options, the pending line buffer and the placing of lines
// (indentation, centring, right alignment, justification, cutting at a break point).
#pragma once

#include <climits>
#include <cstddef>

#include "wordreader/messages.h"

// The reader's options are constants: nothing reads them from a file, a command line or the
// environment.
struct ExtractorOptions {
    int paragraphColumns;        // line width in text columns of 6400 millipoints
    int conversionType;          // 1: plain text, the only conversion
    bool hideHiddenText;         // characters with the hidden property are dropped
    bool removeDeletedText;      // characters with the deleted-revision property are dropped
    const char* outputEncoding;  // all delivered text is UTF-8
};

inline constexpr ExtractorOptions kExtractorOptions = {76, 1, true, true, "UTF-8"};

enum : long {
    kColumnWidth = 6400,     // millipoints in one text column
    kLayoutColumn = 4096     // layout units (16/25 millipoint) in one text column
};

// Alignment of a paragraph's lines.
enum : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2, kAlignJustify = 3 };

struct OutputTarget {
    long xPosition;         // layout units: indentation of the line about to be written
    long yPosition;         // line ends written so far
    long lastIndentedLine;  // the yPosition at which indentation was last written
    TextCallback textCallback;  // receives every piece of text (text, length, caller pointer); may be null
    void* callbackData;         // handed unchanged to every textCallback call
};

// The pending output line: UTF-8 text (always NUL-terminated), its length, the storage's
// capacity and the text's width in millipoints. pendingHighSurrogate is the high surrogate
// whose U+FFFD stand-in ends the text, while its low half may still follow (else 0).
// unbrokenLength is not 0 while the line runs past its width inside one long word: its first
// unbrokenLength bytes hold no place to cut it (see cutFullLine).
struct LineBuffer {
    char* text;
    size_t length;
    size_t capacity;
    long width;
    unsigned pendingHighSurrogate;
    size_t unbrokenLength;
};

// A new empty buffer. Allocation failure is fatal (WordFatalError).
LineBuffer* createLineBuffer();
// Frees a buffer; a null buffer is ignored.
void freeLineBuffer(LineBuffer* buffer);

// Appends one character. With `encode` the UTF-8 form of the character (a high surrogate
// followed by a low one becomes one character; a lone surrogate, U+FFFE and U+FFFF become
// U+FFFD); without, only its low byte. The width grows by the textWidth of the bytes added.
// A zero character or byte is never appended. Growing the storage may be fatal; the buffer
// stays valid and owned by the caller then. (Defined below.)

// The widths in columns of the ASCII characters, taken once from codePointWidth (filled on
// first use; the reader converts one document at a time). Here, with the long way of
// appendCharacter, only so that its common case is inlined into the conversion loop.
extern unsigned char gAsciiColumns[0x80];
extern bool gAsciiColumnsFilled;
void fillAsciiColumns();
void appendCharacterByTheLongWay(LineBuffer* buffer, unsigned character, bool encode);

inline void appendCharacter(LineBuffer* buffer, unsigned character, bool encode)
{
    // An encoded ASCII character other than 0, the usual case, is its own UTF-8 form; it is
    // stored here when the buffer has room for it and its width cannot overflow.
    if (buffer != nullptr && encode && character - 1 < 0x7F && buffer->capacity >= buffer->length + 2
        && buffer->width < LONG_MAX / 2) {
        if (!gAsciiColumnsFilled)
            fillAsciiColumns();
        char* text = buffer->text;
        const size_t length = buffer->length;
        text[length] = static_cast<char>(character);
        text[length + 1] = '\0';
        buffer->length = length + 1;
        buffer->pendingHighSurrogate = 0;
        buffer->width += long(gAsciiColumns[character]) * kColumnWidth;
        return;
    }
    appendCharacterByTheLongWay(buffer, character, encode);
}

// Appends printable ASCII bytes (isPlainCharacter), as appendCharacter would one by one with
// encoding: each is its own UTF-8 form and one column wide.
void appendPlainBytes(LineBuffer* buffer, const char* bytes, size_t length);

// Appends raw bytes (zero bytes skipped); the width grows by their textWidth as a whole.
void appendBytes(LineBuffer* buffer, const char* bytes, size_t length);

// True when the buffer holds a byte that is not white space (blank, tab, LF, VT, FF, CR).
bool hasVisibleText(const LineBuffer* buffer);

// A target with positions at 0 and no callback; the caller sets textCallback and callbackData.
// Neither argument is used by plain-text output. Allocation failure is fatal.
OutputTarget* createOutputTarget(const char* taskName, const char* fileName);
// Delivers the closing line end and frees the target; a null target is ignored.
void destroyOutputTarget(OutputTarget* target);

// Writes one run of a line: the indentation blanks when this line has none yet (never more
// than the 76 columns of a line), then the text; `width` in layout units is added to
// xPosition. Empty text writes nothing.
void emitTextRun(OutputTarget* target, const char* text, size_t length, long width);
// Delivers one line end.
void endLine(OutputTarget* target);
// An empty line for a space before of more than 5999 millipoints.
void spaceBeforeParagraph(OutputTarget* target, long millipoints);
// Ends a line that has text, then an empty line for a space after of more than 5999 millipoints.
void endParagraph(OutputTarget* target, long millipoints);
// Sets the indentation of the next line (negative values give 0).
void setIndent(OutputTarget* target, long millipoints);
// A line end, then the buffer's text at the current indentation; xPosition is 0 afterwards.
void writeLine(OutputTarget* target, const LineBuffer* buffer);
// Removes trailing white space from the buffer; returns the new width in millipoints.
long trimmedWidth(LineBuffer* buffer);
// Writes the buffer's line, centred (1) or right-aligned (2) within `lineWidth` millipoints, or
// at the current indentation (0, 3).
void printLine(OutputTarget* target, LineBuffer* buffer, long lineWidth, int alignment);
// Writes a line cut by wrapping: justified (3) by widening its blanks, else as printLine.
void printWrappedLine(OutputTarget* target, LineBuffer* buffer, long lineWidth, long rightIndent,
                      int alignment);
// Cuts the buffer at its last break point (a blank, or after an inner hyphen): the buffer keeps
// the head, the tail is returned as a new buffer; null when the line has no break point.
LineBuffer* splitLineAtBreak(LineBuffer* buffer);
// Cuts a line that has reached its width, without ever cutting a word: at its last break point
// as splitLineAtBreak does. A line without one that ends inside a word holds a word longer
// than the line; that word stays whole: the line runs on (null with *runsOn set) and, called
// again as it grows, is cut where the word ends (at a blank, after an inner hyphen, or before a
// Chinese or Japanese character, mayCutBeside), the bytes added since the last call alone being
// looked at. A line that ends in such a character is no word's middle: without a break point it
// is printed whole (null, *runsOn clear), as is an empty one.
LineBuffer* cutFullLine(LineBuffer* buffer, bool* runsOn);
// The width of the bytes in millipoints: their display width in columns times 6400.
long textWidth(const char* bytes, size_t length);
