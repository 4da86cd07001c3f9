// A recording text callback for tests: collects every piece the Word reader's output delivers.
#include "tests/support/word_recorder.h"

#include "wordreader/output.h"

void recordText(const char* text, size_t length, void* userData)
{
    // userData is the TextRecorder that attachRecorder stored as callbackData.
    TextRecorder* recorder = static_cast<TextRecorder*>(userData);
    recorder->pieces.emplace_back(text, length);
    recorder->text.append(text, length);
}

void attachRecorder(OutputTarget* target, TextRecorder* recorder)
{
    target->textCallback = recordText;
    target->callbackData = recorder;
}

bool isStrictUtf8(const char* bytes, size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        unsigned char b = s[i];
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // Continuation bytes and 0xF8 and above give 0, which is rejected.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || n > length - i)
            return false;
        // 0x7F >> n keeps the lead byte's payload bits, for example 0x1F when n is 2.
        unsigned long cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The smallest code point for each length rejects overlong forms. C0 80 decodes to 0,
        // which is below 0x80.
        const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}
