#pragma once

#include "engine/consistentrange.h"
#include "engine/snapshotcheck.h"
#include "keyrange.h"
#include "sap/tablecall.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class SAPReader;

// The rows of one range read whole over every column group, ordered by key.
struct RangeRows
{
    // Every answer of the range's calls; a deque, so that the lines stay where they are.
    std::deque<TableAnswer> answers;
    // lines[g][rank]: where the rank-th row by key has its columns of group g.
    QVector<QVector<ConsistentRange::Line>> lines;
    // The rows, in key order, that still changed after their re-reads.
    QVector<QStringList> torn;
    int rows() const { return lines.isEmpty() ? 0 : int(lines.constFirst().size()); }
    const char16_t *line(int group, int rank) const
    {
        const ConsistentRange::Line &at = lines[group][rank];
        return answers[size_t(at.answer)].line(at.line);
    }
    const TableAnswer &answer(int group, int rank) const
    {
        return answers[size_t(lines[group][rank].answer)];
    }
};

// Where an output column is read: field `field` of the lines of group `group`.
struct OutputColumn
{
    int group = 0;
    int field = 0;
};

// A run that reads the table by key ranges: up to parallelReads ranges at once, each over its
// own connections (one per column group), delivered in key order.
class KeyRangeRun
{
public:
    KeyRangeRun(SAPReader *action, QVector<KeyField> keys, std::vector<QStringList> groupFields,
                std::vector<OutputColumn> columns, double expectedRows);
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
    SnapshotCheck::TornRows torn;
    bool ended = false;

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
    // One call of a column group: the range, or the rows of exactly `exactKeys` when given.
    std::optional<ConsistentRange::GroupAnswer> callGroup(Team &team, int group,
                                                          const KeyRange &range,
                                                          const QVector<KeyValues> *exactKeys,
                                                          RangeRows &rows);
    // Reads one column group; false when the run ended.
    bool readGroup(Team &team, int group, const QStringList &options, quint32 rowCount,
                   TableAnswer &answer);
    void keysOf(const TableAnswer &answer, QVector<KeyValues> &keys) const;
    void throttle(Team &team);
    void fail(const QString &message);
    void failKeyNotUnique();

    SAPReader *action;
    const QVector<KeyField> keys;
    const std::vector<QStringList> groupFields;
    const std::vector<OutputColumn> outputColumns;
    const QString function;
    const QString table;
    const QString filter;
    const int blockSize;
    const qint32 throttleSeconds;
    const int inFlight;
    const bool checkRows;
    const int retries;
    QStringList keyNames;

    // std:: rather than Qt's: ThreadSanitizer sees the waits of the standard library.
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Slot> queue;
    std::atomic<bool> stopping{false};
    std::vector<std::unique_ptr<Team>> teams;
};
