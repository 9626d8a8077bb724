#pragma once

#include <globalparameters.h>

#include <QString>

#include <memory>

class SAPReader;

// One action of a benchmark: the demo logon, no waits between blocks.
struct BenchAction
{
    explicit BenchAction(const QString &table);
    ~BenchAction();
    GlobalParameters globals;
    std::unique_ptr<SAPReader> reader;
};

// The process's peak resident memory in kB, -1 when it cannot be read.
long peakResidentKb();

// Runs the producer on a thread, stops the run after `afterMs` as the host does and returns the
// milliseconds from stop to the producer's return (-1 when it returned before the stop).
double stopLatencyMs(BenchAction &action, int afterMs);
