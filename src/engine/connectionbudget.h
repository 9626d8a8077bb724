#pragma once

#include <QString>

// How many connections a run may hold at once, and what the key-range mode reads within that.
namespace ConnectionBudget {

constexpr int minConnections = 1;
constexpr int maxConnections = 200;
constexpr int defaultConnections = maxConnections;
// Each column group is a connection and a thread of its own, in both read modes.
constexpr int maxColumnGroups = 64;

// The ranges the key-range mode reads at once: parallelReads, or fewer so that their
// connections (one per column group) and the `held` ones beside them stay within the budget.
// 0 when the column groups alone exceed it.
int rangesAtOnce(int budget, int held, int groups, int parallelReads);

// The failure of a plan whose column groups alone exceed the budget.
QString groupsExceedBudget(int groups, int budget);
// The failure of a plan with more column groups than any run opens.
QString tooManyGroups(int groups, int fields, qint64 rowWidth, int maxCharOneRow,
                      const QString &function);
// The notice of a key-range run that reads fewer ranges at once than parallelReads asks.
QString fewerRangesNotice(int ranges, int parallelReads, int groups, int budget);

// Whether a failed logon or call means that the server has no room for one more parallel
// read: no free work process in time, or no more conversations.
bool serverIsFull(const QString &key, const QString &message);

// The parallel reads of a key-range run, of which one is given up each time the server is
// full, down to the last. Not thread-safe: the caller holds the run's lock.
class ParallelReads
{
public:
    explicit ParallelReads(int reads) : active(reads < 1 ? 1 : reads) {}

    int count() const { return active; }
    // Gives up one read; false when only one is left (it is retried like a lost connection).
    bool giveUpOne();
    // The warning of the first read given up, once; empty afterwards.
    QString takeWarning(const QString &table);

private:
    int active;
    int givenUp = 0;
    bool warned = false;
};

} // namespace ConnectionBudget
