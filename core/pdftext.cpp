// PDF text through poppler's TextOutputDev, with poppler's own diagnostics silenced.
#include "core/pdftext.h"

#include <memory>

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

namespace {

struct Delivery {
    void (*callback)(const char*, int, void*);
    void* userData;
};

// poppler calls its output function with the stream first.
void popplerOutput(void* stream, const char* text, int length)
{
    const auto* delivery = static_cast<const Delivery*>(stream);
    delivery->callback(text, length, delivery->userData);
}

// poppler's messages about damaged documents are of no use to anyone here, and must not
// reach standard output.
void silentPopplerError(ErrorCategory, Goffset, const char*) {}

} // namespace

int pdfToText(const std::string& path, void (*callback)(const char*, int, void*),
              void* userData)
{
    // poppler's global parameters are set up once for the process: their base-font set-up
    // costs more than the text of a small document, and they are the same for every one.
    static const bool ready = [] {
        setErrorCallback(silentPopplerError);
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setupBaseFonts(nullptr);
        globalParams->setTextEncoding("UTF-8");
        return true;
    }();
    (void)ready;

    int result = -1;
    {
        auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
        if (doc->isOk() && doc->okToCopy()) {
            Delivery delivery{callback, userData};
            // Reading order: no physical layout, no fixed pitch, no raw content order.
            TextOutputDev device(popplerOutput, &delivery, false, 0, false);
            if (device.isOk())
                doc->displayPages(&device, 1, doc->getNumPages(), 72, 72, 0,
                                  false /* media box */, true /* crop */, false /* printing */);
            result = 0;
        }
    }
    return result;
}
