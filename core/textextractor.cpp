// Text extraction by MIME type: the detector, the road table, the UTF-8 text callback, the
// plain-text road and the PDF road over poppler.
#include "core/textextractor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <uchardet.h>

#include <lucene++/StringUtils.h>

#include "core/fileutil.h"
#include "core/mimedetector.h"
#include "core/pdftext.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/xsltroads.h"

namespace {

// Every extraction and every extractor construction holds this lock: the roads share the MIME
// handle, poppler's global parameters, the XML libraries and the Word reader's lists. A
// std::mutex is constant-initialised, so the indexer's extractor can use it before main.
std::mutex extractionMutex;

// The process-wide MIME detector; replaced (and the old one closed) by every construction.
MimeDetector* mimeDetector = nullptr;

// Stylesheets are never released. Keeping every one here leaves them reachable after their
// extractor is gone, as they live until the process ends.
std::vector<xsltStylesheetPtr>* loadedStylesheets = nullptr;

void keepStylesheet(xsltStylesheetPtr style)
{
    if (style == nullptr)
        return;
    if (loadedStylesheets == nullptr)
        loadedStylesheets = new std::vector<xsltStylesheetPtr>();
    loadedStylesheets->push_back(style);
}

// Length of the UTF-8 sequence a lead byte starts; 0 for ASCII, continuation or invalid bytes.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// Length of the valid UTF-8 sequence at bytes[i] (2 to 4), or 0 when bytes[i] starts none.
std::size_t validSequenceAt(const unsigned char* bytes, std::size_t i, std::size_t length)
{
    const unsigned char lead = bytes[i];
    const std::size_t len = sequenceLength(lead);
    if (len == 0 || len > length - i)
        return 0;
    const unsigned char second = bytes[i + 1];
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high)
        return 0;   // overlong, a surrogate or above U+10FFFF
    for (std::size_t k = 2; k < len; ++k)
        if (!isContinuation(bytes[i + k]))
            return 0;
    return len;
}

// The character as the index can hold it: a value that is no character (a surrogate, above
// U+10FFFF) and U+FFFE and U+FFFF, which the full-text library keeps for itself, become U+FFFD.
char32_t storableCharacter(char32_t c)
{
    const bool noCharacter = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
    return noCharacter || c == 0xFFFE || c == 0xFFFF ? 0xFFFD : c;
}

// The code point of the valid sequence of `len` bytes (2 to 4) at `at`.
uint32_t sequenceValue(const unsigned char* at, std::size_t len)
{
    uint32_t c = len == 2 ? at[0] & 0x1Fu : len == 3 ? at[0] & 0x0Fu : at[0] & 0x07u;
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (at[k] & 0x3Fu);
    return c;
}

// The full-text library's decoder: nothing at all when any sequence is invalid.
Lucene::String decodeUtf8(const char* bytes, std::size_t length)
{
    return decodeUtf8Strict(bytes, length);
}

// CompoundFile: a compound file libmagic could not name, perhaps a Word document whose stream
// names differ in letter case from the ones it knows, or whose container is damaged. It takes
// the Word road; what the reader refuses is no kind the extraction reads.
enum class Road { Pdf, Word, CompoundFile, Xml, OpenDocument, OfficeXml, PlainText, None };

