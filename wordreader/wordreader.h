// The Word reader's public entry for the text extraction: screening, the output target and
// the conversion. Kept free of the output module's own types, so that it can be included
// beside the extraction's headers.
#pragma once

#include <cstddef>
#include <cstdio>

#include "wordreader/convert.h"
#include "wordreader/detect.h"
#include "wordreader/messages.h"

struct OutputTarget;

// The output target of one conversion (see wordreader/output.h).
OutputTarget* createOutputTarget(const char* taskName, const char* fileName);
void destroyOutputTarget(OutputTarget* target);

// Sets the target's text callback and the pointer handed to it.
void setOutputCallback(OutputTarget* target, TextCallback callback, void* callbackData);
