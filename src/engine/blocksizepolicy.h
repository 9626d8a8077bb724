#pragma once

#include <QString>

#include <mutex>

// The rows a call asks for, as the SAP server's limits allow. A call the server aborts for its
// size is read again in half as many rows, down to one row; the smaller size then holds for
// every connection of the run. Thread-safe: one object serves every connection of a run.
class BlockSizePolicy
{
public:
    // Why the server aborted a call, as far as the block size is to blame.
    enum class Abort
    {
        None,
        TooLarge, // the answer did not fit the work process's memory: halve at once
        TooLong   // the call ran past the server's time limit: retried, then halved
    };
    static Abort abortOf(const QString &key);
    // Whether the retry after this many time-outs in a row of one call reads fewer rows: the
    // first retry repeats the call, each further one reads half as many rows.
    static bool retryHalvesAfter(int timeOutsInARow) { return timeOutsInARow >= 2; }

    explicit BlockSizePolicy(int configuredRows);

    int rows() const;

    struct Halving
    {
        // The rows to read from now on; 0 when the aborted call was of one row already.
        int rows = 0;
        // The warning of the run's first halving, once; empty otherwise.
        QString warning;
    };
    // A call of callRows rows was aborted with key `key`: the size becomes half of callRows,
    // unless another connection already made it smaller.
    Halving halve(int callRows, const QString &key);
    // A call of callRows rows was read in `rows` rows after the server aborted it with `key`.
    Halving shrinkTo(int callRows, int rows, const QString &key);

    // The notice of the end of the run; empty when the size never changed.
    QString settledNotice() const;

    // Added to the failure of a one-row call in the row-number mode.
    static QString rowNumberModeHint();

private:
    mutable std::mutex mutex;
    const int configured;
    int current;
    bool warned = false;
};
