#include "TesseractEngines.h"

#include "TesseractApi.h"
#include "Platform/ImageAnalysisError.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QCoreApplication>
#include <algorithm>
#include <omp.h>

void TesseractEngines::Deleter::operator()(tesseract::TessBaseAPI* api) const { TesseractApi::get().destroy(api); }

TesseractEngines& TesseractEngines::shared()
{
    static TesseractEngines* const engines = [] {
        // Deleting an engine uses the library's own globals, which go at exit in an order of their
        // own; the application object goes first, when every worker has finished.
        qAddPostRoutine([] { shared().close(); });
        return new TesseractEngines;
    }();
    return *engines;
}

TesseractEngines::Engine TesseractEngines::take(const QByteArray& dataPath)
{
    const TesseractApi& tess = TesseractApi::get();
    // The engine's parallel loops would run a team of threads inside each worker; with several
    // workers, or a busy machine, their spinning barriers make recognition many times slower.
    // Workers run them on their own thread: analyses run side by side instead.
    omp_set_max_active_levels(0);
    {
        const QMutexLocker lock(&m_mutex);
        const auto idle = std::find_if(m_idle.rbegin(), m_idle.rend(), [&](const Idle& entry) { return entry.dataPath == dataPath; });
        if (idle != m_idle.rend()) {
            Engine engine = std::move(idle->engine);
            m_idle.erase(std::next(idle).base());
            return engine;
        }
    }
    Engine engine(tess.create());
    tess.setVariable(engine.get(), "debug_file", "/dev/null");
    if (tess.init(engine.get(), dataPath.isEmpty() ? nullptr : dataPath.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw ImageAnalysisError("The text recognition data could not be loaded");
    tess.setPageSegMode(engine.get(), tesseract::PSM_AUTO);
    return engine;
}

void TesseractEngines::giveBack(const QByteArray& dataPath, Engine engine)
{
    quint64 generation = 0;
    bool closed = false;
    {
        const QMutexLocker lock(&m_mutex);
        generation = ++m_generation;
        closed = m_closed;
        const bool kept = std::any_of(m_idle.begin(), m_idle.end(), [&](const Idle& idle) { return idle.dataPath == dataPath; });
        if (!closed && !kept)
            m_idle.push_back({ dataPath, std::move(engine) });
    }
    // One a language serves the next image: those that a burst of images made side by side go
    // now, on this worker, as do all once the application is going.
    engine.reset();
    if (closed)
        return;
    dropIdleAfter(idleLifetime, generation);
}

void TesseractEngines::dropSoon()
{
    quint64 generation = 0;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_closed || m_idle.empty())
            return;
        generation = m_generation;
    }
    dropIdleAfter(gracePeriod, generation);
}

int TesseractEngines::idleCount() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_idle.size());
}

void TesseractEngines::dropIdleAfter(std::chrono::seconds delay, quint64 generation)
{
    // Only a look that finds nothing given back since it was asked for drops anything.
    Platform::mainScheduler().postAfter(delay, [this, generation] { dropIdle(generation); });
}

void TesseractEngines::dropIdle(quint64 generation)
{
    std::vector<Idle> dropped;
    {
        const QMutexLocker lock(&m_mutex);
        if (generation != m_generation)
            return;
        dropped.swap(m_idle);
    }
    if (dropped.empty())
        return;
    dropped.clear();
    // The dictionaries outlive their engines in the library's cache: a few MB.
    const TesseractApi& tess = TesseractApi::get();
    tess.clearPersistentCache(nullptr);
    tess.releaseLibraryPages();
    Platform::releaseFreeMemory();
}

void TesseractEngines::close()
{
    std::vector<Idle> dropped;
    const QMutexLocker lock(&m_mutex);
    m_closed = true;
    dropped.swap(m_idle);
}
