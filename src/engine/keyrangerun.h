#pragma once

#include "keyrange.h"
#include "keyrangeplan.h"
#include "sap/tablecall.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class RunHost;
struct RunPlan;

// The rows of one range read whole over every column group, ordered by key.
struct RangeRows
{
    std::vector<TableAnswer> groups;
    // order[g][rank]: the line of group g that holds the rank-th row by key.
    std::vector<QVector<int>> order;
    int rows() const { return order.empty() ? 0 : int(order.front().size()); }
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
    // Every wait of the run ends at once; the threads end at their next check.
    void stop();

    // The next range in key order; null when the table is read, or the run failed or stopped.
    std::unique_ptr<RangeRows> nextRange();

    const std::vector<OutputColumn> &columns() const { return outputColumns; }

    // The row producer's place, on the host's thread only: the range being delivered, its
    // next row, and the rows of the window still to skip.
    std::unique_ptr<RangeRows> current;
    int rank = 0;
    quint32 skipLeft = 0;

private:
    class Team;
    struct Slot
    {
        enum class State
        {
            Pending,
            Reading,
            Done
        } state = State::Pending;
        KeyRange range;
        double expectedRows = 0;
        std::unique_ptr<RangeRows> rows;
    };
    enum class Outcome
    {
        Read,
        Split,
        Ended
    };

    bool going() const;
    void teamLoop(Team &team);
    Outcome readRange(Team &team, Slot &slot, std::unique_ptr<RangeRows> &rows,
                      KeyRanges::Split &split);
    // Reads one column group of the range; false when the run ended.
    bool readGroup(Team &team, int group, const KeyRange &range, TableAnswer &answer);
    void keysOf(const TableAnswer &answer, QVector<KeyValues> &keys) const;
    void throttle(Team &team);
    void fail(const QString &message);
    void failKeyNotUnique();

    RunHost &host;
    const QVector<KeyField> keys;
    const std::vector<QStringList> groupFields;
    const std::vector<OutputColumn> outputColumns;
    const QString function;
    const QString table;
    const QString filter;
    const int blockSize;
    const qint32 throttleSeconds;
    const qint32 retries;
    const int inFlight;

    // std:: rather than Qt's: ThreadSanitizer sees the waits of the standard library.
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Slot> queue;
    std::atomic<bool> stopping{false};
    std::vector<std::unique_ptr<Team>> teams;
};
