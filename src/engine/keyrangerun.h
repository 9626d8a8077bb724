#pragma once

#include "blocksizepolicy.h"
#include "connectionbudget.h"
#include "consistentrange.h"
#include "keyrange.h"
#include "keyrangeplan.h"
#include "sap/result.h"
#include "sap/tablecall.h"
#include "snapshotcheck.h"

#include <QThread>

#include "sap/connectionowner.h"
#include "sap/stopsignal.h"

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class RunHost;
struct RunPlan;

// The rows of one range read whole over every column group, ordered by key.
struct RangeRows
{
    // Every answer of the range's calls; a deque, so that the lines stay where they are.
    std::deque<TableAnswer> answers;
    // lines[g][i]: where the range's i-th row in key order has its columns of group g.
    QVector<QVector<ConsistentRange::Line>> lines;
    // The rows, in key order, that still changed after their re-reads.
    QVector<QStringList> torn;
    int rows() const { return lines.isEmpty() ? 0 : int(lines.constFirst().size()); }
    const TableAnswer &answer(int group, int row) const
    {
        return answers[size_t(lines[group][row].answer)];
    }
    const char16_t *line(int group, int row) const
    {
        return answer(group, row).line(lines[group][row].line);
    }
};

// A run that reads the table by key ranges: up to parallelReads ranges at once, each over its
// own connections (one per column group), delivered in key order.
class KeyRangeRun
{
public:
    // Reads the table's ranges of `keys` as the layout says, the first `skip` rows left out.
    KeyRangeRun(RunHost &host, const RunPlan &settings, qint32 blockSize, qint32 throttleSeconds,
                QVector<KeyField> keys, KeyRangeLayout layout, double expectedRows, quint32 skip);
    ~KeyRangeRun();

    // Starts the reading threads.
    void start();
    // After the run's stop: ends the calls in flight of every reader; from any thread.
    void cancelCalls();

    // The next row to deliver, on the producer's thread: the range that holds it, with its
    // place in the range's key order in rowInRange; null when the table is read, or the run
    // failed or stopped.
    const RangeRows *nextRow(int &rowInRange);

    const std::vector<OutputColumn> &columns() const { return outputColumns; }
    // The rows of the delivered ranges that may combine two moments; the producer's.
    const SnapshotCheck::TornRows &tornRows() const { return torn; }
    // The block size the run settled on, when the server made it smaller; empty otherwise.
    QString settledNotice() const { return blockSizes.settledNotice(); }

private:
    class RangeReader;
    // What the readers' connections see of the run: the stop of this reading, inside the run's,
    // so that the reading can end (its rows delivered, the keys read next) while the run goes on.
    class ReadingOwner final : public ConnectionOwner
    {
    public:
        ReadingOwner(RunHost &host, StopSignal &stop) : host(host), stop(stop) {}
        LogonSettings logonSettings() const override;
        RetryPolicy retryPolicy() const override;
        bool runIsGoing() const override;
        void notice(const SapNotice &notice) override;
        void fail(const SapError &error) override;
        StopSignal &stopSignal() override { return stop; }

    private:
        RunHost &host;
        StopSignal &stop;
    };
    // A range of the table in the order of delivery: waiting to be read, being read by one
    // reader, or read (its rows wait to be delivered).
    struct QueuedRange
    {
        enum class State
        {
            Waiting,
            BeingRead,
            Read
        } state = State::Waiting;
        KeyRange range;
        double expectedRows = 0;
        std::unique_ptr<RangeRows> rows;
    };
    // What reading one range came to: its rows, or the parts it is to be read in instead.
    struct RangeRead
    {
        std::unique_ptr<RangeRows> rows;
        KeyRanges::Split parts;
    };

    bool going() const;
    // The range after the delivered one; null at the end.
    std::unique_ptr<RangeRows> nextRange();
    // A reader's loop: take a range, read it, put what came of it in its place.
    void readRanges(RangeReader &reader);
    // The first waiting range while fewer than inFlight ranges hold rows, marked as being
    // read; null when there is nothing to take now (done says whether there never will be).
    QueuedRange *takeRange(bool &done);
    // A range read behind one still to read (a split put parts before it) would hold its place
    // until all of them are delivered: it is let go and read again later.
    void letGoOfRangeBehind(std::list<QueuedRange>::iterator waiting, int &held);
    void putInPlace(QueuedRange &queued, RangeRead read);
    Result readRange(RangeReader &reader, const QueuedRange &queued, RangeRead &read);
    // One call of a column group: the range, or the rows of exactly `exactKeys` when given.
    std::optional<ConsistentRange::GroupAnswer> callGroup(RangeReader &reader, int group,
                                                          const KeyRange &range,
                                                          const QVector<KeyValues> *exactKeys,
                                                          RangeRows &rows);
    // Reads one column group: the range (exactKeys 0) or that many keys. A call of a range
    // that the server aborts for its size is made again at once with half as many rows, one
    // that times out again is retried with fewer: `asked` says how many the answer was asked.
    Result readGroup(RangeReader &reader, int group, const QStringList &options,
                     qsizetype exactKeys, TableAnswer &answer, quint32 &asked);
    // Logs on a reader's connections; a reader the server has no room for is given up while
    // others go on, the last one retries.
    Result logOn(RangeReader &reader);
    // What a reader's logons and calls hand back instead of retrying: a failure that says the
    // server has no room for this read, while another read goes on. The warning is told once.
    GiveUpOn giveUpOn(RangeReader &reader);
    // Whether the failed call of `asked` rows is to be made again with fewer (the size is
    // halved, the warning given once).
    bool halvedAfter(const Result &called, quint32 asked);
    // A range's call timed out until it asked fewer rows: the block size follows.
    void tookFewerRows(quint32 asked, quint32 answered);
    void keysOf(const TableAnswer &answer, QVector<KeyValues> &keys) const;
    Result fail(const QString &message);
    Result failKeyNotUnique();
    // A key the server did not select as asked, a split that made no progress, a literal too
    // wide for an OPTIONS row.
    Result failKeyCheck(const QString &message);

    // Shared: the stop of this reading (requested when the reading ends, or with the run's),
    // safe from any thread; made first, since every wait below watches it.
    RunHost &host;
    StopSignal stop;
    ReadingOwner readingOwner;
    // Shared: what the construction set, read by every thread.
    const QVector<KeyField> keys;
    const std::vector<QStringList> groupFields;
    const std::vector<OutputColumn> outputColumns;
    const QString function;
    const QString table;
    const QString filter;
    // The rows of a range's call, halved when the server aborts a call for its size; under a
    // lock of its own.
    BlockSizePolicy blockSizes;
    const qint32 throttleSeconds;
    const qint32 retries;
    const int inFlight;
    const bool checkRows;
    // Fields after the key in every group's line: the watermark the check compares.
    const int carried;
    QStringList keyNames;

    // Shared, under the hand-over's lock: the ranges in the order of delivery and the readers
    // the server has room for. The first key check that failed, from any thread.
    StopSignal::Wait handover;
    std::list<QueuedRange> ranges;
    ConnectionBudget::ParallelReads activeReads;
    std::atomic<bool> keyCheckFailed{false};

    // The producer's alone: the readers (made by start under the source's lock, which
    // cancelCalls takes too; joined at the end; each reader's own state is a RangeReader), the
    // range being delivered, its next row, and the rows of the window still to skip.
    std::vector<std::unique_ptr<RangeReader>> readers;
    std::unique_ptr<RangeRows> delivering;
    int nextRowInRange = 0;
    quint32 rowsToSkip = 0;
    SnapshotCheck::TornRows torn;
};
