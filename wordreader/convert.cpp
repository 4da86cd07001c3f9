// The conversion driver: reads the text lists of a set-up document one after the other,
// drops field instructions, applies paragraph and style properties as their positions are
// reached, and lays the characters out in lines, table rows and note markers.
#include "wordreader/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wordreader/charset.h"
#include "wordreader/detect.h"
#include "wordreader/messages.h"
#include "wordreader/notes.h"
#include "wordreader/output.h"
#include "wordreader/properties.h"
#include "wordreader/rowinfo.h"
#include "wordreader/styles.h"
#include "wordreader/tablerow.h"
#include "wordreader/textlists.h"
#include "wordreader/wordreader.h"

namespace {

// Field characters: begin, separator (start of the result), end.
const int kFieldBegin = 19;
const int kFieldSeparator = 20;
const int kFieldEnd = 21;

// Field instructions are a few words, or a few paragraphs for a conditional text; instructions
// that run on longer belong to a damaged field whose end mark is missing: the text shows again
// from the next paragraph end (or, without one, after as many characters again) rather than the
// rest of the document vanishing.
const long kMaxInstructionCharacters = 65536;

// Width of one hyphen of the separator line, and the line's length of two inches.
const long kHyphenWidth = 6400;
const long kSeparatorLength = 144000;

// Space before and after, and indents, come in twips.
const long kMillipointsPerTwip = 50;

// The order in which the text lists are read.
const int kListOrder[] = {kTextMain, kTextFootnotes, kTextEndnotes, kTextBoxes, kTextHeaderBoxes};

// Owns the pending line buffer; frees it on every way out, a fatal error's included.
class PendingLine {
public:
    PendingLine() : buffer_(createLineBuffer()) {}
    ~PendingLine() { freeLineBuffer(buffer_); }
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    LineBuffer* get() const { return buffer_; }
    // Replaces the buffer with a fresh one.
    void renew() { replace(createLineBuffer()); }
    // Takes over `next` (a fresh buffer when null).
    void replace(LineBuffer* next)
    {
        if (next == nullptr)
            next = createLineBuffer();
        freeLineBuffer(buffer_);
        buffer_ = next;
    }

private:
    LineBuffer* buffer_;
};

// The fields open at the reading position: how deeply they nest, and the depth of the outermost
// one whose instructions are being read (0: none, the text shows).
struct FieldNesting {
    long depth = 0;
    long instructionsDepth = 0;
    long instructionCharacters = 0;  // dropped since the outermost instructions began

    bool inInstructions() const { return instructionsDepth != 0; }
};

// Whether `code` is dropped as a field mark or as part of field instructions; keeps the nesting
// up to date. A field begins with its begin mark; its instructions run to its separator, after
// which its result shows, or to its end mark when it has no separator (a check box, an index
// entry); a field inside the instructions of another, and everything it holds, belongs to those
// instructions. Separators and end marks that close no open field are dropped.
bool droppedForFields(int code, FieldNesting& fields)
{
    switch (code) {
    case kFieldBegin:
        ++fields.depth;  // never beyond the characters read
        if (!fields.inInstructions()) {
            fields.instructionsDepth = fields.depth;
            fields.instructionCharacters = 0;
        }
        return true;
    case kFieldSeparator:
        if (fields.inInstructions() && fields.depth == fields.instructionsDepth)
            fields.instructionsDepth = 0;
        return true;
    case kFieldEnd:
        if (fields.depth > 0) {
            if (fields.depth == fields.instructionsDepth)
                fields.instructionsDepth = 0;
            --fields.depth;
        }
        return true;
    default:
        break;
    }
    if (!fields.inInstructions())
        return false;
    ++fields.instructionCharacters;
    if ((fields.instructionCharacters > kMaxInstructionCharacters && code == kCharParagraphEnd)
        || fields.instructionCharacters > 2 * kMaxInstructionCharacters) {
        fields = FieldNesting();
        return false;
    }
    return true;
}

struct ConversionState {
    int listKind = kTextMain;
    long lineWidth = 0;
    long tabWidth = 0;

