#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <optional>

// What the log lines of a run tell about its outcome, gathered from whatever thread logs them:
// its first error, the first SAP or connection error (the cause that a final summary line such
// as "Too many CONNECTION errors" hides), and the retry it is waiting for.
class RunLog
{
public:
    struct Retry
    {
        // 1 for the first retry; above `of` when no retry is left and the run ends after the wait
        int number = 0;
        int of = 0;
        qint64 waitMs = 0;
        // on the run's clock
        qint64 startedMs = 0;
    };

    // A run starts with `retries` retries after a waiting time of `waitMs`.
    void begin(int retries, qint64 waitMs);
    void end();
    // From any thread.
    void note(int level, const QString &text);
    // A retry the run has begun to wait for, as the action tells it; from then on the log
    // lines no longer count the retries.
    void noteRetry(int number, int of, qint64 waitMs);
    // The error that failed the run, as the action tells it.
    void noteFailure(const QString &text);

    QString firstError() const;
    // The first SAP or connection error, without its "WARNING:" prefix; else the first error.
    QString cause() const;
    // The retry still being waited for at `nowMs` of the run's clock.
    std::optional<Retry> pendingRetry(qint64 nowMs) const;
    qint64 elapsedMs() const;
    // "retry 2 of 3 in 5 s…"; empty when nothing is waited for.
    static QString countdown(const Retry &retry, qint64 nowMs);
    // True for a line that carries a SAP error "(KEY:message)".
    static bool namesSapError(const QString &text);

private:
    void startRetry(int number, int of, qint64 waitMs);

    mutable QMutex mutex;
    bool collecting = false;
    QString error;
    QString sapError;
    int retries = 0;
    qint64 waitMs = 0;
    int connectionFailures = 0;
    int callRetries = 0;
    bool structuredRetries = false;
    std::optional<Retry> retry;
    QElapsedTimer clock;
};
