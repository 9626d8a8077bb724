// Figures of reading by key ranges from a server with limits, each printed against its limit:
//   bench_serverlimits [workprocesses|answers|consistency ...]   (default: all)
// Each run is a child process, so that the simulator's SAPSIM_STATS line is the run's alone.
#include "benchaction.h"
#include "benchhost.h"
#include "extracttestsystem.h"
#include "plugin/sapreader.h"

#include <actionrunner.h>
#include <rowsink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

// Set by main() in the parent process only, to an object on main's own stack. child() puts its
// statistics file there, so no figure may run before it is set.
QTemporaryDir *workDir = nullptr;
const QString table = QStringLiteral("ZLIMITS");
// child() accepts a run only if it delivers exactly this many rows. The printed texts spell out
// 100,000 and 1,000 by hand, so they have to change along with these two constants.
constexpr int tableRows = 100000;
constexpr int blockRows = 1000;
// BBP_RFC_READ_TABLE's DATA line: 512 characters, two bytes each.
constexpr int lineBytes = 1024;

using sapsim::fixture::TestSystem;

// By default there are four work processes and no answer limit, so a figure sets only what it
// departs from.
struct Limits
{
    int workProcesses = 4;     // 0: none
    qint64 maxAnswerBytes = 0; // 0: none
    // A field more, so that a line of 60 characters holds the row in three column groups.
    bool wide = false;
    // A watermark of changed rows, a date and a time.
    bool watermark = false;
};

// The returned function holds its own copy of the limits, so it stays usable after the caller's
// object is gone, as with the temporary that workProcesses() passes.
TestSystem::Build limitedSystem(const Limits &limits)
{
    return [limits](sapsim::SystemWriter &w) {
        extracttest::writeSystem(w, {});
        if (limits.workProcesses > 0)
            w.setSystem("work_processes", std::to_string(limits.workProcesses));
        if (limits.maxAnswerBytes > 0)
            w.setSystem("max_answer_bytes", std::to_string(limits.maxAnswerBytes));
        // A call for 1,000 rows costs 30 ms + 1,000 * 20 us = 50 ms, while two calls for 500 cost
        // 80 ms: smaller blocks make the same rows dearer.
        w.addLatency("invoke", "BBP_RFC_READ_TABLE", 30, 20);
        // The 17 characters of key and any two of NAME (30), CITY (20) and STREET (30) make at
        // least 67, more than a line of 60 holds.
        std::vector<sapsim::FieldSpec> fields{{"MANDT", 'C', 3, 0, "Client", true},
                                              {"BUKRS", 'C', 4, 0, "Company", true},
                                              {"DOCNR", 'N', 10, 0, "Document", true},
                                              {"NAME", 'C', 30, 0, "Name"},
                                              {"CITY", 'C', 20, 0, "City"}};
        if (limits.wide)
            fields.emplace_back("STREET", 'C', 30, 0, "Street");
        if (limits.watermark) {
            fields.emplace_back("AEDAT", 'D', 8, 0, "Changed on");
            fields.emplace_back("AETIM", 'T', 6, 0, "Changed at");
        }
        w.addTable(table.toStdString(), fields);
        for (int r = 0; r < tableRows; ++r) {
            // DOCNR is the row number, so every key is unique and the rows are added in key order.
            // BUKRS changes once, at row 50,000.
            std::vector<sapsim::Value> row{"800", r < tableRows / 2 ? "1000" : "2000", r,
                                           "name " + std::to_string(r),
                                           "city " + std::to_string(r % 977)};
            if (limits.wide)
                row.emplace_back("street " + std::to_string(r % 541));
            if (limits.watermark) {
                // The day runs from 10 to 29, so it has two digits without padding and the value
                // fills the field's eight characters.
                row.emplace_back("202601" + std::to_string(10 + r % 20));
                row.emplace_back(std::to_string(100000 + r % 50000));
            }
            w.addRow(table.toStdString(), row);
        }
    };
}

