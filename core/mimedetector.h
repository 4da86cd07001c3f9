// The MIME detector of the text extraction: libmagic's answer with the whole database, found
// faster by leaving out, before each file, the tests that the file's first bytes already fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <magic.h>

class MimeDetector {
public:
    // Opens libmagic with `flags` over the compiled database at `databasePath` (see
    // openMimeDetector for its messages). A database this class cannot read is used whole.
    MimeDetector(const std::string& databasePath, int flags);
    ~MimeDetector();
    MimeDetector(const MimeDetector&) = delete;
    MimeDetector& operator=(const MimeDetector&) = delete;

    // What magic_file says of the file with the whole database; null when libmagic has no
    // answer or no handle could be made. Valid until the next call. One caller at a time (the
    // extraction calls it under its lock).
    const char* detect(const std::string& path);
    // The same, for a file whose first bytes the caller has read (readRegularFile with the
    // limit kHeadBytes, say): `head` empty when it is not a regular file or could not be read,
    // `whole` when those bytes are all of it. Tests beyond `head` count as able to match.
    const char* detect(const std::string& path, const std::string& head, bool whole);

    // Bytes of a file looked at before detection. libmagic's text tests see no more than the
    // first 64 KiB of a text, so a test further on is never judged here.
    static constexpr std::size_t kHeadBytes = 65536;

    // Whether the database could be read test by test (else every file goes to the whole one).
    bool narrows() const { return !tests_.empty(); }
    // How many times a narrowed database was made (for the benchmark and the tests).
    std::size_t narrowings() const { return narrowings_; }

    // One top-level test of the database, read so that it can be judged on a file's first
    // bytes (used by the detector's own code only).
    struct Test {
        std::size_t first = 0;        // records [first, first + count) of the first set
        std::size_t count = 0;
        bool textTest = false;        // runs on the text libmagic decodes, not on the raw bytes
        bool searchesAgain = false;   // runs the database again elsewhere (an indirect test)
        enum Kind { Unknown, Bytes, Search, Number, Pattern } kind = Unknown;
        uint32_t offset = 0;
        uint32_t range = 0;           // Search: the start positions tried (0: all)
        std::string value;            // Bytes, Search: the bytes wanted
        bool folded = false;          // letters match either case (kept in lower case here)
        // Pattern: strings every match holds, at or after `offset` and before `patternEnd`
        // (a regular expression, or a string whose blanks match runs of blanks).
        std::vector<std::string> literals;
        uint64_t patternEnd = UINT64_MAX;
        bool regex = false;
        // Number: a `width`-byte number compared with `number` by `relation`.
        std::size_t width = 0;
        bool bigEndian = false;
        bool isUnsigned = false;
        char relation = '=';
        uint64_t number = 0;
        uint64_t numberMask = 0;      // 0 for none
    };


private:
    // A database of the tests that may match some file of one kind (ASCII text, or anything
    // else) seen so far: any superset of the tests a file may match gives its answer.
    struct Narrowed {
        std::vector<uint64_t> kept;            // one bit per test
        std::vector<unsigned char> records;    // the database of those tests
        magic_t handle = nullptr;
        bool whole = false;                    // grown so large that the whole one serves
    };

    bool load(const std::vector<unsigned char>& database);
    struct FileHead;
    magic_t handleFor(FileHead& file);
    bool mayMatch(const Test& test, const FileHead& file) const;

    int flags_;
    magic_t whole_ = nullptr;
    std::vector<unsigned char> database_;   // the header and the records of the tests
    std::vector<Test> tests_;
    // For each test, the one byte at its offset that it cannot match without (-1: none known):
    // most tests are settled by it, without looking at the rest.
    struct FirstByte {
        uint32_t offset = 0;
        int16_t byte = -1;
        bool textTest = false;
    };
    std::vector<FirstByte> firstBytes_;
    std::vector<unsigned char> namedSet_;   // a database holding only the named tests
    Narrowed narrowed_[2];                  // for ASCII text, and for everything else
    std::size_t narrowings_ = 0;
};

// The runs of plain characters that every match of a POSIX extended regular expression holds,
// each on its own (what lies between them may vary), in order. False for an alternation outside
// parentheses or anything not understood: nothing is known then of its matches.
bool requiredLiterals(const std::string& pattern, std::vector<std::string>& literals);
