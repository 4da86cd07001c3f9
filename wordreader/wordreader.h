// The Word reader's public entry for the text extraction: screening, output target and
// conversion.
#pragma once

#include "wordreader/convert.h"
#include "wordreader/detect.h"
#include "wordreader/messages.h"
#include "wordreader/output.h"
