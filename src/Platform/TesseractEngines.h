#pragma once

#include <QByteArray>
#include <QMutex>
#include <chrono>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// The text recognition engines not in use, for reuse: an engine costs a tenth of a second to start
// and some tens of megabytes, and one engine serves one thread at a time. Engines left unused for
// `idleLifetime` are deleted, and their memory handed back to the system. Any thread.
class TesseractEngines : public std::enable_shared_from_this<TesseractEngines> {
public:
    struct Deleter {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    using Engine = std::unique_ptr<tesseract::TessBaseAPI, Deleter>;

    static constexpr std::chrono::seconds idleLifetime { 60 };

    // `dataPath` is the folder of "eng.traineddata"; empty means the system's folder.
    static std::shared_ptr<TesseractEngines> create(QByteArray dataPath);

    // An idle engine, else a new one; throws ImageAnalysisError when the engine cannot start.
    Engine take();
    // Keeps the engine for the next caller until it has been idle for `idleLifetime`.
    void giveBack(Engine engine);
    int idleCount() const;

private:
    explicit TesseractEngines(QByteArray dataPath);
    void dropIdleEngines(quint64 generation);

    const QByteArray m_dataPath;
    mutable QMutex m_mutex;
    std::vector<Engine> m_idle;
    quint64 m_generation = 0;
};
