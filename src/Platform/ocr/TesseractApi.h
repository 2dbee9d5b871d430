#pragma once

#include <QtGlobal>
#include <tesseract/capi.h>
#include <vector>

// The text recognition engine's C interface, resolved from its shared library on first use. The
// library pulls in network, TLS, archive and image codec libraries that together map several
// megabytes; most sessions never read text from an image, so the app does not link it.
struct TesseractApi {
    decltype(&TessBaseAPICreate) create;
    decltype(&TessBaseAPIDelete) destroy;
    decltype(&TessBaseAPISetVariable) setVariable;
    decltype(&TessBaseAPIInit2) init;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode;
    decltype(&TessBaseAPISetImage) setImage;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution;
    decltype(&TessBaseAPIRecognize) recognize;
    decltype(&TessBaseAPIClear) clear;
    decltype(&TessBaseAPIGetIterator) iterator;
    decltype(&TessResultIteratorDelete) deleteIterator;
    decltype(&TessResultIteratorNext) next;
    decltype(&TessResultIteratorConfidence) confidence;
    decltype(&TessResultIteratorGetUTF8Text) text;
    decltype(&TessDeleteText) deleteText;
    // Deletes the dictionaries that no engine uses any more, which the library otherwise keeps for
    // the life of the process; takes no engine.
    decltype(&TessBaseAPIClearPersistentCache) clearPersistentCache;

    // Loads the library the first time (from any thread); throws ImageAnalysisError when it or one
    // of its functions is missing.
    static const TesseractApi& get();

    // Lets go of this process's hold on the read-only pages (code and constant data) of the
    // libraries that came with the engine, about 10 MB once an image was read: they stay in the
    // system's file cache, and an engine that starts again maps them back. For when no engine is
    // left; any thread.
    void releaseLibraryPages() const;

    struct PageRange {
        quintptr start = 0;
        size_t length = 0;
    };
    // The never-written segments of the libraries the engine brought in.
    std::vector<PageRange> libraryPages;
};