// The members travel to the child as positional arguments in this order and runChild() reads them
// back by position, so both ends must change together. The figures also fill them by position,
// leaving the rest at their defaults.
struct RunSettings
{
    int parallelReads = 4;
    int blockSize = blockRows;
    bool consistentRows = true;
    int maxCharOneRow = 512;
    QString deltaFields = QString();
};

// Child mode: one run by key ranges; prints the rows delivered and the wall time in ms.
int runChild(const QStringList &args)
{
    // Set before the reader exists, so that nothing the reader does can come ahead of it.
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(args.value(0)));
    BenchAction action(table);
    action.reader->keyRanges = true;
    action.reader->parallelReads = args.value(1).toInt();
    action.reader->maxExtractSize = args.value(2);
    action.reader->consistentRows = args.value(3) == u"1";
    action.reader->maxCharOneRow = args.value(4).toInt();
    action.reader->deltaFields = args.value(5);
    DiscardingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    // Started after the setup, so the time covers initRun, the rows and close, but neither the
    // start of the process nor the making of the reader.
    QElapsedTimer clock;
    clock.start();
    if (runner.run() != ActionRunner::Finished)
        return 1;
    // child() splits this line at the space and demands exactly two numbers, so nothing else may
    // be printed to standard output in child mode.
    std::printf("%llu %lld\n", static_cast<unsigned long long>(action.reader->rowsMadeReady()),
                static_cast<long long>(clock.elapsed()));
    return 0;
}

// ok stays false until every step in child() has succeeded; an early return leaves the figures not
// yet read at zero.
struct ChildRun
{
    bool ok = false;
    qint64 rows = 0;
    qint64 ms = 0;
    // From SAPSIM_STATS: the server's time of the calls (simulated and spent), the queue.
    double serverMs = 0;
    double queueMs = 0;
    qint64 aborted = 0;
};

ChildRun child(const QString &system, const RunSettings &settings)
{
    const QString stats = workDir->filePath(QStringLiteral("stats.jsonl"));
    // All runs share this path and the last line of the file is taken as the result, so a file
    // left by the run before could pass for this one's.
    QFile::remove(stats);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_STATS"), stats);
    process.setProcessEnvironment(env);
    // The benchmark starts its own executable again; the first argument makes main() branch into
    // runChild().
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("run-child"), system, QString::number(settings.parallelReads),
                   QString::number(settings.blockSize), settings.consistentRows ? "1" : "0",
                   QString::number(settings.maxCharOneRow), settings.deltaFields});
    ChildRun run;
    // Waits up to 30 minutes. A child that cannot be started, takes longer or exits with an error
    // yields a run that is not ok, with zero rows.
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
        return run;
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    run.rows = figures.value(0).toLongLong();
    run.ms = figures.value(1).toLongLong();
    QFile file(stats);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    // Splitting even an empty text gives one element, so constLast() has something to return; text
    // that is no JSON object then leaves the figures at zero.
    const QByteArray last = file.readAll().trimmed().split('\n').constLast();
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::printf("  %s\n", last.constData());
    const QJsonObject line = QJsonDocument::fromJson(last).object();
    run.serverMs = line.value(QStringLiteral("simulated_wait_ms")).toDouble() +
                   line.value(QStringLiteral("server_cpu_ms")).toDouble();
    run.queueMs = line.value(QStringLiteral("queue_wait_ms")).toDouble();
    run.aborted = line.value(QStringLiteral("aborted_calls")).toInteger();
    // A clean exit is not enough: 99,999 rows would make the run quicker and the figures
    // meaningless, so a short or long count fails it.
    run.ok = figures.size() == 2 && run.rows == tableRows;
    return run;
}

// --- Work processes ----------------------------------------------------------------------------