Road roadFor(const std::string& type)
{
    static const char* const xmlTypes[] = {"application/xml", "application/x-gnote", "text/xml"};
    static const char* const odfTypes[] = {
        "application/vnd.oasis.opendocument.text",
        "application/vnd.oasis.opendocument.text-template",
        "application/vnd.oasis.opendocument.presentation",
        "application/vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.graphics"};
    static const char* const ooxmlTypes[] = {
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
        "application/vnd.openxmlformats-officedocument.presentationml.template",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template"};
    static const char* const plainTypes[] = {
        "application/x-awk",   "application/x-mimehtml",   "application/x-perl",
        "application/x-php",   "application/x-shellscript", "inode/symlink",
        "message/rfc822"};

    auto oneOf = [&type](const auto& list) {
        for (const char* candidate : list)
            if (type == candidate)
                return true;
        return false;
    };
    if (type == "application/pdf")
        return Road::Pdf;
    if (type == "application/msword")
        return Road::Word;
    if (type == "application/x-ole-storage" || type == "application/CDFV2")
        return Road::CompoundFile;
    if (oneOf(xmlTypes))
        return Road::Xml;
    if (oneOf(odfTypes))
        return Road::OpenDocument;
    if (oneOf(ooxmlTypes))
        return Road::OfficeXml;
    if (oneOf(plainTypes) || type.compare(0, 4, "text") == 0)
        return Road::PlainText;
    return Road::None;
}

} // namespace

TextExtractor indexerExtractor;

TextExtractor::TextExtractor()
{
    std::lock_guard<std::mutex> lock(extractionMutex);
    loadStylesheets();
}

void TextExtractor::loadStylesheets()
{
    initXmlLibraries();
    const std::string dir = getAppDir() + "data/";
    xsltStylesheetPtr* const fields[] = {&odfContentStyle,         &odfMetaStyle,
                                         &ooxmlCoreStyle,          &ooxmlSharedStringsStyle,
                                         &ooxmlDocumentStyle,      &ooxmlSlideStyle,
                                         &xmlStyle};
    const char* const names[] = {"open_office_content.css",     "open_office_meta.css",
                                 "open_xml_core.css",           "open_xml_shared_string.css",
                                 "open_xml_word.css",           "open_xml_ppt.css",
                                 "xml.css"};
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        *fields[i] = loadStylesheetFile(dir + names[i]);
        keepStylesheet(*fields[i]);
    }

    auto* detector = new MimeDetector(dir + "magic.mgc", kMimeDetectorFlags);
    delete mimeDetector;
    mimeDetector = detector;
}

magic_t openMimeDetector(const std::string& databasePath, int flags)
{
    magic_t handle = magic_open(flags);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", "progname1", std::strerror(errno));
        return nullptr;
    }
    if (magic_load(handle, databasePath.c_str()) != 0) {
        const char* why = magic_error(handle);
        std::fprintf(stderr, "%s: %s\n", "progname2", why ? why : "");
    }
    return handle;
}

void TextExtractor::resetText()
{
    extractedText.clear();
    pendingUtf8.clear();
}

bool TextExtractor::extract(const std::string& path)
{
    std::lock_guard<std::mutex> lock(extractionMutex);
    const std::string narrow = wideToAnsi(utf8ToWide(path));
    resetText();
    if (mimeDetector == nullptr)
        return false;
    // The first bytes serve the detector, and a small plain-text file is decoded from them.
    std::string head;
    bool truncated = false;
    if (!readRegularFile(narrow, MimeDetector::kHeadBytes, head, truncated))
        head.clear();
    const char* answer = mimeDetector->detect(narrow, head, !truncated);
    if (answer == nullptr)
        return false;
    const Road road = roadFor(answer);
    if (road == Road::None)
        return false;
    try {
        switch (road) {
        case Road::Pdf:
            extractPdf(narrow);
            break;
        case Road::Word:
            extractWord(narrow);
            break;
        case Road::CompoundFile:
            // Neither converted nor any of its text recovered: the reader found no Word
            // document in it (its message says why), so it is no kind that is read.
            if (extractWord(narrow) == 0 &&
                extractedText.find_first_not_of(L" \t\r\n\f") == Lucene::String::npos) {
                resetText();
                return false;
            }
            break;
        case Road::Xml:
            extractXml(narrow);
            break;
        case Road::OpenDocument:
            extractZipMember(narrow, "content.xml", odfContentStyle);
            break;
        case Road::OfficeXml:
            extractOfficeXml(narrow);
            break;
        case Road::PlainText:
            if (!head.empty() && !truncated)
                decodePlainText(head, false);
            else
                extractPlainText(narrow);
            break;
        case Road::None:
            break;
        }
    } catch (const std::exception& e) {
        // Out of memory in the middle of a road: keep what was collected and go on.
        std::fprintf(stderr, "Could not read the text of %s: %s\n", narrow.c_str(), e.what());
    }
    pendingUtf8.clear();
    return true;
}

