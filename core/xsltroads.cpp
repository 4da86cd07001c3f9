// The XSLT text roads: a whole XML file, one zip member (OpenDocument "content.xml") and the
// Office Open XML member choice, with the sink that hands the serialised result to the text
// callback. Documents are parsed from memory and never reach outside themselves.
#include "core/xsltroads.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <zzip/zzip.h>

namespace {

// The stylesheet file being loaded right now, the only file the XML libraries may open.
const std::string* stylesheetBeingLoaded = nullptr;
xmlExternalEntityLoader defaultEntityLoader = nullptr;
// Forbids a running stylesheet every file and network access.
xsltSecurityPrefsPtr transformSecurity = nullptr;

bool isStylesheetBeingLoaded(const char* url)
{
    if (stylesheetBeingLoaded == nullptr || url == nullptr)
        return false;
    if (*stylesheetBeingLoaded == url)
        return true;
    // libxml2 may pass the path on in its escaped URI form.
    char* unescaped = xmlURIUnescapeString(url, 0, nullptr);
    const bool same = unescaped != nullptr && *stylesheetBeingLoaded == unescaped;
    xmlFree(unescaped);
    return same;
}

// Every external entity and DTD that a document names resolves to nothing, so that no local
// file and nothing from the network ever enters its text.
xmlParserInputPtr refusingEntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    if (isStylesheetBeingLoaded(url) && defaultEntityLoader != nullptr)
        return defaultEntityLoader(url, id, ctxt);
    if (ctxt == nullptr)
        return nullptr;
    return xmlNewStringInputStream(ctxt, BAD_CAST "");
}

// Parser options of every document these roads read: internal entities substituted, no
// external DTD, nothing from the network (external entities are refused by the loader).
constexpr int kDocumentParseOptions = XML_PARSE_NOENT | XML_PARSE_NONET;

// Reads through `container`'s member `file`, at most kMaxExtractBytes; a member's declared
// size never sizes an allocation.
void readMember(zzip_dir* container, ZZIP_FILE* file, std::string& bytes)
{
    char block[65536];
    while (bytes.size() < kMaxExtractBytes) {
        const std::size_t room = kMaxExtractBytes - bytes.size();
        const zzip_ssize_t got =
            zzip_file_read(file, block, room < sizeof block ? room : sizeof block);
        if (got < 0) {
            std::printf("error %d\n", zzip_error(container));
            return;
        }
        if (got == 0)
            return;
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

// Opens a zip container read-only, with the road's messages on standard output; null on
// failure. The container owns the descriptor from then on: closing it closes the descriptor.
zzip_dir* openContainer(const std::string& path)
{
    // O_NONBLOCK: a FIFO must not make the open wait; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        std::fputs("could not open input file", stdout);
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        std::fputs("could not open input file", stdout);
        return nullptr;
    }
    zzip_error_t error = ZZIP_NO_ERROR;
    zzip_dir* container = zzip_dir_fdopen(fd, &error);
    if (container == nullptr) {
        std::printf("error %d.\n", static_cast<int>(error));
        // zziplib closes the descriptor on every failure once it has its directory record;
        // only when that record could not even be allocated is the descriptor still ours.
        if (error == ZZIP_OUTOFMEM)
            ::close(fd);
    }
    return container;
}

} // namespace

void initXmlLibraries()
{
    static const bool done = [] {
        xmlInitParser();
        xsltInit();
        defaultEntityLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(refusingEntityLoader);
        transformSecurity = xsltNewSecurityPrefs();
        if (transformSecurity != nullptr) {
            xsltSetSecurityPrefs(transformSecurity, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
            xsltSetSecurityPrefs(transformSecurity, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
            xsltSetSecurityPrefs(transformSecurity, XSLT_SECPREF_CREATE_DIRECTORY,
                                 xsltSecurityForbid);
            xsltSetSecurityPrefs(transformSecurity, XSLT_SECPREF_READ_NETWORK,
                                 xsltSecurityForbid);
            xsltSetSecurityPrefs(transformSecurity, XSLT_SECPREF_WRITE_NETWORK,
                                 xsltSecurityForbid);
        }
        return true;
    }();
    (void)done;
}

xsltStylesheetPtr loadStylesheetFile(const std::string& path)
{
    initXmlLibraries();
    stylesheetBeingLoaded = &path;
    xsltStylesheetPtr style = xsltParseStylesheetFile(BAD_CAST path.c_str());
    stylesheetBeingLoaded = nullptr;
    return style;
}

xmlDocPtr parseXmlMemory(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > kMaxExtractBytes)
        return nullptr;
    initXmlLibraries();
    return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                         kDocumentParseOptions);
}

int xmlSinkWrite(void* context, const char* buffer, int len)
{
    if (context == nullptr || buffer == nullptr)
        return -1;
    auto* sink = static_cast<TextSink*>(context);
    if (sink->callback != nullptr)
        sink->callback(buffer, len, sink->userData);
    return len;
}

