// The XSLT text roads' shared machinery: the one-time set-up of the XML libraries (entity and
// file-access refusals), stylesheet loading, and the sink that hands a transformation's
// serialised result to a text callback.
#pragma once

#include <string>

#include <libxml/xmlIO.h>
#include <libxslt/xsltInternals.h>

#include "core/textextractor.h"

// The context of one save: every block the output buffer writes goes to callback.
struct TextSink {
    TextChunkCallback callback;
    void* userData;
};

// Serialises `result` by the output declaration of `style` into `sink`. -1 when an argument
// is null or no output buffer could be made, 0 when the result document is empty, otherwise
// what closing the output buffer returns (bytes written, negative on a write error).
int xsltSaveResultToCustome(TextSink* sink, xmlDocPtr result, xsltStylesheetPtr style);

// An output buffer that converts through `encoder` (null: bytes pass unchanged) and writes
// to `sink` through xmlSinkWrite. Null when it cannot be allocated.
xmlOutputBufferPtr xmlOutputBufferCreateSink(TextSink* sink, xmlCharEncodingHandlerPtr encoder);

// The output buffer's write callback: -1 for a null context or bytes, else `len`.
int xmlSinkWrite(void* context, const char* buffer, int len);

// Initialises libxml2 and libxslt once for the process: no global clean-up ever follows.
// Installs an external-entity loader that refuses everything but the stylesheet currently
// being loaded, and security preferences that forbid stylesheets any file or network access.
void initXmlLibraries();

// Parses one of our stylesheet files; null when it cannot be loaded (libxslt reports why on
// standard error).
xsltStylesheetPtr loadStylesheetFile(const std::string& path);

// Parses an XML document held in memory with internal entities substituted and nothing
// external loaded. Null when the bytes do not parse.
xmlDocPtr parseXmlMemory(const std::string& bytes);
