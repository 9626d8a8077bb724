#pragma once

#include "keyrange.h"
#include "sap/result.h"
#include "sap/sapfield.h"
#include "typedcolumns.h"

#include <QStringList>
#include <QVector>

#include <memory>

class KeyRangeRun;
class RunHost;
struct RunPlan;

// Every key the table has, for a host that finds the rows deleted since its last load: read by
// key ranges over the key fields alone, with the user's filter and without the window the rows
// were read in, and handed to the host one by one, each value encoded as the output cell of its
// field would be.
class SourceKeys
{
public:
    // described: the run's output fields, whose types a key field takes when it is one of them.
    SourceKeys(RunHost &host, const RunPlan &settings, const QVector<KeyField> &keys,
               const QVector<SAPField> &described, qint32 blockSize, qint32 throttleSeconds,
               char emptyCellMarker);
    ~SourceKeys();

    // The key fields' names, for the host before the first key.
    const QStringList &fieldNames() const { return names; }
    // Starts the reading threads.
    void start();
    // After the run's stop: ends the calls in flight of its readers; from any thread.
    void cancelCalls();
    // On the producer's thread: every key, in key order. Ends when the keys are all handed
    // over, or (told to the host) when the reading failed or the run was stopped.
    Result handOver();

private:
    void encode(const char16_t *line, int units, const qint32 *offsets, const qint32 *lengths);

    RunHost &host;
    QStringList names;
    TypedColumns typed;
    char emptyCellMarker;
    std::vector<char> cellArea;
    std::vector<char *> cells;
    QStringList values;
    std::unique_ptr<KeyRangeRun> ranges;
};
