// Figures of reading by key ranges on the simulated system, each printed as a ratio:
//   bench_keyranges [work|parallel|memory|stop ...]   (default: all four)
// Server work comes from the simulator's SAPSIM_STATS line of a child process per run.
#include "benchaction.h"
#include "benchhost.h"
#include "extracttestsystem.h"
#include "plugin/sapreader.h"

#include <actionrunner.h>
#include <globalparameters.h>
#include <mainui.h>
#include <rowsink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Points to a local of main, set after the branch for the child mode. It is therefore null in a
// child process, and child() may be called in the parent alone.
QTemporaryDir *workDir = nullptr;
const QString table = QStringLiteral("ZKEYBENCH");

using sapsim::fixture::TestSystem;
// This process just hands the file's path to its children, which select it themselves, so these
// systems need not be selected here.
constexpr TestSystem::Select onUse = TestSystem::Select::OnUse;

// A table of `rows` rows with a two-field key, written in key order (as most tables grow).
void writeKeySystem(sapsim::SystemWriter &w, int rows, bool shuffled, int latencyMs, int perRowUs,
                    const char *fault, int openLatencyMs)
{
    extracttest::writeSystem(w, {});
    // From the sixth call or logon on: the planning and the first range pass.
    if (fault) {
        // Both fault cases need the failing calls: an established connection has to break first
        // before a failing logon can matter.
        w.addFault("invoke", std::nullopt, 6, 1000000, 1, 4, "RFC_TIME_OUT", "slow");
        // Wrapped in a QByteArray to compare the text; comparing the two pointers would not do
        // that.
        if (QByteArray(fault) == "open")
            w.addFault("open", std::nullopt, 6, 1000000, 1, 1, "RFC_COMMUNICATION_FAILURE",
                       "partner not reached");
    }
    if (shuffled)
        w.setSystem("row_order", "shuffled");
    // The delay is tied to one function, so a call of another function module is not slowed by it.
    if (latencyMs > 0 || perRowUs > 0)
        w.addLatency("invoke", "BBP_RFC_READ_TABLE", latencyMs, perRowUs);
    if (openLatencyMs > 0)
        w.addLatency("open", std::nullopt, openLatencyMs, 0);
    w.addTable(table.toStdString(), {{"MANDT", 'C', 3, 0, "Client", true},
                                     {"BUKRS", 'C', 4, 0, "Company", true},
                                     {"DOCNR", 'N', 10, 0, "Document", true},
                                     {"NAME", 'C', 30, 0, "Name"},
                                     {"CITY", 'C', 20, 0, "City"}});
    // The client is constant and the company changes once, halfway, while the document number
    // keeps rising. With 100,000 rows, 0 to 49,999 belong to 1000 and the rest to 2000, so
    // ascending r is also ascending key order.
    for (int r = 0; r < rows; ++r)
        w.addRow(table.toStdString(),
                 {"800", r < rows / 2 ? "1000" : "2000", r, "name " + std::to_string(r),
                  "city " + std::to_string(r % 977)});
}

TestSystem::Build keySystem(int rows, bool shuffled, int latencyMs, int perRowUs,
                            const char *fault = nullptr, int openLatencyMs = 0)
{
    // Captured by value because the builder runs after this function has returned. For fault this
    // copies just the pointer, so callers must pass text that lives long enough, as string
    // literals do.
    return [=](sapsim::SystemWriter &w) {
        writeKeySystem(w, rows, shuffled, latencyMs, perRowUs, fault, openLatencyMs);
    };
}

// Child mode: one run; prints the rows delivered, the wall time in ms and the peak memory.
int runChild(const QStringList &args)
{
    // The arguments come by position: system file, key ranges as 1 or 0, block size, parallel
    // reads. The order must match the list that child() passes.
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(args.value(0)));
    BenchAction action(table);
    action.reader->keyRanges = args.value(1) == u"1";
    action.reader->maxExtractSize = args.value(2);
    action.reader->parallelReads = args.value(3).toInt();
    DiscardingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    QElapsedTimer clock;
    clock.start();
    if (runner.run() != ActionRunner::Finished)
        return 1;
    // Three numbers with single spaces between them; child() splits on the space and expects
    // exactly three, so any further output on stdout would spoil the result.
    std::printf("%llu %lld %ld\n", static_cast<unsigned long long>(action.reader->rowsMadeReady()),
                static_cast<long long>(clock.elapsed()), peakResidentKb());
    return 0;
}

struct ChildRun
{
    // Stays false on an early return, so callers must test it before they use the figures.
    bool ok = false;
    qint64 rows = 0;
    qint64 ms = 0;
    long peakKb = 0;
    qint64 scanned = 0;
};

