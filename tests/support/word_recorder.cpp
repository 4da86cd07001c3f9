// A recording text callback for tests: collects every piece the Word reader's output delivers.
#include "tests/support/word_recorder.h"

#include "wordreader/output.h"

void recordText(const char* text, size_t length, void* userData)
{
    TextRecorder* recorder = static_cast<TextRecorder*>(userData);
    recorder->pieces.emplace_back(text, length);
    recorder->text.append(text, length);
}

void attachRecorder(OutputTarget* target, TextRecorder* recorder)
{
    target->textCallback = recordText;
    target->callbackData = recorder;
}