    // The paragraph values in force (millipoints for spaces and indents).
    long spaceBefore = 0;
    long spaceAfter = 0;
    long leftIndent = 0;
    long firstLineIndent = 0;
    long rightIndent = 0;
    int alignment = kAlignLeft;
    ParagraphInfo paragraph{};  // the record last applied
    int nextStyleIndex = 0;

    bool atParagraphStart = true;
    bool firstLineOfParagraph = true;
    bool numberPending = false;
    bool wasList = false;
    unsigned listSequence = 0;
    unsigned footnoteCount = 0;
    unsigned endnoteCount = 0;

    bool capitals = false;
    bool hidden = false;
    bool deleted = false;
    // The document has character pages: the flags above come from each character's run.
    bool runsKnown = false;
    bool paragraphEndSeen = false;
    // Since the last paragraph end: something other than hidden or deleted text was written;
    // hidden or deleted text was left out.
    bool paragraphHasText = false;
    bool paragraphLeftOut = false;
    unsigned codePage = 0;  // of 8-bit text, as last set

    bool inTableRow = false;
    bool wasInTableRow = false;
    bool rowStartSeen = false;
    bool rowEndSeen = false;
    bool rowEndMarkSeen = false;

    bool paragraphInfoReached = false;
    bool paragraphDefaultsPending = false;
    bool characterDefaultsPending = false;
    bool characterDefaultsTaken = false;  // a paragraph end has given character properties
    ParagraphInfo pendingParagraph{};
    CharacterInfo pendingCharacter{};

    const SectionInfo* sectionInForce = nullptr;
    const SectionInfo* sectionFound = nullptr;
    const RowInfo* row = nullptr;
    const ParagraphInfo* nextParagraph = nullptr;

    FieldNesting fields;