bool workProcesses()
{
    // Compares as many parallel reads as the server has work processes with four times as many.
    // The surplus calls can only queue, so sixteen should take about as long as four.
    const TestSystem system("workprocesses", limitedSystem({}), TestSystem::Select::OnUse);
    const ChildRun four = child(system.filePath(), {4});
    const ChildRun sixteen = child(system.filePath(), {16});
    if (!four.ok || !sixteen.ok) {
        std::printf("work processes: a run failed or lost rows (%lld, %lld)\n",
                    static_cast<long long>(four.rows), static_cast<long long>(sixteen.rows));
        return false;
    }
    const double ratio = double(sixteen.ms) / double(four.ms);
    // Four processes cannot do the calls' work in less than a quarter of its sum. With 20 s of
    // server time the bound is 5 s, so a run of 6 s gives 1.2 and passes, one of 6.5 s gives 1.3
    // and fails. The divisor must match the default of Limits::workProcesses.
    const double bound = four.serverMs / 4.0;
    const double boundRatio = double(four.ms) / bound;
    std::printf("work processes 4 (100,000 rows, blocks of 1,000, 30 ms + 20 us/row a call): "
                "parallelReads 16 %.3f s (queue %.1f s), 4 %.3f s (queue %.1f s): ratio %.3f "
                "(limit 1.1)\n",
                sixteen.ms / 1000.0, sixteen.queueMs / 1000.0, four.ms / 1000.0,
                four.queueMs / 1000.0, ratio);
    std::printf("work processes 4: parallelReads 4 %.3f s against the server-bound %.3f s (the "
                "calls' server time %.3f s / 4): ratio %.3f (limit 1.25)\n",
                four.ms / 1000.0, bound / 1000.0, four.serverMs / 1000.0, boundRatio);
    return ratio <= 1.1 && boundRatio <= 1.25;
}

// --- Answer memory ------------------------------------------------------------------------------

bool answerLimit()
{
    Limits limits;
    // This is 1,000 * 1,024 / 4 = 256,000 bytes, room for 250 lines. A block of 250 asks for 251
    // and fails; one of 125 asks for 126, which is 129,024 bytes.
    limits.maxAnswerBytes = qint64(blockRows) * lineBytes / 4;
    const TestSystem system("answers", limitedSystem(limits), TestSystem::Select::OnUse);
    const ChildRun limited = child(system.filePath(), {4, blockRows});
    // Halved at each aborted call: 1,000, 500, 250 fail (each asks a row more), 125 fits.
    constexpr int settled = blockRows / 8;
    // Runs under the same limit but starts at the size the first run has to find, so the ratio
    // shows what the aborted calls and the halving cost.
    const ChildRun settledRun = child(system.filePath(), {4, settled});
    if (!limited.ok || !settledRun.ok) {
        std::printf("answer limit: a run failed or lost rows (%lld, %lld)\n",
                    static_cast<long long>(limited.rows), static_cast<long long>(settledRun.rows));
        return false;
    }
    const double ratio = double(limited.ms) / double(settledRun.ms);
    std::printf("answer limit (max_answer_bytes a quarter of a block of 1,000, work processes 4): "
                "every row, %lld calls aborted, %.3f s against %.3f s for blocks of %d from the "
                "start: ratio %.3f (limit 1.5)\n",
                static_cast<long long>(limited.aborted), limited.ms / 1000.0,
                settledRun.ms / 1000.0, settled, ratio);
    return ratio <= 1.5;
}

// --- The check that wide rows come from one moment --------------------------------------------

