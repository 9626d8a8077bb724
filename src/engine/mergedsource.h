#pragma once

#include "pagedsource.h"
#include "readercolumns.h"
#include "readerthread.h"

#include "sap/stopsignal.h"

#include <QList>
#include <QMutex>

#include <memory>
#include <vector>

// The rows of a line too wide for one connection: the fields in groups, each group over a
// connection of its own, the primary one on the producer's thread and every other one on a
// started reader's. Each block is read over all of them at once; row i of the output puts
// together line i of every connection.
class MergedSource final : public PagedSource
{
public:
    MergedSource(ExtractionRun &run, QList<QList<int>> groups, qint64 rowEnd);
    ~MergedSource() override;

    Result plan() override;
    Result nextRow() override;
    void cancelCalls() override;
    void finish() override;

    // From a started reader's thread: its block is there; waits for the producer to ask for
    // the next one (blocks counts those it read). False when the run stopped first.
    bool handOver(SAPReaderThread &reader, quint64 &blocks);
    // From a started reader's thread, as it leaves its loop.
    void readerLeft();

private:
    void beforeBlock() override;
    Result afterBlock() override;
    Result startReaders();
    // Waits until every started reader has handed over its block. Ends the run instead when it
    // is no longer going (a reader failed, a stop came) or the readers' blocks do not hold the
    // rows of one window as the primary connection's; the block is then the rows they all have.
    Result waitForStartedReaders();
    // Whether two connections' blocks of one window can be put together line by line.
    static bool alignedBlocks(const DataBlock &a, const DataBlock &b);
    qsizetype connectionCount() const { return qsizetype(startedReaders.size()) + 1; }

    // Shared, under the hand-over's lock: the blocks the producer asked for after the first,
    // the readers that handed over the block of the window in hand, and those that left.
    StopSignal::Wait handover;
    quint64 blocksAsked = 0;
    int handedOver = 0;
    int readersGone = 0;

    // The producer's: the groups, its own columns and its last block, and the readers (made by
    // the planning; only the producer changes the list, under readersMutex, which stop takes
    // too). Each reader's own state is its SAPReaderThread.
    const QList<QList<int>> groups;
    ReaderColumns primaryColumns;
    DataBlock primaryBlock;
    std::vector<std::unique_ptr<SAPReaderThread>> startedReaders;
    QMutex readersMutex;

    friend class EngineProbe;
};
