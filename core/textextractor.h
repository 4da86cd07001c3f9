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
    // The text of a plain-text file's bytes (`truncated`: cut at the byte limit, perhaps
    // inside a character, which is then dropped).
    void decodePlainText(std::string& bytes, bool truncated);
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

// The indexer's extractor, built during static initialisation and used by the update walk.
extern TextExtractor indexerExtractor;
