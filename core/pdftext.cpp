// PDF text through poppler's TextOutputDev, with poppler's own diagnostics silenced.
#include "core/pdftext.h"

#include <memory>

#include <Error.h>
#include <GlobalParams.h>
#include <Object.h>   // before Dict.h, which needs it complete
#include <Dict.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <XRef.h>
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

// A document's output intent (the ICC profile every PDF/A file carries) makes poppler build
// colour transforms for every page it displays, which costs more than the text of the page;
// colours play no part in the text. The catalogue is replaced, in memory only, by a copy
// without it, so that the pages are read as those of any other document.
void dropOutputIntents(PDFDoc& doc)
{
    XRef* xref = doc.getXRef();
    const Object catalogue = xref->getCatalog();
    if (!catalogue.isDict() || !catalogue.getDict()->hasKey("OutputIntents"))
        return;
    Dict* copy = catalogue.getDict()->copy(xref);
    copy->remove("OutputIntents");
    const Object replacement(copy);
    xref->setModifiedObject(&replacement, xref->getRoot());
}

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
            dropOutputIntents(*doc);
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
