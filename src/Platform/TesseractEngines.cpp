/*
 * Keeps idle recognition engines in a pool behind one mutex. take() reuses an engine or starts
 * one, and giveBack() returns it and schedules a later look that may empty the pool. Starting
 * engines and deleting dropped ones is slow and happens outside the lock.
 */
#include "TesseractEngines.h"

#include "ImageAnalysisError.h"
#include "Platform.h"
#include "Scheduler.h"
#include "TesseractApi.h"

void TesseractEngines::Deleter::operator()(tesseract::TessBaseAPI* api) const { TesseractApi::get().destroy(api); }

std::shared_ptr<TesseractEngines> TesseractEngines::create(QByteArray dataPath)
{
    // make_shared cannot reach the private constructor. Shared ownership is required, as
    // giveBack() calls weak_from_this().
    return std::shared_ptr<TesseractEngines>(new TesseractEngines(std::move(dataPath)));
}

TesseractEngines::TesseractEngines(QByteArray dataPath)
    : m_dataPath(std::move(dataPath))
{
}

TesseractEngines::Engine TesseractEngines::take()
{
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            Engine engine = std::move(m_idle.back());
            m_idle.pop_back();
            return engine;
        }
    }
    const TesseractApi& tess = TesseractApi::get();
    Engine engine(tess.create());
    tess.setVariable(engine.get(), "debug_file", "/dev/null");
    // On a throw the unique_ptr deletes the half-started engine.
    if (tess.init(engine.get(), m_dataPath.isEmpty() ? nullptr : m_dataPath.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw ImageAnalysisError("The text recognition data could not be loaded");
    tess.setPageSegMode(engine.get(), tesseract::PSM_AUTO);
    return engine;
}

void TesseractEngines::giveBack(Engine engine)
{
    quint64 generation = 0;
    {
        const QMutexLocker lock(&m_mutex);
        m_idle.push_back(std::move(engine));
        generation = ++m_generation;
    }
    // Only the look after the last use finds the engines still idle.
    std::weak_ptr<TesseractEngines> weak = weak_from_this();
    // The weak pointer lets the pool die while a look is pending.
    Platform::mainScheduler().postAfter(idleLifetime, [weak, generation] {
        if (const auto self = weak.lock())
            self->dropIdleEngines(generation);
    });
}

int TesseractEngines::idleCount() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_idle.size());
}

void TesseractEngines::dropIdleEngines(quint64 generation)
{
    std::vector<Engine> dropped;
    {
        const QMutexLocker lock(&m_mutex);
        // With returns at 0 s and 40 s, the look at 60 s carries 1, finds 2 and leaves; the one at
        // 100 s matches and drops the idle engines.
        if (generation != m_generation)
            return;
        dropped.swap(m_idle);
    }
    if (dropped.empty())
        return;
    // The engines must be deleted first, or there would be nothing to hand back.
    dropped.clear();
    Platform::releaseFreeMemory();
}
