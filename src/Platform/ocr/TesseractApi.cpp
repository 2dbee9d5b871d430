/*
 * Loads the Tesseract library at run time, resolves its C functions into a table and notes which
 * memory pages can be given back to the kernel. load() compares the loaded objects before and
 * after, so dependencies that came in with the library are covered too. get() does this once and
 * hands out the same table from then on, and releaseLibraryPages() works on the ranges recorded in
 * it.
 */
#include "TesseractApi.h"

#include "Platform/ImageAnalysisError.h"

#include <QLibrary>
#include <link.h>
#include <optional>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Objects are told apart by name alone, a null name counting as empty. The callback returns 0 to
// keep the walk going.
std::set<std::string> loadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

// An object whose code the loader patched has written pages among its read-only ones.
bool hasTextRelocations(const dl_phdr_info& info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        // An object can announce text relocations by an entry of their own or by a bit in its
        // flags entry, so both are checked. DT_NULL ends the table.
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr); entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// The segments without write permission of the objects loaded since `before`: their pages are
// never written, so dropping them loses nothing.
std::vector<TesseractApi::PageRange> readOnlySegmentsSince(const std::set<std::string>& before)
{
    struct Walk {
        const std::set<std::string>& before;
        const quintptr page;
        std::vector<TesseractApi::PageRange> ranges;
    } walk { before, quintptr(sysconf(_SC_PAGESIZE)), {} };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& walk = *static_cast<Walk*>(data);
            // Dropping a patched page would bring back the file's unpatched code, so objects with
            // text relocations are left out whole.
            if (!info->dlpi_name || walk.before.count(info->dlpi_name) || hasTextRelocations(*info))
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                // A writable segment may hold changes that exist only in memory.
                if (header.p_type != PT_LOAD || (header.p_flags & PF_W))
                    continue;
                // Whole pages inside the segment only: its edges may share a page with a written one.
                const quintptr first = (info->dlpi_addr + header.p_vaddr + walk.page - 1) / walk.page * walk.page;
                // The start rounds up and the end down: with 4096-byte pages, a segment from
                // 0x1100 to 0x4200 gives 0x2000 to 0x4000.
                const quintptr end = (info->dlpi_addr + header.p_vaddr + header.p_memsz) / walk.page * walk.page;
                // A segment within one page, such as 0x1100 to 0x1200, rounds to an end before its
                // start, and the length would wrap around.
                if (end > first)
                    walk.ranges.push_back({ first, size_t(end - first) });
            }
            return 0;
        },
        &walk);
    return walk.ranges;
}

std::optional<TesseractApi> load()
{
    // Taken before the load, or the library would count as already present and yield no ranges.
    const std::set<std::string> before = loadedObjects();
    // Destroying the QLibrary object doesn't unload the library, so the resolved pointers outlive
    // this function.
    QLibrary library(QStringLiteral("tesseract"), QUORVEL_TESSERACT_SOVERSION);
    if (!library.load())
        return std::nullopt;
    bool complete = true;
    // The cast takes its type from the table's field, so the signature declared there decides how
    // the function is called. A missing symbol only clears `complete`.
    auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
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
    // One missing function rejects the whole table, so callers need not test single entries.
    if (!complete)
        return std::nullopt;
    api.libraryPages = readOnlySegmentsSince(before);
    return api;
}

} // namespace

// The first call loads, even when several threads arrive together. A failed load is remembered as
// well: later calls throw again without another attempt.
const TesseractApi& TesseractApi::get()
{
    // The library stays loaded for the rest of the process: engines live in worker threads.
    static const std::optional<TesseractApi> api = load();
    if (!api)
        throw ImageAnalysisError("The text recognition engine could not be loaded");
    return *api;
}

// May be called repeatedly, as the ranges stay fixed after loading. The result of madvise() is not
// needed: a refused range simply stays in memory.
void TesseractApi::releaseLibraryPages() const
{
    // Private file mappings: a page dropped is read again from the file when touched.
    for (const PageRange& range : libraryPages)
        madvise(reinterpret_cast<void*>(range.start), range.length, MADV_DONTNEED);
}
