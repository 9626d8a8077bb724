#pragma once

#include "readercolumns.h"
#include "readerthread.h"
#include "runplan.h"
#include "sap/readrequest.h"
#include "sap/result.h"
#include "sap/sapconnection.h"
#include "typedcolumns.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>

#include <memory>
#include <vector>

class KeyRangeRun;
class RunHost;

// How the rows of a block are put together: from the primary connection's line alone, or from
// the lines of the same index of every connection.
enum class Assembly
{
    Single,
    Merged
};

// One run of an action, from planning to close: the run's parameters and window, the row
// buffer, the column groups of its connections, the started readers and the semaphores between
// them and the row producer. The primary connection is the action's own (the panel uses it
// too); the run drives it on the thread that produces the rows and never starts it as a thread.
class ExtractionRun
{
public:
    // What a stop releases, so that every wait of a run ends at once: the producer's waits for
    // the readers and between blocks ask for at most (readers - 1) and 1 permits, a reader's
    // waits for one permit, or one more than its wake semaphore holds.
    static constexpr int runStopPermits = 1000;
    static constexpr int readerStopPermits = SapConnection::wakePermits;

    explicit ExtractionRun(RunHost &host);
    // Stops, wakes and joins the started readers that are still there.
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun &) = delete;
    ExtractionRun &operator=(const ExtractionRun &) = delete;

    // The row producer's steps, on the thread that calls the row producer: the plan delivers
    // the first row, each next row one more, in the read mode the plan chose.
    Result plan();
    Result nextRow() { return (this->*nextRow_)(); }
    // Waits until every started reader has handed over its block. Failed when the run must end
    // instead: it is no longer going (a reader failed, a stop came) or the readers' blocks do
    // not hold the same number of rows as the primary connection's.
    Result waitForStartedReaders();

    // Ends every wait of the run at once; from any thread.
    void wakeAll();
    // Stops the started readers, waits for their threads and closes their connections.
    void finish();

    // The request for the next block over a connection that reads fieldNames; read by the
    // started readers while the producer waits for them.
    ReadRequest blockRequest(const QStringList &fieldNames) const;
    // The number of connections: the primary one and the started readers.
    qsizetype connectionCount() const { return qsizetype(startedReaders.size()) + 1; }

    RunHost &host;
    SapConnection &primary;
    // The settings, as the planning took them.
    RunPlan settings;
    ReaderColumns primaryColumns;
    // Created by the planning; only the producer's thread changes the list, under readersMutex.
    std::vector<std::unique_ptr<SAPReaderThread>> startedReaders;
    QMutex readersMutex;

    // The run's parameters, read from the settings by the planning.
    qint32 blockSize = 0;
    qint32 throttleSeconds = 0;
    char emptyCellMarker = char(0x81);
    QStringList inputColumns;

    // The window: written by the producer only while no started reader is inside a block call.
    quint32 rowsInBlock = 0;
    quint32 rowInBlock = 0;
    quint32 rowSkip = 0;
    quint32 rowsLeft = 0;
    bool rowLimited = false;

    // The row buffer block: field positions, then the cell area of one output row.
    qint32 *fieldStarts = nullptr;
    char *cellBuffer = nullptr;

    QSemaphore blocksReadySemaphore;
    QSemaphore throttleSemaphore;

    // The table's rows as the run counted them at its start; -1 when it did not.
    qint64 countedRows = -1;

    // The conversion of cells by field type, when typedValues is on.
    TypedColumns typedColumns;
    // The run by key ranges, when keyRanges is on: it reads over connections of its own.
    std::unique_ptr<KeyRangeRun> keyRangeRun;

private:
    Result nextRowSingle();
    Result nextRowMerged();
    Result nextRowKeyRanges();
    // The planning's steps, in the order plan() takes them.
    Result readNumberSettings();
    Result chooseFields();
    Result readWindow();
    Result allocateRowBuffer(qint64 rowEnd);
    Result planKeyRanges();
    Result planOneConnection(qint64 rowEnd);
    Result startReaders(const QList<QList<int>> &groups, qint64 rowEnd);
    Result planSeveralConnections(qint64 rowEnd);
    // Done when the current block is used up.
    Result changeBlock(Assembly assembly);
    // Sets the action's expected row count; Failed when a count broke the connection and it
    // could not be opened again.
    Result takeExpectedRowCount();

    Result (ExtractionRun::*nextRow_)() = &ExtractionRun::nextRowSingle;
};