bool consistency()
{
    Limits limits;
    // With no cap on work processes, waiting for a free one does not blur the comparison of the
    // runs.
    limits.workProcesses = 0;
    limits.wide = true;
    limits.watermark = true;
    const TestSystem system("consistency", limitedSystem(limits), TestSystem::Select::OnUse);
    constexpr int groups = 3;
    const ChildRun on = child(system.filePath(), {4, blockRows, true, 60});
    const ChildRun off = child(system.filePath(), {4, blockRows, false, 60});
    // The same check with the watermark carried in every group, compared across them. A run of
    // changed rows only also reads through its window's condition, which costs the server time
    // of its own: the check's cost is against the same run without a check.
    const QString watermark = QStringLiteral("AEDAT AETIM");
    const ChildRun cheap = child(system.filePath(), {4, blockRows, true, 60, watermark});
    const ChildRun windowOff = child(system.filePath(), {4, blockRows, false, 60, watermark});
    // The row count is checked for the watermark runs too, so a window that left out even one row
    // of the table would fail here.
    if (!on.ok || !off.ok || !cheap.ok || !windowOff.ok) {
        std::printf("row check: a run failed or lost rows (%lld, %lld, %lld, %lld)\n",
                    static_cast<long long>(on.rows), static_cast<long long>(off.rows),
                    static_cast<long long>(cheap.rows), static_cast<long long>(windowOff.rows));
        return false;
    }
    const double work = on.serverMs / off.serverMs;
    const double wall = double(on.ms) / double(off.ms);
    // The check reads all groups but the last a second time: 5 calls a range instead of 3, so the
    // limit is 1 + 2/3 = 1.667. The cast keeps the division from being done in integers, which
    // would give 0.
    const double limit = 1.0 + double(groups - 1) / groups;
    std::printf("row check (quiet table, 100,000 rows in 3 column groups, blocks of 1,000, "
                "parallelReads 4, 30 ms + 20 us/row a call): server work on %.3f s, off %.3f s, "
                "ratio %.3f (limit %.3f); wall time on %.3f s, off %.3f s, ratio %.3f\n",
                on.serverMs / 1000.0, off.serverMs / 1000.0, work, limit, on.ms / 1000.0,
                off.ms / 1000.0, wall);
    // The watermark replaces the second reading of groups 0 .. G-2: G calls a range instead of
    // 2G - 1, so the check should cost little more than no check at all.
    const double cheapWork = cheap.serverMs / on.serverMs;
    const double cheapWall = double(cheap.ms) / double(on.ms);
    // Both runs read through the same window, so its cost cancels out and only that of comparing
    // the watermark remains.
    const double overOff = cheap.serverMs / windowOff.serverMs;
    const double wallOverOff = double(cheap.ms) / double(windowOff.ms);
    constexpr double overOffLimit = 1.1;
    std::printf("row check by the watermark (deltaFields 'AEDAT AETIM', same table, every row in "
                "the window): server work %.3f s against %.3f s for the full check, ratio %.3f "
                "(reading %d groups instead of %d: %.3f); wall time %.3f s against %.3f s, ratio "
                "%.3f\n",
                cheap.serverMs / 1000.0, on.serverMs / 1000.0, cheapWork, groups, 2 * groups - 1,
                double(groups) / (2 * groups - 1), cheap.ms / 1000.0, on.ms / 1000.0, cheapWall);
    std::printf("row check by the watermark against the same window without a check: server work "
                "%.3f s against %.3f s, ratio %.3f (limit %.3f; the full check: %.3f); wall time "
                "%.3f s against %.3f s, ratio %.3f\n",
                cheap.serverMs / 1000.0, windowOff.serverMs / 1000.0, overOff, overOffLimit, work,
                cheap.ms / 1000.0, windowOff.ms / 1000.0, wallOverOff);
    // Only the server's work decides; the wall times and the comparison with the full check are
    // printed for information.
    return work <= limit && overOff <= overOffLimit;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Tested before the temporary directory is made, since a child needs none and must print
    // nothing but its figures.
    if (args.value(0) == u"run-child")
        return runChild(args.mid(1));
    // Lives until main() returns and is then removed together with the last statistics file.
    QTemporaryDir dir;
    workDir = &dir;
    if (args.isEmpty())
        args = {QStringLiteral("workprocesses"), QStringLiteral("answers"),
                QStringLiteral("consistency")};
    bool ok = true;
    // Each figure is called before ok is looked at, so a failed one does not keep the later ones
    // from running. An unknown name fails the whole benchmark but is skipped likewise.
    for (const QString &figure : std::as_const(args)) {
        if (figure == u"workprocesses")
            ok = workProcesses() && ok;
        else if (figure == u"answers")
            ok = answerLimit() && ok;
        else if (figure == u"consistency")
            ok = consistency() && ok;
        else {
            std::printf("unknown figure %s\n", qPrintable(figure));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
