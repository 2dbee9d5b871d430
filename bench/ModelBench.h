#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// What the model benchmarks share: the generated model folder, the process's own figures and
// llama.cpp as a peer.
namespace ModelBench {

// A random model with the built-in model's dimensions in `folder` (written when the folder has
// none yet, about 2.2 GB); false when the generator failed.
bool ensureBuiltInShapeModel(const QString& folder);
// CPU time of the whole process (all threads), to tell the work from the waiting on a busy machine.
double cpuSeconds();
// CPU time of one thread of this process, by its kernel id.
double threadCpuSeconds(pid_t thread);
// CPU time of another process, by its id; 0 when it is gone.
double processCpuSeconds(pid_t process);
double loadAverage();
// Peak resident memory of this process, in GB (10⁹ bytes).
double peakResidentGigabytes();
// Resident memory of this process now, in GB, and the part of it that maps files.
double residentGigabytes();
double fileResidentGigabytes();
// The size of the largest cache the processor has, in bytes; 0 when the system does not say.
qint64 lastLevelCacheBytes();

// A program run to its end, with its standard output and its own peak resident memory (GB).
struct ChildRun {
    bool succeeded = false;
    QByteArray output;
    double peakGigabytes = 0;
};
ChildRun runMeasured(const QString& program, const QStringList& arguments);

// llama.cpp's llama-bench on the same weights as GGUF Q6_K, from a folder made by
// scripts/build-llama-peer named by LLAMA_PEER; LLAMA_THREADS lists its thread counts.
struct LlamaPeer {
    QString bench;
    QString model;
    QString threads;
    double peakGigabytes = 0;
};
std::optional<LlamaPeer> findLlamaPeer();

// The best prompt and decode speeds (tokens/s) over the peer's thread counts.
struct PeerRates {
    double prompt = 0;
    double decode = 0;
};
std::optional<PeerRates> runLlamaPeer(LlamaPeer& peer, int promptLength, int decodeLength);

} // namespace ModelBench
