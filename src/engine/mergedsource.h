#pragma once

#include "pagedsource.h"
#include "readercolumns.h"
#include "readerthread.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>

#include <memory>
#include <vector>

// The rows of a line too wide for one connection: the fields in groups, each group over a
// connection of its own, the primary one on the producer's thread and every other one on a
// started reader's. Each block is read over all of them at once; row i of the output puts
// together line i of every connection.
class MergedSource final : public PagedSource
{
public:
    // What a stop releases on the hand-over: more than the producer's wait ever asks for.
    static constexpr int stopPermits = 1000;

    MergedSource(ExtractionRun &run, QList<QList<int>> groups, qint64 rowEnd);
    ~MergedSource() override;

    Result plan() override;
    Result nextRow() override;
    void wake() override;
    void finish() override;

    // From a started reader's thread: its block is there, or it left its loop.
    void blockHandedOver() { SyncPoints::release(blocksReady); }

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

    const QList<QList<int>> groups;
    ReaderColumns primaryColumns;
    // Made by the planning; only the producer's thread changes the list, under readersMutex.
    std::vector<std::unique_ptr<SAPReaderThread>> startedReaders;
    QMutex readersMutex;
    // The hand-over: one permit a reader's block.
    QSemaphore blocksReady;

    friend class EngineProbe;
};