    // The table-row state of the property modifier last asked about: it depends on the
    // modifier alone, which all characters of a text block share.
    bool rowStateKnown = false;
    uint16_t rowStateModifier = 0;
    int rowState = 0;
};

int rowStateOf(uint16_t modifier, WordVersion version, ConversionState& state)
{
    if (!state.rowStateKnown || modifier != state.rowStateModifier) {
        state.rowState = tableRowState(modifier, version);
        state.rowStateModifier = modifier;
        state.rowStateKnown = true;
    }
    return state.rowState;
}

// Character properties as they shape the text: small capitals read as capitals, and the
// size rules of the style tables.
void normaliseCharacterInfo(CharacterInfo& info)
{
    if (info.flags & kCharacterSmallCapitals) {
        info.flags = uint16_t((info.flags & ~unsigned(kCharacterSmallCapitals)) | kCharacterCapitals);
        info.fontSize = uint16_t((4u * info.fontSize + 2u) / 5u);
    }
    if (info.flags & (kCharacterSuperscript | kCharacterSubscript))
        info.fontSize = uint16_t((2u * info.fontSize + 1u) / 3u);
    info.fontSize = std::min<uint16_t>(240, std::max<uint16_t>(8, info.fontSize));
    if (info.colour == 8)
        info.colour = 16;
}

// The flags that shape the text: capitals, hidden and deleted.
void takeCharacterFlags(const CharacterInfo& info, ConversionState& state)
{
    state.capitals = (info.flags & kCharacterCapitals) != 0;
    state.hidden = (info.flags & kCharacterHidden) != 0;
    state.deleted = (info.flags & kCharacterDeleted) != 0;
    state.characterDefaultsTaken = true;
}

// With character pages: the capitals, hidden and deleted flags of the character at this stream
// position from its run, over the character properties of the paragraph style in force; for
// Word 6/7 also the code page of its font, else of the document's language.
void takeRunProperties(ConversionState& state, long streamPosition, uint16_t modifier, WordVersion version)
{
    const ParagraphInfo& paragraph = state.paragraphInfoReached && state.nextParagraph != nullptr
                                         ? *state.nextParagraph
                                         : state.paragraph;
    CharacterInfo style{};
    characterStyleDefaults(paragraph.styleIndex, style);
    const CharacterRun run = characterPropertiesAt(streamPosition, modifier, version);
    uint16_t flags = runCharacterFlags(run, style.flags);
    // Before the first paragraph end the paragraph style alone hides nothing: only what would
    // be hidden under a visible style is.
    if (!state.paragraphEndSeen && (flags & kCharacterHidden) != 0
        && (runCharacterFlags(run, uint16_t(style.flags & ~kCharacterHidden)) & kCharacterHidden) == 0)
        flags = uint16_t(flags & ~kCharacterHidden);
    state.capitals = (flags & (kCharacterCapitals | kCharacterSmallCapitals)) != 0;
    state.hidden = (flags & kCharacterHidden) != 0;
    state.deleted = (flags & kCharacterDeleted) != 0;
    if (version != kWord6 && version != kWord7)
        return;
    const int characterSet = fontCharacterSet(run.fontNumber >= 0 ? run.fontNumber : style.fontNumber);
    unsigned codePage = characterSet >= 0 ? codePageOfCharacterSet(unsigned(characterSet)) : 0;
    if (codePage == 0)
        codePage = documentCodePage();
    if (codePage != state.codePage) {
        setEightBitCodePage(codePage);
        state.codePage = codePage;
    }
}

// Whether the character properties in force drop the text.
bool leftOutByProperties(const ConversionState& state)
{
    return (state.hidden && kExtractorOptions.hideHiddenText)
           || (state.deleted && kExtractorOptions.removeDeletedText);
}

// Whether a hidden or deleted character (not a paragraph end) leaves no trace: text, tabs,
// pictures, and line breaks outside a table.
bool leavesNoTrace(unsigned character, const ConversionState& state)
{
    switch (character) {
    case kCharLineBreak:
        return !state.inTableRow;
    case kCharPicture:
    case kCharTab:
        return true;
    case kCharCellEnd:
    case kCharPageBreak:
    case kCharColumnBreak:
    case kCharFootnoteReference:
    case kCharEndnoteReference:
    case kCharUnmatchedNoteReference:
        return false;
    default:
        return true;
    }
}

void appendText(LineBuffer* buffer, const char* text, bool encode)
{
    for (const char* p = text; *p != '\0'; ++p)
        appendCharacter(buffer, (unsigned char)*p, encode);
}

void printBuffer(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    printLine(target, line.get(), state.lineWidth, state.alignment);
    line.renew();
}

// Prints the pending line when it holds visible text, else drops it.
void flushBuffer(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    if (hasVisibleText(line.get()))
        printBuffer(target, line, state);
    else
        line.renew();
}

// At a paragraph end or line break: prints the pending line when it holds visible text, else
// ends the output line and drops the pending one.
void endLineOrPrint(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    if (hasVisibleText(line.get())) {
        printBuffer(target, line, state);
    } else {
        endLine(target);
        line.renew();
    }
}

void appendSeparatorLine(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    long copies = (kHyphenWidth / 2 + kSeparatorLength) / kHyphenWidth;
    for (long i = 0; i < copies; ++i)
        appendCharacter(line.get(), '-', false);
    printBuffer(target, line, state);
}

long indentationMillipoints(const OutputTarget* target)
{
    return (target->xPosition * 25 + 8) / 16;
}

// Applies a paragraph record: outline numbers, spacing, indents, list membership.
void applyParagraph(const ParagraphInfo& record, bool reached, WordVersion version, LineBuffer* buffer,
                    ConversionState& state)
{
    if (!state.inTableRow) {
        char outline[120];
        size_t length = outlineNumberText(outline, record, state.sectionInForce);
        for (size_t i = 0; i < length && i < sizeof outline; ++i)
            appendCharacter(buffer, (unsigned char)outline[i], true);
    }
    state.paragraph = record;
    state.nextStyleIndex = record.nextStyleIndex;
    state.spaceBefore = long(record.spaceBefore) * kMillipointsPerTwip;
    state.spaceAfter = long(record.spaceAfter) * kMillipointsPerTwip;
    state.leftIndent = long(record.leftIndent) * kMillipointsPerTwip;
    state.firstLineIndent = long(record.firstLineIndent) * kMillipointsPerTwip;
    state.rightIndent = long(record.rightIndent) * kMillipointsPerTwip;
    state.alignment = record.alignment;
    bool isList = isListParagraph(record, version);
    if (!isList) {
        state.numberPending = false;
    } else {
        state.numberPending = record.levelIsTwelve == 0;
        if (!state.wasList)
            ++state.listSequence;
    }
    if (reached)
        state.nextParagraph = nextParagraphInfo(state.nextParagraph);
    state.paragraphInfoReached = false;
    state.paragraphDefaultsPending = false;
    state.firstLineOfParagraph = true;
    state.wasList = isList;
}

// Indentation, or the number prefix of a list item, at the start of a line.
void startLine(OutputTarget* target, LineBuffer* buffer, WordVersion version, ConversionState& state)
{
    if (state.numberPending) {
        unsigned number = nextListNumber(state.listSequence, version, state.paragraph);
        if (state.leftIndent < 1) {
            setIndent(target, 0);
        } else {
            char prefix[64];
            size_t length = listPrefixText(number, state.paragraph, prefix);
            setIndent(target, std::max(0L, state.leftIndent - textWidth(prefix, length)));
            for (size_t i = 0; i < length; ++i)
                appendCharacter(buffer, (unsigned char)prefix[i], false);
        }
    } else if (state.firstLineOfParagraph) {
        setIndent(target, std::max(0L, state.leftIndent + state.firstLineIndent));
    } else {
        setIndent(target, std::max(0L, state.leftIndent));
    }
    state.firstLineOfParagraph = false;
    state.numberPending = false;
}

// Appends blanks up to the next tab stop (at least one).
void appendTab(OutputTarget* target, LineBuffer* buffer, const ConversionState& state)
{
    long indentation = indentationMillipoints(target);
    long before = (buffer->width + indentation) / state.tabWidth;
    do {
        appendCharacter(buffer, ' ', true);
    } while ((buffer->width + indentation) / state.tabWidth == before
             && buffer->width + indentation < state.rightIndent + state.lineWidth);
}

void appendNumberInBrackets(LineBuffer* buffer, const char* number)
{
    appendCharacter(buffer, '[', true);
    appendText(buffer, number, true);
    appendCharacter(buffer, ']', true);
}

// Prints the pending line up to its last break point; the rest starts the next line. A word
// longer than the line is never cut: the line runs on past its width until the word ends.
void wrapFullLine(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    bool runsOn = false;
    LineBuffer* tail = cutFullLine(line.get(), &runsOn);
    if (runsOn)
        return;
    // Once split, the tail belongs to this function until the pending line takes it.
    struct TailGuard {
        LineBuffer* tail;
        ~TailGuard() { freeLineBuffer(tail); }
    } guard{tail};
    printWrappedLine(target, line.get(), state.lineWidth, state.rightIndent, state.alignment);
    guard.tail = nullptr;
    line.replace(tail);
    if (line.get()->width > 0)
        setIndent(target, state.leftIndent);
}

// Ends the table row in the pending line: laid out in its columns at the end its row
// information gives, else (a row-end mark alone, or no row information) as plain lines, so that
// no word of it is lost.
void endTableRow(OutputTarget* target, PendingLine& line, ConversionState& state)
{
    if (state.rowEndSeen && state.row != nullptr)
        tableRowText(target, line.get(), state.row);
    else
        tableRowLines(target, line.get());
    line.renew();
    if (state.rowEndSeen)
        state.row = nextRowInfo();
    state.inTableRow = false;
    state.rowEndSeen = false;
    state.rowEndMarkSeen = false;
}

// Steps 4 to 12 of the character loop for one character that survived the field filter.
void processCharacter(OutputTarget* target, PendingLine& line, unsigned character, long streamPosition,
                      WordVersion version, ConversionState& state)
{
    // Pending properties that the character itself sets.
    if (character == kCharParagraphEnd) {
        state.paragraphEndSeen = true;
        paragraphStyleDefaults(state.nextStyleIndex, state.pendingParagraph);
        normaliseParagraphInfo(state.pendingParagraph);
        characterStyleDefaults(state.nextStyleIndex, state.pendingCharacter);
        normaliseCharacterInfo(state.pendingCharacter);
        state.paragraphDefaultsPending = true;
        state.characterDefaultsPending = true;
    } else if (character == kCharPageBreak) {
        state.sectionFound = findSection(state.sectionInForce, streamPosition);
    } else if (character == kCharUnmatchedNoteReference) {
        if (state.listKind == kTextFootnotes)
            character = kCharFootnoteReference;
        else if (state.listKind == kTextEndnotes)
            character = kCharEndnoteReference;
    }

    // A table row starts.
    if (state.rowStartSeen) {
        flushBuffer(target, line, state);
        state.inTableRow = true;
        state.rowStartSeen = false;
    }
    // A table ended: it is followed by an empty line.
    bool breakCharacter = character >= kCharLineBreak && character <= kCharColumnBreak;
    if (state.wasInTableRow && !state.inTableRow && !breakCharacter) {
        printBuffer(target, line, state);
        endParagraph(target, state.spaceAfter);
    }
    state.wasInTableRow = state.inTableRow;

    if ((character == kCharPageBreak || character == kCharColumnBreak) && !state.inTableRow) {
        flushBuffer(target, line, state);
        endParagraph(target, state.spaceAfter);
    }

    if (state.characterDefaultsPending && character != kCharParagraphEnd) {
        if (!state.runsKnown)
            takeCharacterFlags(state.pendingCharacter, state);
        state.characterDefaultsPending = false;
    }

    if (state.paragraphInfoReached && state.nextParagraph != nullptr) {
        ParagraphInfo record = *state.nextParagraph;
        // After a paragraph end, the text takes its character properties from the style that
        // is really in force here, not from the previous style's "next style": otherwise a
        // visible paragraph after a hidden one would vanish with it.
        if (state.characterDefaultsTaken && !state.runsKnown) {
            CharacterInfo info{};
            characterStyleDefaults(record.styleIndex, info);
            normaliseCharacterInfo(info);
            takeCharacterFlags(info, state);
        }
        applyParagraph(record, true, version, line.get(), state);
    } else if (state.paragraphDefaultsPending && character != kCharParagraphEnd) {
        ParagraphInfo record = state.pendingParagraph;
        applyParagraph(record, false, version, line.get(), state);
    }

    // Hidden and deleted text is left out before it can write spacing, indentation or a list
    // number; so is the end of a paragraph that wrote nothing else, so that a deleted or hidden
    // paragraph leaves no empty line.
    const bool leftOut = leftOutByProperties(state);
    if (character == kCharParagraphEnd) {
        const bool empty = !state.inTableRow && !state.paragraphHasText;
        const bool dropEnd = empty && (leftOut || state.paragraphLeftOut);
        state.paragraphHasText = false;
        state.paragraphLeftOut = false;
        if (dropEnd)
            return;
    } else if (leftOut && leavesNoTrace(character, state)) {
        state.paragraphLeftOut = true;
        return;
    } else {
        state.paragraphHasText = true;
    }

    if (state.atParagraphStart)
        spaceBeforeParagraph(target, state.spaceBefore);
    if (!state.inTableRow && line.get()->width == 0)
        startLine(target, line.get(), version, state);

    LineBuffer* buffer = line.get();
    bool paragraphEndOutside = false;
    switch (character) {
    case kCharPageBreak:
    case kCharColumnBreak:
        state.sectionInForce = state.sectionFound;
        break;
    case kCharParagraphEnd:
        if (state.inTableRow) {
            appendCharacter(buffer, '\n', false);
            break;
        }
        endLineOrPrint(target, line, state);
        endParagraph(target, state.spaceAfter);
        paragraphEndOutside = true;
        break;
    case kCharLineBreak:
        if (state.inTableRow) {
            appendCharacter(buffer, '\n', false);
            break;
        }
        endLineOrPrint(target, line, state);
        break;
    case kCharTab:
        if (state.inTableRow)
            appendCharacter(buffer, ' ', true);
        else
            appendTab(target, buffer, state);
        break;
    case kCharCellEnd:
        if (state.inTableRow) {
            appendCharacter(buffer, kCharCellEnd, false);
        } else {
            appendCharacter(buffer, ' ', true);
            appendCharacter(buffer, '|', true);
        }
        break;
    case kCharPicture:
        appendText(buffer, "[pic]", true);
        break;
    case kCharFootnoteReference: {
        char number[16];
        std::snprintf(number, sizeof number, "%u", ++state.footnoteCount);
        appendNumberInBrackets(buffer, number);
        break;
    }
    case kCharEndnoteReference: {
        char number[32];
        romanNumeral(++state.endnoteCount, false, number);
        appendNumberInBrackets(buffer, number);
        break;
    }
    case kCharUnmatchedNoteReference:
        appendNumberInBrackets(buffer, "?");
        break;
    default:
        appendCharacter(buffer, state.capitals ? toCapital(character) : character, true);
        break;
    }
    state.atParagraphStart = paragraphEndOutside;

    buffer = line.get();
    if (!state.inTableRow) {
        if (buffer->width + indentationMillipoints(target) >= state.rightIndent + state.lineWidth)
            wrapFullLine(target, line, state);
        return;
    }
    if (state.rowEndSeen || state.rowEndMarkSeen)
        endTableRow(target, line, state);
}

// Whether plain text may go straight into the pending line: no field instructions, row start,
// paragraph record or style defaults are pending, the paragraph has begun, and either a line
// outside a table has begun or a table row goes on with no end in sight.
bool plainTextOpen(const ConversionState& state, const LineBuffer* buffer)
{
    const bool placeOpen = state.inTableRow
                               ? state.wasInTableRow && !state.rowEndSeen && !state.rowEndMarkSeen
                               : !state.wasInTableRow && buffer->width != 0;
    return placeOpen && !state.fields.inInstructions() && !state.rowStartSeen && !state.paragraphInfoReached
           && !state.paragraphDefaultsPending && !state.characterDefaultsPending && !state.atParagraphStart;
}

// Limits `count` characters from `offset`, `width` bytes each, to those before `boundary`.
size_t charactersBefore(long boundary, long offset, size_t width, size_t count)
{
    if (boundary < offset)
        return count;
    return std::min(count, size_t(boundary - offset) / width);
}

// Copies up to `limit` characters of the span from its character `first` into `out` while they
// are plain, as capitals when asked; returns how many it copied.
size_t copyPlainCharacters(const TextSpan& span, size_t first, size_t limit, bool capitals, char* out)
{
    size_t copied = 0;
    if (span.width == 2) {
        const unsigned char* bytes = span.bytes + 2 * first;
        for (; copied < limit; ++copied) {
            const unsigned character = unsigned(bytes[2 * copied]) | unsigned(bytes[2 * copied + 1]) << 8;
            if (!isPlainCharacter(character))
                break;
            out[copied] = char(capitals ? toCapital(character) : character);
        }
    } else {
        const unsigned char* bytes = span.bytes + first;
        for (; copied < limit; ++copied) {
            const unsigned character = bytes[copied];
            if (!isPlainCharacter(character))
                break;
            out[copied] = char(capitals ? toCapital(character) : character);
        }
    }
    return copied;
}

// How many characters of the span from `first` (before `limit`) run up to and including its
// next blank or hyphen; all of them when it holds none.
size_t charactersThroughBreak(const TextSpan& span, size_t first, size_t limit)
{
    for (size_t i = first; i < limit; ++i) {
        const unsigned character = span.character(i);
        if (character == ' ' || character == '-')
            return i - first + 1;
    }
    return limit - first;
}

// Takes the plain characters ahead in the text reader at once, as the character loop would
// take them one by one while nothing but their text can happen: it stops at any other
// character, short of the next row or paragraph boundary and of the end of their character
// run, and goes on after a line has filled and wrapped (a table row's text does not wrap).
// What it leaves, the loop reads.
void appendPlainText(OutputTarget* target, PendingLine& line, int kind, WordVersion version,
                     ConversionState& state)
{
    while (plainTextOpen(state, line.get())) {
        const TextSpan span = textSpanAhead(kind);
        if (span.count == 0 || !isPlainCharacter(span.character(0)))
            return;
        if (!state.rowEndMarkSeen && rowStateOf(span.propertyModifier, version, state) == 3)
            return;
        size_t count = span.count;
        if (state.row != nullptr) {
            count = charactersBefore(long(state.row->rowStartOffset), span.fileOffset, span.width, count);
            if (!state.rowEndSeen)
                count = charactersBefore(long(state.row->rowEndOffset), span.fileOffset, span.width, count);
        }
        if (state.nextParagraph != nullptr)
            count = charactersBefore(long(state.nextParagraph->fileOffset), span.fileOffset, span.width, count);
        if (count == 0)
            return;
        if (state.runsKnown) {
            takeRunProperties(state, span.streamPosition, span.propertyModifier, version);
            const long runEnd = characterRunLimit(span.streamPosition);
            if (runEnd <= span.streamPosition)
                return;
            count = charactersBefore(runEnd - 1, span.streamPosition, span.width, count - 1) + 1;
        }
        if (leftOutByProperties(state))
            return;

        state.paragraphHasText = true;
        LineBuffer* buffer = line.get();
        const long indentation = indentationMillipoints(target);
        const long full = state.rightIndent + state.lineWidth;
        size_t taken = 0;
        bool filled = false;
        const bool wraps = !state.inTableRow;
        while (taken < count) {
            // A plain character is one column wide: the line fills at a known character.
            const long room = full - indentation - buffer->width;
            // A line running on inside a long word takes the rest of that word and what ends it.
            char chunk[256];
            const size_t fit = !wraps       ? count
                               : room > 0   ? size_t((room + kColumnWidth - 1) / kColumnWidth)
                               : buffer->unbrokenLength != 0
                                   ? charactersThroughBreak(span, taken, std::min(count, taken + sizeof chunk))
                                   : 1;
            const size_t wanted = std::min({count - taken, fit, sizeof chunk});
            const size_t copied = copyPlainCharacters(span, taken, wanted, state.capitals, chunk);
            appendPlainBytes(buffer, chunk, copied);
            taken += copied;
            if (wraps && copied > 0 && buffer->width + indentation >= full) {
                filled = true;
                break;
            }
            if (copied < wanted)
                break;
        }
        skipTextAhead(kind, taken);
        if (filled)
            wrapFullLine(target, line, state);
        else if (taken < count)
            return;
    }
}

void convertLists(FILE* file, OutputTarget* target, WordVersion version, bool macintosh, ConversionState& state)
{
    PendingLine line;
    for (int kind : kListOrder) {
        state.listKind = kind;
        state.fields = FieldNesting();  // each list's fields are its own
        long fileOffset = -1;
        long streamPosition = -1;
        uint16_t modifier = 0;
        for (;;) {
            // A row-end mark met outside a table row ends no row: kept, it would end the next
            // row at its first character.
            if (!state.inTableRow)
                state.rowEndMarkSeen = false;
            appendPlainText(target, line, kind, version, state);
            // A row whose end fell on a character that left no trace (field instructions, a
            // character without translation, hidden text) ends before the next character that
            // is kept, which would otherwise join it.
            const bool rowEnded = state.inTableRow && (state.rowEndSeen || state.rowEndMarkSeen);
            const int code = nextCharacter(file, kind, &fileOffset, &streamPosition, &modifier);
            if (code == -1)
                break;
            // Where this character stands among rows and paragraphs.
            if (!state.rowStartSeen && state.row != nullptr)
                state.rowStartSeen = long(state.row->rowStartOffset) == fileOffset;
            if (!state.rowEndSeen && state.row != nullptr)
                state.rowEndSeen = long(state.row->rowEndOffset) == fileOffset;
            if (!state.rowEndMarkSeen)
                state.rowEndMarkSeen = rowStateOf(modifier, version, state) == 3;
            if (state.nextParagraph != nullptr && long(state.nextParagraph->fileOffset) == fileOffset)
                state.paragraphInfoReached = true;

            // Field instructions vanish; the field result stays.
            if (droppedForFields(code, state.fields))
                continue;

            if (state.runsKnown)
                takeRunProperties(state, streamPosition, modifier, version);
            unsigned character = translateCharacter(unsigned(code), (unsigned long)fileOffset, version, macintosh);
            if (character == 0)
                continue;
            if (rowEnded)
                endTableRow(target, line, state);
            processCharacter(target, line, character, streamPosition, version, state);
        }

        // A row still open when its text list ends gives its words as plain lines.
        if (state.inTableRow)
            endTableRow(target, line, state);
        flushBuffer(target, line, state);
        switch (kind) {
        case kTextMain:
            if (state.footnoteCount > 0) {
                appendSeparatorLine(target, line, state);
                state.footnoteCount = 0;
            }
            break;
        case kTextFootnotes:
            if (state.endnoteCount > 0) {
                appendSeparatorLine(target, line, state);
                state.endnoteCount = 0;
            }
            break;
        case kTextEndnotes:
            if (hasTextBoxText())
                appendSeparatorLine(target, line, state);
            break;
        case kTextBoxes:
            if (hasHeaderTextBoxText())
                appendSeparatorLine(target, line, state);
            break;
        default:
            break;
        }
    }
}

} // namespace