xmlOutputBufferPtr xmlOutputBufferCreateSink(TextSink* sink, xmlCharEncodingHandlerPtr encoder)
{
    xmlRegisterDefaultOutputCallbacks();
    xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(encoder);
    if (buffer == nullptr)
        return nullptr;
    buffer->context = sink;
    buffer->writecallback = xmlSinkWrite;
    buffer->closecallback = nullptr;
    return buffer;
}

int xsltSaveResultToCustome(TextSink* sink, xmlDocPtr result, xsltStylesheetPtr style)
{
    if (sink == nullptr || result == nullptr || style == nullptr)
        return -1;
    if (result->children == nullptr)
        return 0;

    const xmlChar* encoding = nullptr;
    for (xsltStylesheetPtr s = style; s != nullptr && encoding == nullptr; s = xsltNextImport(s))
        encoding = s->encoding;
    xmlCharEncodingHandlerPtr encoder = nullptr;
    if (encoding != nullptr) {
        encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding));
        if (encoder != nullptr && encoder->name != nullptr &&
            std::strcmp(encoder->name, "UTF-8") == 0)
            encoder = nullptr;
    }

    xmlOutputBufferPtr buffer = xmlOutputBufferCreateSink(sink, encoder);
    if (buffer == nullptr) {
        if (encoder != nullptr)
            xmlCharEncCloseFunc(encoder);
        return -1;
    }
    xsltSaveResultTo(buffer, result, style);
    return xmlOutputBufferClose(buffer);
}

void TextExtractor::transformToText(xmlDocPtr doc, xsltStylesheetPtr style)
{
    if (doc == nullptr || style == nullptr)
        return;
    xsltTransformContextPtr context = xsltNewTransformContext(style, doc);
    if (context == nullptr)
        return;
    if (transformSecurity != nullptr)
        xsltSetCtxtSecurityPrefs(transformSecurity, context);
    xmlDocPtr result = xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, context);
    TextSink sink{&TextExtractor::appendUtf8Chunk, this};
    beginChunks();
    xsltSaveResultToCustome(&sink, result, style);
    beginChunks();
    if (result != nullptr)
        xmlFreeDoc(result);
    xsltFreeTransformContext(context);
}

void TextExtractor::extractXml(const std::string& path)
{
    resetText();
    std::string bytes;
    bool truncated = false;
    if (!readRegularFile(path, kMaxExtractBytes, bytes, truncated))
        return;
    xmlDocPtr doc = parseXmlMemory(bytes);
    transformToText(doc, xmlStyle);
    if (doc != nullptr)
        xmlFreeDoc(doc);
}

void TextExtractor::extractMemberOf(zzip_dir* container, const std::string& member,
                                    xsltStylesheetPtr style)
{
    std::string bytes;
    ZZIP_FILE* file = zzip_file_open(container, member.c_str(), 0);
    if (file == nullptr) {
        const char* why = zzip_strerror_of(container);
        std::printf("error %d: %s\n", zzip_error(container), why ? why : "");
    } else {
        readMember(container, file, bytes);
    }
    xmlDocPtr doc = parseXmlMemory(bytes);
    transformToText(doc, style);
    if (doc != nullptr)
        xmlFreeDoc(doc);
    if (file != nullptr)
        zzip_file_close(file);
}

void TextExtractor::extractZipMember(const std::string& path, const std::string& member,
                                     xsltStylesheetPtr style)
{
    zzip_dir* container = openContainer(path);
    if (container == nullptr)
        return;
    extractMemberOf(container, member, style);
    zzip_dir_close(container);
}

int TextExtractor::extractOfficeXml(const std::string& path)
{
    zzip_dir* container = openContainer(path);
    if (container == nullptr)
        return 0;
    bool hasDocument = false;
    bool hasSharedStrings = false;
    std::vector<std::string> slides;
    ZZIP_DIRENT entry;
    while (zzip_dir_read(container, &entry)) {
        if (entry.d_name == nullptr)
            continue;
        const std::string name = entry.d_name;
        if (name == "word/document.xml")
            hasDocument = true;
        else if (name == "xl/sharedStrings.xml")
            hasSharedStrings = true;
        else if (name.find("ppt/slides/slide") != std::string::npos)
            slides.push_back(name);
    }

    // The chosen members are read through the container already open: reopening it for each
    // slide would parse a large directory once per slide.
    if (hasDocument)
        extractMemberOf(container, "word/document.xml", ooxmlDocumentStyle);
    else if (hasSharedStrings)
        extractMemberOf(container, "xl/sharedStrings.xml", ooxmlSharedStringsStyle);
    else
        for (const std::string& slide : slides)
            extractMemberOf(container, slide, ooxmlSlideStyle);
    zzip_dir_close(container);
    return 0;
}
