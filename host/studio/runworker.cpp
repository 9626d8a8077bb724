/*
 * The run's thread executes run(), and the runner hands rows and events back through the sink
 * methods. The first `keepRows` rows wait in `pending`, under the mutex, until takeRows() fetches
 * them; later ones go to the spool. The spool and the result have no lock: they belong to the
 * run's thread until `ended` is set.
 */
#include "runworker.h"

#include "rowspool.h"
#include "runlog.h"

#include <actionitem.h>
#include <onerow.h>
#include <runevent.h>

#include <QMutexLocker>

RunWorker::RunWorker(ActionItem *action, qsizetype keepRows, quint64 rowLimit, RunLog *log,
                     QObject *parent)
    : QThread(parent), action(action), log(log), runner(action, this), keepRows(keepRows),
      spool(std::make_unique<RowSpool>())
{
    runner.setRowLimit(rowLimit);
    // Elapsed time counts from construction, not from the start of the thread.
    clock.start();
}

qint64 RunWorker::expectedRows() const
{
    return action->getExpectedRowCount();
}

RunWorker::~RunWorker()
{
    // Without the request, wait() would block until the run ended by itself.
    interrupt();
    wait();
    // pairs with the store at the end of run(): ThreadSanitizer cannot see wait()'s hand-over
    (void)ended.load(std::memory_order_acquire);
}

void RunWorker::interrupt()
{
    if (isRunning() && !runner.interrupted())
        runner.interrupt();
}

void RunWorker::run()
{
    result = runner.run();
    spool->finish();
    endedAtMs = clock.elapsed();
    // Stored last, so whoever sees it set also sees the result, the flushed spool and the end
    // time.
    ended.store(true, std::memory_order_release);
}

qint64 RunWorker::elapsedMs() const
{
    const qint64 ended = endedAtMs.load();
    return ended >= 0 ? ended : clock.elapsed();
}

void RunWorker::rowReady(int pin, const OneRow &row)
{
    if (pin != 0)
        return;
    // Counted before the row is stored, so rowCount() can be ahead of what takeRows() has given.
    rows.fetch_add(1);
    lastRowAtMs.store(clock.elapsed(), std::memory_order_relaxed);
    QMutexLocker lock(&mutex);
    if (names.isEmpty()) {
        names = row.colNames();
        // the run's thread, which the action answers on
        types = action->getOutputColumnTypes();
    }
    QStringList cells;
    cells.reserve(row.numberOfColumns());
    for (int i = 0; i < row.numberOfColumns(); ++i)
        cells.append(row.col(i));
    // `kept` counts the rows ever kept, not those pending, so takeRows() makes no new room: with a
    // limit of 1000, row 1001 is spooled.
    if (kept < keepRows) {
        pending.append(cells);
        ++kept;
        return;
    }
    // Only this thread writes the spool, and a slow disk must not hold up takeRows().
    lock.unlock();
    spool->append(cells);
}

void RunWorker::runEvent(const RunEvent &event)
{
    if (!log)
        return;
    if (event.kind == RunEvent::Kind::Retry)
        log->noteRetry(event.attempt, event.of, qint64(event.seconds) * 1000);
    else
        log->noteFailure(event.text);
}

std::unique_ptr<RowSpool> RunWorker::takeSpool()
{
    (void)ended.load(std::memory_order_acquire); // as in outcome()
    // An empty spool with an error is still handed over, so that the caller can read why.
    if (spool && spool->rows() == 0 && spool->error().isEmpty())
        spool.reset();
    return std::move(spool);
}

QList<QStringList> RunWorker::takeRows(QStringList *columnNames, QStringList *columnTypes)
{
    QMutexLocker lock(&mutex);
    if (columnNames)
        *columnNames = names;
    if (columnTypes)
        *columnTypes = types;
    // Leaves an empty list behind, so each kept row is given out once.
    return std::exchange(pending, {});
}
