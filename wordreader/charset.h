// Character translation of the Word reader: code pages, the Symbol font, control codes,
// capitals, UTF-8 encoding and decoding, and the display width of text in columns.
#pragma once

#include <cstddef>
#include <cstdint>

// Control values that translateCharacter returns for the codes the conversion acts on.
enum : unsigned {
    kCharPicture = 1,
    kCharCellEnd = 7,
    kCharTab = 9,
    kCharLineBreak = 11,
    kCharPageBreak = 12,
    kCharParagraphEnd = 13,
    kCharColumnBreak = 14,
    kCharFootnoteReference = 0x10000,
    kCharEndnoteReference = 0x10001,
    kCharUnmatchedNoteReference = 0x10002
};

// The Windows code page a font's character set names (Cyrillic, Central European, Greek,
// Turkish, Hebrew, Arabic, Baltic, Vietnamese, Thai); 0 for the others (ANSI, default,
// symbol, OEM, Macintosh, and the double-byte sets, which the 8-bit text lists cannot carry).
unsigned codePageOfCharacterSet(unsigned characterSet);
// The Windows code page of a language identifier's script; 1252 for Western and unknown ones.
unsigned codePageOfLanguage(unsigned languageId);
// True for the 8-bit Windows code pages 874 and 1250 to 1258.
bool isSingleByteCodePage(unsigned codePage);
// From now on the codes 0x80 to 0xFF of Word for Windows 1 to 7 text are decoded in this code
// page (0: 1252); a page the C library does not know leaves 1252. Returns the page in force.
unsigned setEightBitCodePage(unsigned codePage);

// Printable ASCII (U+0020 to U+007E): codes that translate to themselves in every generation
// and code page, each one byte of UTF-8 and one column wide.
inline bool isPlainCharacter(unsigned code)
{
    return code - 0x20 < 0x5F;
}

// Maps a 16-bit character code of the text lists, read at `fileOffset` in a document of
// `wordVersion` (Macintosh when `macintosh`), to a Unicode character, a control value above,
// or 0 when the character is dropped. 8-bit text of Word for Windows 1 to 7 is decoded in the
// code page setEightBitCodePage gave (1252 unless told otherwise). Codes above 0xFFFF are no
// character codes and give 0.
// Surrogate code units come back unchanged, one at a time; appendCharacter pairs them.
// Printable ASCII, the usual case, is itself in every generation and code page; it is
// answered inline, everything else by translateOtherCharacter.
unsigned translateOtherCharacter(unsigned code, unsigned long fileOffset, int wordVersion, bool macintosh);
inline unsigned translateCharacter(unsigned code, unsigned long fileOffset, int wordVersion, bool macintosh)
{
    if (isPlainCharacter(code))
        return code;
    return translateOtherCharacter(code, fileOffset, wordVersion, macintosh);
}

// The character to append for `character` under the capitals property: ASCII and Latin-1
// lower-case letters become upper case, everything else is unchanged.
inline unsigned toCapital(unsigned character)
{
    if ((character >= 'a' && character <= 'z') || (character >= 224 && character <= 254 && character != 247))
        return character - 32;
    return character;
}

// Writes the UTF-8 form of `codePoint` and a NUL into `out`; returns its number of bytes
// (1 to 4). When `size` cannot hold the bytes and the NUL, or the value is above 0x1FFFFF,
// writes only a NUL (when size > 0) and returns 0. Surrogates (U+D800 to U+DFFF), U+FFFE and
// U+FFFF have no place in the text and are written as U+FFFD.
size_t encodeUtf8(uint32_t codePoint, char* out, size_t size);

// Decodes the sequence at `bytes` (at most `length` bytes) into `codePoint`; returns the
// number of bytes it takes, never more than `length` (0 only when length is 0). The lead
// byte decides the sequence length; bytes missing at the end count as zero bits.
size_t decodeUtf8(const char* bytes, size_t length, uint32_t* codePoint);

// The number of bytes of the UTF-8 sequence starting at `bytes`, judged by its lead byte,
// never more than `length`.
size_t utf8CharLength(const char* bytes, size_t length);

// Where the UTF-8 sequence holding bytes[position] starts: the last byte at or before it that
// is no continuation byte, but never before `floor`.
size_t utf8SequenceStart(const char* bytes, size_t floor, size_t position);

// Writes the UTF-8 form of the bullet U+2022 into `out`; returns its bytes (0 when too small).
size_t bulletText(char* out, size_t size);

// The display width in columns of one code point: 0 for control and combining characters,
// 2 for wide (East Asian) characters, else 1.
int codePointWidth(uint32_t codePoint);

// Whether a line may be cut beside this character although no blank is there: a double-width
// character of the scripts written without blanks between words (Chinese, Japanese). Hangul,
// though double width, spells words that blanks separate.
bool mayCutBeside(uint32_t codePoint);

// The number of text columns the UTF-8 bytes occupy; stops at `length` or at a NUL byte.
size_t displayWidth(const char* bytes, size_t length);