ChildRun child(const QString &system, bool keyRanges, int blockSize, int parallelReads)
{
    const QString stats = workDir->filePath(QStringLiteral("stats.jsonl"));
    // The same file name serves all runs. Without the removal, a line left by the previous run
    // could be read as the figures of this one.
    QFile::remove(stats);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment alone, so that this process does not write statistics into
    // the same file.
    env.insert(QStringLiteral("SAPSIM_STATS"), stats);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("run-child"), system, keyRanges ? "1" : "0",
                   QString::number(blockSize), QString::number(parallelReads)});
    ChildRun run;
    // Half an hour at most. A child whose run did not finish exits with 1 and ends here too.
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
        return run;
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    run.rows = figures.value(0).toLongLong();
    run.ms = figures.value(1).toLongLong();
    run.peakKb = figures.value(2).toLong();
    QFile file(stats);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  %s\n", lines.constLast().constData());
        // The last line is the one that counts. A line without the figure gives -1, which the test
        // below rejects; a default of 0 would look like a run that scanned nothing.
        run.scanned = QJsonDocument::fromJson(lines.constLast())
                          .object()
                          .value(QStringLiteral("rows_scanned"))
                          .toInteger(-1);
    }
    run.ok = run.scanned >= 0 && figures.size() == 3;
    return run;
}

// --- Server work -------------------------------------------------------------------------------

bool work()
{
    constexpr int rows = 100000;
    bool ok = true;
    for (const bool shuffled : {false, true}) {
        const char *order = shuffled ? "shuffled" : "stable";
        const TestSystem system(std::string("work-") + order, keySystem(rows, shuffled, 0, 0),
                                onUse);
        // Both runs read the same file with one read at a time, so they differ in the way of
        // reading alone.
        const ChildRun keys = child(system.filePath(), true, 1000, 1);
        const ChildRun skips = child(system.filePath(), false, 1000, 1);
        if (!keys.ok || !skips.ok || keys.rows != rows || skips.rows != rows) {
            std::printf("server work, %s: a run failed or lost rows (%lld, %lld)\n", order,
                        static_cast<long long>(keys.rows), static_cast<long long>(skips.rows));
            ok = false;
            // The other row order is still measured; ok already remembers the failure.
            continue;
        }
        const double keyRatio = double(keys.scanned) / rows;
        // Shown for comparison and without a limit. If each of the 100 pages scanned from the
        // start of the table to its own end, the sum would be 5,050,000 rows, or 50.5 x.
        const double skipRatio = double(skips.scanned) / rows;
        std::printf("server work (100,000 rows, blocks of 1,000, %s order): key ranges scan %.3f x "
                    "the rows they deliver (limit 2.5); ROWSKIPS paging scans %.1f x\n",
                    order, keyRatio, skipRatio);
        // 230,000 rows scanned for 100,000 delivered give 2.3 and pass; 260,000 give 2.6 and fail.
        ok = ok && keyRatio <= 2.5;
    }
    return ok;
}

// --- Parallel reads ----------------------------------------------------------------------------

bool parallel()
{
    constexpr int rows = 100000;
    bool ok = true;
    for (const bool shuffled : {false, true}) {
        const char *order = shuffled ? "shuffled" : "stable";
        // A full block costs 30 ms + 1,000 x 20 us = 50 ms, so 100 blocks in a row take about 5 s.
        // Four perfect readers would need 1.25 s, a ratio of 0.25; the limit of 0.4 leaves room
        // for planning and uneven ranges.
        const TestSystem system(std::string("parallel-") + order, keySystem(rows, shuffled, 30, 20),
                                onUse);
        const ChildRun one = child(system.filePath(), true, 1000, 1);
        const ChildRun four = child(system.filePath(), true, 1000, 4);
        // The row counts are checked before the times, because parallel readers that dropped a
        // range would look faster than they are.
        if (!one.ok || !four.ok || one.rows != rows || four.rows != rows) {
            std::printf("parallel reads, %s: a run failed or lost rows\n", order);
            ok = false;
            continue;
        }
        const double ratio = double(four.ms) / double(one.ms);
        std::printf("parallel reads (100,000 rows, blocks of 1,000, 30 ms + 20 us/row a call, %s "
                    "order): parallelReads 4 %.3f s, 1 %.3f s, ratio %.3f (limit 0.4)\n",
                    order, four.ms / 1000.0, one.ms / 1000.0, ratio);
        ok = ok && ratio <= 0.4;
    }
    return ok;
}

// --- Memory ------------------------------------------------------------------------------------

