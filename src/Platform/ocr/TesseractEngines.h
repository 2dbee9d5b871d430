#pragma once

#include <QByteArray>
#include <QMutex>
#include <chrono>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// The process's text recognition engines that are not in use: one a language is kept for the next
// image (an engine takes a tenth of a second to start and holds megabytes of model, and serves one
// thread at a time). It is deleted, and its memory handed back, once no engine has been used for
// `idleLifetime`, or for `gracePeriod` after no image is said to wait; so is any when the
// application object goes, while the engine's library is still whole. Any thread; the idle times
// run on the main scheduler.
class TesseractEngines {
public:
    struct Deleter {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    using Engine = std::unique_ptr<tesseract::TessBaseAPI, Deleter>;

    static constexpr std::chrono::seconds idleLifetime { 60 };
    // Long enough for a burst of copies, each analysed before the next, to keep one engine.
    static constexpr std::chrono::seconds gracePeriod { 10 };

    static TesseractEngines& shared();

    // An idle engine for the language data in `dataPath` (empty: the system's), else a new one.
    // Throws ImageAnalysisError when the library or the data cannot be loaded.
    Engine take(const QByteArray& dataPath);
    // Keeps the engine for the next caller, unless one is kept already.
    void giveBack(const QByteArray& dataPath, Engine engine);
    // No image waits: the idle engines go after `gracePeriod` unless one is used meanwhile.
    void dropSoon();
    int idleCount() const;

private:
    struct Idle {
        QByteArray dataPath;
        Engine engine;
    };

    TesseractEngines() = default;
    void dropIdleAfter(std::chrono::seconds delay, quint64 generation);
    void dropIdle(quint64 generation);
    void close();

    mutable QMutex m_mutex;
    std::vector<Idle> m_idle;
    quint64 m_generation = 0;
    bool m_closed = false;
};