Lucene::String decodeUtf8Strict(const char* text, std::size_t length)
{
    // Two passes, checking then decoding into a string of the exact size: the library's own
    // decoder goes through a temporary array as large again, which for a large text costs
    // more memory than the text itself.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (sizeof(wchar_t) < 4)   // characters above U+FFFF become surrogate pairs there
        return length == 0 ? Lucene::String()
                           : Lucene::StringUtils::toUnicode(bytes, static_cast<int32_t>(length));
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++count) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = validSequenceAt(bytes, i, length);
        if (len == 0)
            return Lucene::String();
        if (lead == 0xEF && bytes[i + 1] == 0xBF && (bytes[i + 2] == 0xBE || bytes[i + 2] == 0xBF))
            return Lucene::String();   // U+FFFE and U+FFFF
        i += len;
    }
    Lucene::String out(count, L'\0');
    std::size_t i = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned char lead = bytes[i];
        const std::size_t len = lead < 0x80 ? 1 : sequenceLength(lead);
        out[n] = static_cast<wchar_t>(len == 1 ? lead : sequenceValue(bytes + i, len));
        i += len;
    }
    return out;
}

std::size_t incompleteUtf8Tail(const char* bytes, std::size_t length)
{
    // A sequence is at most four bytes: look for its lead among the last three.
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char byte = static_cast<unsigned char>(bytes[length - back]);
        if (isContinuation(byte))
            continue;
        const std::size_t needed = sequenceLength(byte);
        return needed > back ? back : 0;
    }
    return 0;
}

void TextExtractor::appendUtf8Chunk(const char* text, int length, void* userData)
{
    auto* self = static_cast<TextExtractor*>(userData);
    if (self == nullptr || text == nullptr || length <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(length);

    std::string joined;
    const char* data = text;
    std::size_t dataSize = size;
    std::string& pending = self->pendingUtf8;
    if (!pending.empty()) {
        // Complete the sequence that the previous chunk cut, when this chunk continues it.
        const std::size_t missing =
            sequenceLength(static_cast<unsigned char>(pending[0])) - pending.size();
        bool continues = true;
        for (std::size_t i = 0; i < missing && i < size; ++i)
            continues = continues && isContinuation(static_cast<unsigned char>(text[i]));
        if (continues) {
            joined.reserve(pending.size() + size);
            joined = pending;
            joined.append(text, size);
            data = joined.data();
            dataSize = joined.size();
        }
        pending.clear();
    }

    const std::size_t tail = incompleteUtf8Tail(data, dataSize);
    const std::size_t body = dataSize - tail;
    if (body > 0)
        self->extractedText += decodeUtf8(data, body);
    pending.assign(data + body, tail);
}

bool readRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                     bool& truncated)
{
    bytes.clear();
    truncated = false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const std::size_t expected = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0);
    try {
        bytes.reserve(expected < limit ? expected : limit);
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const std::size_t room = limit - bytes.size();
            if (static_cast<std::size_t>(got) > room) {
                bytes.append(block, room);
                truncated = true;
                break;
            }
            bytes.append(block, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

namespace {

// UTF-16 text after its byte-order mark (Notepad's "Unicode" files). Surrogate pairs become one
// character where the wide character holds 32 bits; a lone surrogate, U+FFFE and U+FFFF become
// U+FFFD (storableCharacter), and an odd last byte (a file cut inside a character) is dropped.
Lucene::String decodeUtf16(const std::string& bytes, bool bigEndian)
{
    Lucene::String out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&bytes, bigEndian](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
    };
    const std::size_t end = bytes.size() & ~std::size_t(1);
    for (std::size_t i = 2; i < end; i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < end) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                if (sizeof(wchar_t) >= 4) {
                    out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                } else {
                    out.push_back(static_cast<wchar_t>(unit));
                    out.push_back(static_cast<wchar_t>(low));
                }
                i += 2;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(storableCharacter(unit)));
    }
    return out;
}