bool memory()
{
    // Each table is written once and then read with all four combinations of block size and
    // parallel reads.
    const TestSystem smallSystem("memory-small", keySystem(100000, false, 0, 0), onUse);
    const TestSystem largeSystem("memory-large", keySystem(1000000, false, 0, 0), onUse);
    const QString small = smallSystem.filePath(), large = largeSystem.filePath();
    bool ok = true;
    // The limit holds for blocks of 1,000, as in the other figures. Blocks of 20,000 (as in the
    // figure of block reading) are shown beside it: 100,000 rows are only five of them and one
    // over-full answer weighs as much as two parts, so the peak depends on how many large calls
    // happen to be in flight together, which the longer run meets more often (at most
    // parallelReads x (block + 1) rows, however large the table).
    for (const int blockSize : {1000, 20000}) {
        for (const int parallelReads : {1, 4}) {
            const ChildRun a = child(small, true, blockSize, parallelReads);
            const ChildRun b = child(large, true, blockSize, parallelReads);
            if (!a.ok || !b.ok || a.rows != 100000 || b.rows != 1000000) {
                std::printf("memory: a run failed or lost rows\n");
                // Unlike the two figures above, a failed run ends this one at once, without the
                // remaining combinations.
                return false;
            }
            const double ratio = double(b.peakKb) / double(a.peakKb);
            const bool limited = blockSize == 1000;
            std::printf("memory (key ranges, blocks of %s, parallelReads %d, a sink that keeps "
                        "nothing): peak resident 1,000,000 rows %ld kB in %.1f s, 100,000 rows "
                        "%ld kB, ratio %.3f (%s)\n",
                        limited ? "1,000" : "20,000", parallelReads, b.peakKb, b.ms / 1000.0,
                        a.peakKb, ratio, limited ? "limit 1.1" : "shown, no limit");
            // A ratio above 1.1 fails with blocks of 1,000 alone; with the larger blocks the value
            // is printed and has no effect on the result.
            ok = ok && (!limited || ratio <= 1.1);
        }
    }
    return ok;
}

// --- Stop --------------------------------------------------------------------------------------

bool stop()
{
    struct Case
    {
        const char *name;
        int parallelReads;
        int openLatencyMs; // of every logon
        const char *fault; // "invoke" time-outs or "open" failures after the first calls
        bool throttle;
    };
    const Case cases[] = {
        {"throttle wait, one read", 1, 0, nullptr, true},
        {"throttle wait, four reads", 4, 0, nullptr, true},
        // Every logon takes 600 ms: the producer waits for the first range of the readers.
        {"range hand-over", 4, 600, nullptr, false},
        {"retry wait, four reads", 4, 0, "invoke", false},
        {"reconnection wait, four reads", 4, 0, "open", false},
    };
    bool ok = true;
    for (const Case &c : cases) {
        double worst = 0;
        for (int round = 0; round < 5; ++round) {
            // A fresh file each time: faults are counted per process and file.
            const TestSystem system("stop", keySystem(5000, true, 0, 0, c.fault, c.openLatencyMs));
            BenchAction action(table);
            action.reader->keyRanges = true;
            action.reader->parallelReads = c.parallelReads;
            // 5,000 rows in blocks of 100 are about fifty blocks, so plenty of reading is left
            // when the stop arrives.
            action.reader->maxExtractSize = QStringLiteral("100");
            // The throttle is off in the other cases; otherwise the stop could meet that pause and
            // not the wait named by the case.
            action.reader->sleepTime2 = c.throttle ? QStringLiteral("60") : QStringLiteral("0");
            action.reader->sleepTime = 9999;
            // High enough that the failing cases are still trying again when the stop comes. With
            // few attempts the run could give up first, and there would be no latency to measure.
            action.reader->nRetry = 1000;
            // Slow logons need the later moment: at 900 ms a first logon of 600 ms is over and one
            // begun after it is still under way. The other cases have no such delay and are
            // stopped after 400 ms.
            const double ms = stopLatencyMs(action, c.openLatencyMs > 0 ? 900 : 400);
            if (ms < 0) {
                std::printf("stop, %s: the run ended before the stop\n", c.name);
                ok = false;
            }
            worst = std::max(worst, ms);
        }
        std::printf("stop, %s: %.2f ms from stop to the producer's return, worst of 5 (limit "
                    "50 ms): ratio to the limit %.3f\n",
                    c.name, worst, worst / 50.0);
        // The slowest of the five rounds decides, so one stop of 60 ms fails the case even if the
        // other four took 1 ms.
        ok = ok && worst <= 50.0;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SilentUI ui;
    MainUI::setBackend(&ui);
    QStringList args = app.arguments().mid(1);
    // The child mode leaves before the temporary directory is made. The mode's name is dropped, so
    // that runChild finds the system file at index 0.
    if (args.value(0) == QLatin1String("run-child"))
        return runChild(args.mid(1));
    // Lives until main returns, and so outlasts the children that write their statistics into it;
    // its destructor then removes the directory.
    QTemporaryDir dir;
    workDir = &dir;
    if (args.isEmpty())
        args = QStringList{"work", "parallel", "memory", "stop"};
    bool ok = true;
    for (const QString &what : std::as_const(args)) {
        // Flushed before and after a figure, so that finished results are visible during a long
        // run even if stdout goes to a file or a pipe.
        std::fflush(stdout);
        if (what == QLatin1String("work"))
            ok = work() && ok;
        else if (what == QLatin1String("parallel"))
            ok = parallel() && ok;
        else if (what == QLatin1String("memory"))
            ok = memory() && ok;
        else if (what == QLatin1String("stop"))
            ok = stop() && ok;
        else {
            std::fprintf(stderr, "usage: bench_keyranges [work|parallel|memory|stop ...]\n");
            return 2;
        }
        std::fflush(stdout);
    }
    std::printf("%s\n", ok ? "all figures within their limits" : "SOME FIGURES ARE OUT OF LIMITS");
    return ok ? 0 : 1;
}
