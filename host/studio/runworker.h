#pragma once

#include <actionrunner.h>
#include <rowsink.h>

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class ActionItem;
class RowSpool;
class RunLog;

// Runs one action on its own thread as the host does and collects the rows it makes ready for
// the window, which takes them in batches; the rows past those kept for showing go to a spool.
class RunWorker : public QThread, private RowSink
{
    Q_OBJECT

public:
    // At most `keepRows` rows are kept for showing, the others are spooled; all are counted.
    // A `rowLimit` other than 0 ends the run after that many rows.
    // `log`, when given, hears the run's retries and its failure as the action tells them.
    RunWorker(ActionItem *action, qsizetype keepRows, quint64 rowLimit = 0, RunLog *log = nullptr,
              QObject *parent = nullptr);
    ~RunWorker() override;

    // From any thread.
    void interrupt();
    bool interruptRequested() const { return runner.interrupted(); }

    // The rows that arrived since the last call, and the output column names.
    QList<QStringList> takeRows(QStringList *columnNames, QStringList *columnTypes = nullptr);
    quint64 rowCount() const { return rows.load(); }
    qint64 elapsedMs() const;
    // When the last row came, on the clock of elapsedMs(); -1 before the first.
    qint64 lastRowMs() const { return lastRowAtMs.load(std::memory_order_relaxed); }
    // The rows the run expects to deliver, -1 while the action does not say.
    qint64 expectedRows() const;
    // Valid once the thread has finished. The acquire pairs with the store at the end of run(),
    // since ThreadSanitizer cannot see the hand-over of wait().
    ActionRunner::Outcome outcome() const
    {
        (void)ended.load(std::memory_order_acquire);
        return result;
    }
    // True once run() is over. The window polls this instead of connecting to finished(): a
    // connection gives the thread object bookkeeping that the run's thread writes, and the
    // window deletes the object after a wait whose hand-over ThreadSanitizer cannot see.
    bool hasEnded() const { return ended.load(std::memory_order_acquire); }
    // The rows past those kept, once the thread has finished; null when there were none.
    std::unique_ptr<RowSpool> takeSpool();

protected:
    void run() override;

private:
    void rowReady(int pin, const OneRow &row) override;
    void runEvent(const RunEvent &event) override;

    ActionItem *const action;
    RunLog *const log;
    ActionRunner runner;
    const qsizetype keepRows;
    mutable QMutex mutex;
    QList<QStringList> pending;
    QStringList names;
    QStringList types;
    qsizetype kept = 0;
    // written by the run's thread only, while it runs
    std::unique_ptr<RowSpool> spool;
    std::atomic<quint64> rows{0};
    QElapsedTimer clock;
    std::atomic<qint64> endedAtMs{-1};
    std::atomic<qint64> lastRowAtMs{-1};
    std::atomic<bool> ended{false};
    ActionRunner::Outcome result = ActionRunner::Finished;
};