int convertWordDocument(FILE* file, long size, OutputTarget* target)
{
    if (target == nullptr)
        return 0;
    try {
        WordVersion version = setUpDocument(file, size);
        if (version < 0)
            return 0;
        bool macintosh = isMacintoshDocument();
        resetOutlineCounters();

        // 8-bit text in the code page of the document's language unless its runs say more;
        // the next document starts from 1252 again.
        struct CodePageReset {
            ~CodePageReset() { setEightBitCodePage(0); }
        } codePageReset;
        ConversionState state;
        state.codePage = documentCodePage();
        setEightBitCodePage(state.codePage);
        state.runsKnown = haveCharacterRuns();
        state.lineWidth = long(kExtractorOptions.paragraphColumns) * kColumnWidth;
        state.tabWidth = defaultTabWidth();
        if (state.tabWidth <= 0)
            state.tabWidth = 36000;
        state.paragraph.numberFormat = 255;
        state.sectionInForce = findSection(nullptr, 0);
        state.sectionFound = state.sectionInForce;
        state.row = nextRowInfo();
        state.nextParagraph = nextParagraphInfo(nullptr);
        convertLists(file, target, version, macintosh, state);
        releaseDocument();
        return 1;
    } catch (const WordFatalError&) {
        // The message is on standard error; this document is abandoned, the process goes on.
        releaseDocument();
        return 0;
    }
}

void setOutputCallback(OutputTarget* target, TextCallback callback, void* callbackData)
{
    if (target == nullptr)
        return;
    target->textCallback = callback;
    target->callbackData = callbackData;
}