// UTF-32 text after its byte-order mark. A value above U+10FFFF or a surrogate becomes U+FFFD,
// as do U+FFFE and U+FFFF (storableCharacter); a character beyond
// U+FFFF becomes a surrogate pair where the wide character is 16 bits wide, and the bytes of a
// last, incomplete character (a file cut inside it) are dropped.
Lucene::String decodeUtf32(const std::string& bytes, bool bigEndian)
{
    Lucene::String out;
    out.reserve(bytes.size() / 4);
    const std::size_t end = bytes.size() & ~std::size_t(3);
    for (std::size_t i = 4; i < end; i += 4) {
        char32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            value = value << 8 | byte;
        }
        value = storableCharacter(value);
        if (sizeof(wchar_t) < 4 && value > 0xFFFF) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(value));
        }
    }
    return out;
}

} // namespace

void TextExtractor::extractPlainText(const std::string& path)
{
    std::string bytes;
    bool truncated = false;
    if (readRegularFile(path, kMaxExtractBytes, bytes, truncated))
        decodePlainText(bytes, truncated);
}

void TextExtractor::decodePlainText(const std::string& bytes, bool truncated)
{
    extractedText = decodePlainTextBytes(bytes, truncated);
}

namespace {

struct Utf8Census {
    std::size_t characters = 0;   // of the lenient decoding
    std::size_t nonAscii = 0;     // bytes from 0x80 on
    std::size_t stray = 0;        // bytes of no valid sequence
    std::size_t firstStray = 0;   // where the first of them lies (when there is one)
};

// Whether the eight bytes at `at` are all ASCII (most of most texts: they are taken eight at a
// time).
bool asciiWord(const unsigned char* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

Utf8Census countUtf8(const unsigned char* bytes, std::size_t length)
{
    Utf8Census census;
    std::size_t i = 0;
    while (i < length) {
        if (length - i >= 8 && asciiWord(bytes + i)) {
            i += 8;
            census.characters += 8;
            continue;
        }
        ++census.characters;
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = validSequenceAt(bytes, i, length);
        if (len == 0) {
            if (census.stray == 0)
                census.firstStray = i;
            ++census.stray;
            ++census.nonAscii;
            ++i;
        } else {
            census.nonAscii += len;
            i += len;
        }
    }
    return census;
}

// UTF-8 where it is valid, each other byte its Windows-1252 character. U+FFFE and U+FFFF,
// which the full-text library keeps for itself, become U+FFFD.
Lucene::String decodeUtf8Lenient(const unsigned char* bytes, std::size_t length,
                                 std::size_t characters)
{
    Lucene::String out(characters, L'\0');
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < length) {
        if (length - i >= 8 && asciiWord(bytes + i)) {
            for (std::size_t k = 0; k < 8; ++k)
                out[n + k] = static_cast<wchar_t>(bytes[i + k]);
            i += 8;
            n += 8;
            continue;
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out[n++] = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        const std::size_t len = validSequenceAt(bytes, i, length);
        if (len == 0) {
            out[n++] = platform::legacyCodePageCharacter(lead);
            ++i;
            continue;
        }
        out[n++] = static_cast<wchar_t>(storableCharacter(sequenceValue(bytes + i, len)));
        i += len;
    }
    return out;
}

// The single-byte encodings of Latin script among the detector's answers, Windows-1252 aside.
bool isLatinScript(const std::string& charset)
{
    static const char* const names[] = {
        "ISO-8859-2",  "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-9",   "ISO-8859-10",
        "ISO-8859-13", "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "WINDOWS-1250",
        "WINDOWS-1254", "WINDOWS-1257", "WINDOWS-1258", "MAC-CENTRALEUROPE", "IBM852",
        "VISCII"};
    for (const char* name : names)
        if (charset == name)
            return true;
    return false;
}

// The encoding uchardet names for the bytes; "" for none.
std::string detectCharset(const char* bytes, std::size_t length)
{
    uchardet_t detector = uchardet_new();
    if (detector == nullptr)
        return std::string();
    std::string name;
    if (uchardet_handle_data(detector, bytes, length) == 0) {
        uchardet_data_end(detector);
        const char* answer = uchardet_get_charset(detector);
        name = answer != nullptr ? answer : "";
    }
    uchardet_delete(detector);
    return name;
}

} // namespace

Lucene::String decodePlainTextBytes(const std::string& text, bool truncated)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = text.size();
    // The UTF-32 marks first: the little-endian one begins with the UTF-16 one.
    if (length >= 4 && ((bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) ||
                        (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF)))
        return decodeUtf32(text, bytes[0] == 0);
    if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                        (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return decodeUtf16(text, bytes[0] == 0xFE);

    const bool utf8Mark = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    if (utf8Mark) {
        bytes += 3;
        length -= 3;
    }
    const char* const chars = reinterpret_cast<const char*>(bytes);
    // A cut inside the last character of UTF-8 text must not count as a stray byte.
    const std::size_t cut = truncated ? incompleteUtf8Tail(chars, length) : 0;
    const Utf8Census census = countUtf8(bytes, length - cut);
    if (utf8Mark || census.stray * kUtf8StrayByteRatio <= census.nonAscii)
        return decodeUtf8Lenient(bytes, length - cut, census.characters);

    // Another encoding. The sample starts with the word that holds the first stray byte: what
    // lies before tells the detector nothing of the encoding (ASCII, or byte pairs that happen
    // to form UTF-8, which it would take for UTF-8), but a word cut in two misleads it.
    std::size_t start = census.firstStray;
    for (std::size_t back = 0; start > 0 && back < kCharsetWordBytes; ++back) {
        const unsigned char before = bytes[start - 1];
        if (before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == '\f')
            break;
        --start;
    }
    const std::size_t sampled = std::min(kCharsetSampleBytes, length - start);
    std::string charset = detectCharset(chars + start, sampled);
    for (char& c : charset)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The detector takes a text for UTF-8 when enough of it is, stray bytes or not: UTF-8 mixed
    // with another encoding, whose bytes are then most likely Windows-1252.
    if (charset == "UTF-8")
        return decodeUtf8Lenient(bytes, length - cut, census.characters);
    // What Latin-1 text holds at 0x80 to 0x9F is Windows-1252 punctuation, never controls.
    if (charset == "ISO-8859-1")
        charset = "WINDOWS-1252";
    if (isLatinScript(charset) &&
        std::count_if(bytes + start, bytes + start + sampled,
                      [](unsigned char b) { return b >= 0x80; }) < kMinLatinGuessBytes)
        charset = "WINDOWS-1252";
    Lucene::String out;
    if (charset.empty() || charset == "ASCII" ||
        !platform::decodeCodePage(charset, chars, length, truncated, out))
        platform::decodeLegacyCodePage(text, out);
    // As in UTF-8 text: the two codes the full-text library keeps for itself become U+FFFD.
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(storableCharacter(static_cast<char32_t>(c)));
    return out;
}

int TextExtractor::extractPdf(const std::string& path)
{
    resetText();
    const int result = pdfToText(path, &TextExtractor::appendUtf8Chunk, this);
    pendingUtf8.clear();
    return result;
}
