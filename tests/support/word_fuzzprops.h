// Shared body of the property-reader fuzz entries: builds a document of one Word generation
// from the fuzzer's bytes, runs the version's property and note readers, then walks the lists
// the way the conversion does.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as a flat file (Word for DOS, Word 1/2): a header of headerSize bytes, then text.
void fuzzFlatDocumentProperties(const uint8_t* data, size_t size, size_t headerSize, int version);

// The bytes as a compound file (Word 6/7, Word 97): two bytes give the length of the
// "WordDocument" stream that follows, the rest is the table stream "1Table".
void fuzzCompoundDocumentProperties(const uint8_t* data, size_t size, int version);
