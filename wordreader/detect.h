// Word format detection and document set-up: which generation an open file is, and filling the
// process-wide text, property, style and note lists before the first character is read.
#pragma once

#include <cstddef>
#include <cstdio>

// The integer version code of a Word document.
typedef int WordVersion;

enum : int {
    kWordDos = 0,       // Word for DOS
    kWordWin1 = 1,      // Word for Windows 1
    kWordWin2 = 2,      // Word for Windows 2
    kWordMac4 = 4,      // Mac Word 4
    kWordMac5 = 5,      // Mac Word 5
    kWord6 = 6,         // Word 6
    kWord7 = 7,         // Word 7
    kWord8 = 8,         // Word 97 and later
    kWordUnsupported = -1
};

// Size in bytes of a regular file; -1 for anything else. When the file's status cannot be
// read it reports "Get Filesize error %d" with errno and returns -1.
long getFileSize(const char* path);

// Family code of an open file: 0 (DOS), 2 (Windows 1 or 2), 5 (Mac 4 or 5), 6 (compound file)
// or -1. Reads only the first bytes and leaves the read position where the last comparison
// stopped: callers rewind. A null file gives -1.
int detectWordVersion(FILE* file, long size);

// True when the file starts with "{\rtf1" / with FF 57 50 43. Both rewind first.
bool isRtfFile(FILE* file);
bool isWordPerfectFile(FILE* file);

// Classifies a document header (the file header of the single-stream families, the first
// bytes of the "WordDocument" stream for compound files) and sets the Macintosh flag. Bytes
// beyond `length` read as zero.
WordVersion versionFromHeader(const unsigned char* header, size_t length);

// Detects the family and sets the document up. Returns the exact version of the header
// (0, 1, 2, 4, 5, 6, 7 or 8), or -1 when no family matches or the set-up refuses the file;
// a refusal leaves every list empty. A fatal condition inside (WordFatalError) propagates to
// the caller after the lists built so far have been released.
int setUpDocument(FILE* file, long size);

// The Macintosh flag of the last header classification.
bool isMacintoshDocument();

// Empties every list and table that set-up and conversion built. Safe on empty lists.
void releaseDocument();

// The steps of detection, exposed for tests.
bool fileStartsWith(FILE* file, const unsigned char* bytes, size_t count);
bool isDosWordFile(FILE* file, long size);
bool isWinWordFile(FILE* file, long size);
bool isMacWordFile(FILE* file);

// The set-up of each family: the exact version, or -1 on refusal.
int setUpDosDocument(FILE* file, long size);
int setUpWinWordDocument(FILE* file, long size);
int setUpMacDocument(FILE* file, long size);
int setUpOleDocument(FILE* file, long size);
