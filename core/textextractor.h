// Text extraction: turns one document file into its plain text, choosing a reading road by the
// file's MIME type (PDF, Word, XML, OpenDocument, Office Open XML, plain text).
#pragma once

#include <cstddef>
#include <string>

#include <libxslt/xsltInternals.h>
#include <lucene++/Lucene.h>
#include <magic.h>

struct zzip_dir;

// The text callback shared by every road: bytes (not zero-terminated), their count, and the
// caller's pointer, in that order. Chunks arrive in document order; the callee owns nothing.
typedef void (*TextChunkCallback)(const char* text, int length, void* userData);

// The most bytes read of one plain-text file, XML file or zip member. Larger inputs are cut
// there, so that a huge or endless file cannot exhaust memory.
constexpr std::size_t kMaxExtractBytes = 64u * 1024u * 1024u;

class TextExtractor {
public:
    // Loads the seven stylesheets and opens the process-wide MIME detector.
    TextExtractor();
    ~TextExtractor() = default;
    TextExtractor(const TextExtractor&) = delete;
    TextExtractor& operator=(const TextExtractor&) = delete;

    // Empties extractedText and fills it with the text of the file at `path` (UTF-8). True
    // when the file's MIME type is one of the handled kinds, even when nothing could be read;
    // false otherwise (the text is then empty). A compound file that libmagic cannot name is
    // handled only when the Word reader takes it for a Word document. Extractions never
    // overlap, process-wide.
    bool extract(const std::string& path);

    // The roads. Each takes the path in the narrow file-name encoding.
    // 0 when the pages were processed, -1 when the document was refused (text stays empty).
    int extractPdf(const std::string& path);
    // The Word reader's result: 1 success, 0 failure.
    int extractWord(const std::string& path);
    // A whole XML file through xmlStyle.
    void extractXml(const std::string& path);
    // One zip member through `style`, appended to extractedText (which is not emptied).
    void extractZipMember(const std::string& path, const std::string& member,
                          xsltStylesheetPtr style);
    // Chooses the Office Open XML member or members; always 0.
    int extractOfficeXml(const std::string& path);

    // The extractor's text callback: decodes UTF-8 and appends to the extractedText of the
    // extractor that userData points to. A chunk holding invalid UTF-8 adds nothing; an
    // incomplete sequence at a chunk's end is kept and completed by the next chunk.
    static void appendUtf8Chunk(const char* text, int length, void* userData);

    Lucene::String extractedText;
    xsltStylesheetPtr odfContentStyle = nullptr;
    xsltStylesheetPtr odfMetaStyle = nullptr;
    xsltStylesheetPtr ooxmlCoreStyle = nullptr;
    xsltStylesheetPtr ooxmlSharedStringsStyle = nullptr;
    xsltStylesheetPtr ooxmlDocumentStyle = nullptr;
    xsltStylesheetPtr ooxmlSlideStyle = nullptr;
    xsltStylesheetPtr xmlStyle = nullptr;

private:
    void loadStylesheets();
    // Empties the text and forgets any held partial UTF-8 sequence.
    void resetText();
    // Starts a new stream of chunks: a partial sequence left by the previous stream is dropped.
    void beginChunks() { pendingUtf8.clear(); }
    // The plain-text road.
    void extractPlainText(const std::string& path);
    // Makes extractedText the text of a plain-text file's bytes (see decodePlainTextBytes).
    void decodePlainText(const std::string& bytes, bool truncated);
    // Applies `style` to `doc` and appends the serialised result; nothing when either is null.
    void transformToText(xmlDocPtr doc, xsltStylesheetPtr style);
    // Reads `member` of an open container and appends its text through `style`.
    void extractMemberOf(zzip_dir* container, const std::string& member,
                         xsltStylesheetPtr style);

    // Bytes of a UTF-8 sequence cut off at the end of the last chunk.
    std::string pendingUtf8;
};

// The extractor's detector settings: bare MIME types, and links followed, so that a linked
// file is read by the kind of its target.
constexpr int kMimeDetectorFlags = MAGIC_MIME_TYPE | MAGIC_SYMLINK;

// Opens a libmagic handle with `flags` and loads the database at `databasePath`. Returns null
// when no handle can be made ("progname1" message on standard error); when the database
// cannot be loaded it reports "progname2" and returns the handle all the same.
magic_t openMimeDetector(const std::string& databasePath, int flags);

// Reads at most `limit` bytes of a regular file (a symbolic link is followed) into `bytes`.
// False, with `bytes` empty, when the file cannot be opened or is not a regular file (a FIFO,
// a device or a directory is never read, and opening one never blocks). Sets `truncated` when
// the file held more than `limit` bytes.
bool readRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                     bool& truncated);

// UTF-8 to wide text as the full-text library decodes it: nothing at all when any sequence is
// invalid, overlong or incomplete, or codes a surrogate, U+FFFE, U+FFFF or a value above
// U+10FFFF.
Lucene::String decodeUtf8Strict(const char* bytes, std::size_t length);

// The number of bytes at the end of `bytes` that form the start of a UTF-8 sequence still
// waiting for its continuation bytes (0 to 3); 0 when the end is complete or plainly invalid.
std::size_t incompleteUtf8Tail(const char* bytes, std::size_t length);

// A plain-text file stays UTF-8 while at most one in this many of its non-ASCII bytes belongs
// to no valid UTF-8 sequence. Texts in other encodings are far from it: in the Windows and ISO
// code pages next to no byte pairs form UTF-8, in the DOS code pages and the East Asian
// double-byte encodings at most about half of the non-ASCII bytes do; a UTF-8 text with a
// stray byte now and then (one pasted in from another encoding, or one damaged) stays well
// inside it.
constexpr std::size_t kUtf8StrayByteRatio = 10;

// At most this many bytes of a text that is not UTF-8 go to the charset detector: it is sure
// of a text after a few hundred letters, and reads only about ten megabytes a second, so a
// whole large file would cost seconds for the same answer. The sample starts at the word that
// holds the first byte of no UTF-8 sequence, found at most kCharsetWordBytes back.
constexpr std::size_t kCharsetSampleBytes = 64u * 1024u;
constexpr std::size_t kCharsetWordBytes = 64u;

// The charset detector tells the Latin-script code pages apart by the few letters they do not
// share. On a text with few such letters it often names the wrong one (Italian or Dutch text
// read as Baltic, Central European or Vietnamese), so a Latin code page other than
// Windows-1252 is taken only from a sample holding at least this many non-ASCII bytes; below
// that the text is read as Windows-1252, the legacy code page.
constexpr std::ptrdiff_t kMinLatinGuessBytes = 6;

// The text of a plain-text file's bytes. After a UTF-32 or UTF-16 byte-order mark, UTF-32 or
// UTF-16 of that byte order. A text with a UTF-8 byte-order mark (which is dropped), or whose non-ASCII bytes are
// nearly all valid UTF-8 (kUtf8StrayByteRatio), is UTF-8, and each byte of no valid sequence
// is its Windows-1252 character. Any other text is decoded in the encoding the charset
// detector (uchardet) names, a byte that encoding lacks becoming its Windows-1252 character;
// as Windows-1252 when the detector names none, names a Latin code page on too little
// evidence (kMinLatinGuessBytes) or names one the converter (iconv) does not know.
// `truncated`: the bytes were cut at the read limit, perhaps inside a character, which is then
// dropped. Never fails: every byte gives a character, but for a cut one at the end.
Lucene::String decodePlainTextBytes(const std::string& bytes, bool truncated);

// The indexer's extractor, built during static initialisation and used by the update walk.
extern TextExtractor indexerExtractor;
