#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the model benchmarks share: the generated model folder and the process's own figures.
namespace ModelBench {

// A random model with the built-in model's dimensions in `folder` (written when the folder has
// none yet, about 2.2 GB); false when the generator failed.
bool ensureBuiltInShapeModel(const QString& folder);
// CPU time of the whole process (all threads), to tell the work from the waiting on a busy machine.
double cpuSeconds();
double loadAverage();
// Peak resident memory of this process, in GB (10⁹ bytes).
double peakResidentGigabytes();

// A program run to its end, with its standard output and its own peak resident memory (GB).
struct ChildRun {
    bool succeeded = false;
    QByteArray output;
    double peakGigabytes = 0;
};
ChildRun runMeasured(const QString& program, const QStringList& arguments);

} // namespace ModelBench
