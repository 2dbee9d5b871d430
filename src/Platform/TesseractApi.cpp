/*
 * Loads the Tesseract library at run time and fills a table with its C functions. load() gives
 * either the whole table or none, and TesseractApi::get() keeps that first outcome for the
 * process, turning a failure into an exception.
 */
#include "TesseractApi.h"

#include "ImageAnalysisError.h"

#include <QLibrary>
#include <optional>

namespace {

std::optional<TesseractApi> load()
{
    // Destroying a QLibrary does not unload it, so the resolved pointers outlive this local
    // object.
    QLibrary library(QStringLiteral("tesseract"), QUORVEL_TESSERACT_SOVERSION);
    if (!library.load())
        return std::nullopt;
    bool complete = true;
    auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        // One missing symbol keeps this false whatever resolves later, so callers never meet a
        // null function.
        complete = complete && function;
    };
    TesseractApi api {};
    resolve(api.create, "TessBaseAPICreate");
    resolve(api.destroy, "TessBaseAPIDelete");
    resolve(api.setVariable, "TessBaseAPISetVariable");
    resolve(api.init, "TessBaseAPIInit2");
    resolve(api.setPageSegMode, "TessBaseAPISetPageSegMode");
    resolve(api.setImage, "TessBaseAPISetImage");
    resolve(api.setSourceResolution, "TessBaseAPISetSourceResolution");
    resolve(api.recognize, "TessBaseAPIRecognize");
    resolve(api.clear, "TessBaseAPIClear");
    resolve(api.iterator, "TessBaseAPIGetIterator");
    resolve(api.deleteIterator, "TessResultIteratorDelete");
    resolve(api.next, "TessResultIteratorNext");
    resolve(api.confidence, "TessResultIteratorConfidence");
    resolve(api.text, "TessResultIteratorGetUTF8Text");
    resolve(api.deleteText, "TessDeleteText");
    resolve(api.clearPersistentCache, "TessBaseAPIClearPersistentCache");
    if (!complete)
        return std::nullopt;
    return api;
}

} // namespace

const TesseractApi& TesseractApi::get()
{
    // The library stays loaded for the rest of the process: engines live in worker threads.
    static const std::optional<TesseractApi> api = load();
    // A failed load is remembered too: later calls throw again without another attempt.
    if (!api)
        throw ImageAnalysisError("The text recognition engine could not be loaded");
    return *api;
}
