// Figures of the extraction engine on the simulated system, each printed as a ratio of two
// measurements made in the same run:
//   bench_extract [assembly|parallel|memory|stop ...]   (default: all four)
#include "benchaction.h"
#include "benchhost.h"
#include "engine/engineprobe.h"
#include "engine/extractionrun.h"
#include "extracttestsystem.h"
#include "mallocprobe.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"

#include <actionrunner.h>
#include <globalparameters.h>
#include <mainui.h>
#include <rowsink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

QString systemFile(const QString &name)
{
    return QString::fromStdString(sapsim::fixture::systemFilePath(name.toStdString()));
}

void useSystem(const QString &path)
{
    // The simulator takes its system file from this variable, so the call must come before a
    // reader logs on. It holds for the whole process until the next call replaces it.
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(path));
}

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

// --- Row assembly -----------------------------------------------------------------------------

// The bench system of the sapsim tool: its ZBENCH40 is the table of 40 typed fields
// (texts, digits, dates, amounts, integers, times) made for this figure.
bool makeBenchSystem(const QString &path, int rows)
{
    // The tool is looked up relative to the directory of this executable, so the bench depends on
    // the layout of the build tree, not on the current directory.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/sapsim/sapsim");
    QProcess process;
    process.start(tool, {QStringLiteral("create"), QStringLiteral("bench"), path,
                         QStringLiteral("--rows"), QString::number(rows),
                         QStringLiteral("--wide-rows"), QStringLiteral("0")});
    // Waits at most ten minutes. waitForFinished also returns false if the tool could not be
    // started, and the exit status is tested because an exit code means nothing after a crash.
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool assembly()
{
    // All rows have to fit into one block, because the timed loops below are meant to walk a block
    // already in memory and not to wait for a call.
    constexpr int rows = 20000;
    const QString path = systemFile("assembly");
    if (!makeBenchSystem(path, rows)) {
        std::printf("assembly: the sapsim tool could not write the bench system\n");
        return false;
    }
    useSystem(path);

    BenchAction action(QStringLiteral("ZBENCH40"));
    SAPReader *reader = action.reader.get();
    reader->abapFunction = QStringLiteral("ZRFC_READ_TABLE");
    reader->maxCharOneRow = 4096;
    // No ActionRunner is used here, so the bench sets the run state itself and then calls initRun
    // and the producer by hand.
    action.globals.runState = GlobalParameters::Running;
    reader->initRun();
    // This first producer call fetches the block. A nonzero return counts as a failure, and so
    // does a block that holds anything but the full 20,000 rows, since the passes below call the
    // producer exactly that often.
    if (reader->rowProducer(reader) || reader->runProbe()->rowsInBlock() != quint32(rows)) {
        std::printf("assembly: the block could not be read\n");
        return false;
    }
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_TABLE_HANDLE data = reader->primaryReader.block().table;
    // The same destination as the producer's: a copy's speed depends on its alignment.
    SAP_UC *line = reader->primaryReader.lineBuffer();
    // The same run with its cells converted by type: the conversion is set up as a run would.
    auto typedValues = [&](bool on) {
        // The reader and its probe both have to be told: changing one alone would leave the flag
        // and the prepared conversion out of step.
        reader->typedValues = on;
        reader->runProbe()->setTypedValues(on);
    };

    // Starting at the largest value lets the first round set each minimum. The best of 30 rounds
    // is kept because interruptions by other processes can only lengthen a pass.
    qint64 bestProducer = LLONG_MAX, bestTyped = LLONG_MAX, bestBare = LLONG_MAX;
    std::int64_t allocations = 0;
    QElapsedTimer clock;
    // The bare calls and both producer variants take turns within a round, so that a slow spell of
    // the machine hits all three and distorts the ratios less.
    for (int round = 0; round < 30; ++round) {
        clock.start();
        // The lower bound for any producer: position on the row, get its handle, copy its first
        // field as characters. Nothing is split into cells here, so the ratio shows what the
        // producer adds.
        for (unsigned r = 0; r < unsigned(rows); ++r) {
            rfc.RfcMoveTo(data, r, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(data, nullptr);
            rfc.RfcGetCharsByIndex(row, 0, line, SapConnection::lineBufferLength, nullptr);
        }
        bestBare = std::min(bestBare, clock.nsecsElapsed());

        for (bool typed : {false, true}) {
            typedValues(typed);
            // The bare loop and the previous pass have moved through the block. Rewinding lets the
            // next 20,000 producer calls start again at its first row.
            reader->runProbe()->rewindBlock();
            // Armed after the conversion is set up and the block rewound, so allocations made by
            // those two steps are not charged to the rows.
            MallocProbe::arm();
            clock.start();
            for (int r = 0; r < rows; ++r)
                reader->rowProducer(reader);
            qint64 &best = typed ? bestTyped : bestProducer;
            best = std::min(best, clock.nsecsElapsed());
            // The largest count is kept, not the smallest: a single pass that allocates, typed or
            // not, must show up in the result.
            allocations = std::max(allocations, MallocProbe::disarm());
        }
    }
    typedValues(false);
    reader->close();
    const double ratio = double(bestProducer) / double(bestBare);
    const double typedRatio = double(bestTyped) / double(bestBare);
    std::printf("row assembly (ZBENCH40, 40 fields, %d rows): producer %.0f ns/row, bare SDK calls "
                "%.0f ns/row, "
                "ratio %.3f (limit 1.25); typed values %.0f ns/row, ratio %.3f (limit 1.4); "
                "allocations in %d rows: %lld\n",
                rows, double(bestProducer) / rows, double(bestBare) / rows, ratio,
                double(bestTyped) / rows, typedRatio, rows, static_cast<long long>(allocations));
    // With bare calls at 100 ns a row, a producer at 120 ns gives 1.2 and passes, while typed
    // values at 145 ns give 1.45 and fail. One allocation in any pass fails the figure as well.
    return ratio <= 1.25 && typedRatio <= 1.4 && allocations <= 0;
}

// --- Parallel connections ----------------------------------------------------------------------

qint64 timedRun(const QString &table, const QString &function, int maxCharOneRow,
                const QString &blockSize)
{
    // The action, sink and runner are built before the clock starts, so their construction is not
    // timed. A run that does not finish or delivers no rows yields -1, which cannot be mistaken
    // for a duration.
    BenchAction action(table);
    action.reader->abapFunction = function;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxExtractSize = blockSize;
    DiscardingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = runner.run();
    const qint64 ns = clock.nsecsElapsed();
    if (outcome != ActionRunner::Finished || action.reader->rowsMadeReady() == 0)
        return -1;
    return ns;
}

bool parallel()
{
    const Table table = wideTable("ZBENCHWIDE", {500, 500, 500, 500}, 5000);
    // No function is named for the delay because the two runs call different ones. A full block
    // costs 40 ms + 500 x 20 us = 50 ms, so ten blocks take about 0.5 s, and four connections can
    // match one only if their calls overlap.
    const TestSystem system("parallel", withTables({table}, [](sapsim::SystemWriter &writer) {
                                writer.addLatency("invoke", std::nullopt, 40, 20);
                            }));
    qint64 several = LLONG_MAX, one = LLONG_MAX;
    for (int round = 0; round < 3; ++round) {
        const qint64 a = timedRun("ZBENCHWIDE", "BBP_RFC_READ_TABLE", 512, "500");
        const qint64 b = timedRun("ZBENCHWIDE", "ZRFC_READ_TABLE", 4096, "500");
        if (a < 0 || b < 0) {
            std::printf("parallel: a run failed\n");
            return false;
        }
        several = std::min(several, a);
        one = std::min(one, b);
    }
    const double ratio = double(several) / double(one);
    std::printf("parallel connections (2000 characters a row, 5000 rows, blocks of 500, 40 ms + "
                "20 us/row a call): 4 connections of 512 %.3f s, 1 connection of 4096 %.3f s, "
                "ratio %.3f (limit 1.15)\n",
                seconds(several), seconds(one), ratio);
    return ratio <= 1.15;
}

// --- Memory ------------------------------------------------------------------------------------

// Child mode: read `rows` rows and print the peak resident memory in kB.
int memoryChild(const QString &path, const QString &rows)
{
    // The peak of a process never falls again, which is why each row count gets a child of its
    // own.
    useSystem(path);
    BenchAction action(QStringLiteral("ZBENCHMEM"));
    action.reader->maxExtractSize = QStringLiteral("20000");
    action.reader->rowCount = rows;
    DiscardingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    // The row count is compared too, since a run that stopped short would report a peak that is
    // too low.
    if (runner.run() != ActionRunner::Finished ||
        action.reader->rowsMadeReady() != rows.toULongLong())
        return 1;
    std::printf("%ld\n", peakResidentKb());
    return 0;
}

long childPeak(const QString &path, int rows)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("memory-child"), path, QString::number(rows)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    // Text that is not a number converts to 0, so the caller rejects 0 as well as -1.
    return child.readAllStandardOutput().trimmed().toLong();
}

bool memory()
{
    // The children read it; this process does not.
    const TestSystem system(
        "memory",
        [](sapsim::SystemWriter &writer) {
            writeSystem(writer, {});
            writer.addTable("ZBENCHMEM", {{"ID", 'N', 10, 0, "Number", true},
                                          {"NAME", 'C', 30, 0, "Name", false},
                                          {"CITY", 'C', 20, 0, "City", false}});
            for (int r = 0; r < 1000000; ++r)
                writer.addRow("ZBENCHMEM",
                              {r, "name " + std::to_string(r), "city " + std::to_string(r % 977)});
        },
        TestSystem::Select::OnUse);
    // Five blocks against fifty. If memory depends on the block and not on the table, both peaks
    // are nearly equal; 50,000 kB against 54,000 kB gives 1.08 and passes.
    const long small = childPeak(system.filePath(), 100000);
    const long large = childPeak(system.filePath(), 1000000);
    if (small <= 0 || large <= 0) {
        std::printf("memory: a run failed\n");
        return false;
    }
    const double ratio = double(large) / double(small);
    std::printf("memory (blocks of 20000, a sink that keeps nothing): peak resident 1,000,000 rows "
                "%ld kB, 100,000 rows %ld kB, ratio %.3f (limit 1.1)\n",
                large, small, ratio);
    return ratio <= 1.1;
}

// --- Stop ----------------------------------------------------------------------------------------

bool stop()
{
    const Table table = awkwardTable("ZBENCHSTOP", 30);
    // Both systems exist side by side, so neither is selected when it is built; the round below
    // selects the one its case names.
    const TestSystem plain("stop-plain", withTables({table}), TestSystem::Select::OnUse);
    const TestSystem slowOpen("stop-open",
                              withTables({table},
                                         [](sapsim::SystemWriter &writer) {
                                             writer.addLatency("open", std::nullopt, 600, 0);
                                         }),
                              TestSystem::Select::OnUse);
    struct Case
    {
        const char *name;
        const TestSystem *system; // none: a fresh file with failing calls
        int maxCharOneRow;
        bool retry;
        // How long the run is given before the stop. It must end inside the wait the case is
        // about: with a first logon until 600 ms and the started readers' logons until about 1200
        // ms, 900 falls into the hand-over.
        int afterMs;
    };
    const Case cases[] = {
        {"throttle wait, one connection", &plain, 512, false, 200},
        {"throttle wait, several connections", &plain, 200, false, 300},
        // The started readers take 600 ms per logon; the producer waits for their first block.
        {"block hand-over", &slowOpen, 200, false, 900},
        {"retry wait, one connection", nullptr, 512, true, 200},
        {"retry wait, several connections", nullptr, 200, true, 200},
    };
    bool ok = true;
    for (const Case &c : cases) {
        double worst = 0;
        for (int round = 0; round < 5; ++round) {
            // A fresh file for failing calls: faults are counted per process and file.
            std::optional<TestSystem> failing;
            // Declared before the action, and so destroyed after it: the reader goes away while
            // its system is still there and selected.
            std::optional<sapsim::fixture::UseSystem> selected;
            if (c.retry)
                failing.emplace("stop-retry", withTables({table}, [](sapsim::SystemWriter &writer) {
                                    writer.addFault("invoke", std::nullopt, 3, 1000, 1, 4,
                                                    "RFC_TIME_OUT", "slow");
                                }));
            else
                selected.emplace(c.system->path());
            BenchAction action(QStringLiteral("ZBENCHSTOP"));
            action.reader->maxExtractSize = QStringLiteral("10");
            action.reader->maxCharOneRow = c.maxCharOneRow;
            // A retry case turns the throttle off, so that the stop meets the wait between
            // attempts and not the pause between blocks.
            action.reader->sleepTime2 = c.retry ? QStringLiteral("0") : QStringLiteral("60");
            action.reader->sleepTime = 9999;
            const double ms = stopLatencyMs(action, c.afterMs);
            // A negative figure means there was nothing left to stop. It fails the bench but
            // leaves the worst value alone, since that starts at 0.
            if (ms < 0) {
                std::printf("stop, %s: the run ended before the stop\n", c.name);
                ok = false;
            }
            worst = std::max(worst, ms);
        }
        std::printf("stop, %s: %.2f ms from stop to the producer's return, worst of 5 "
                    "(limit 50 ms): ratio to the limit %.3f\n",
                    c.name, worst, worst / 50.0);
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
    // Tested before anything else, because the child is this same executable and its arguments are
    // not names of figures.
    if (args.value(0) == QLatin1String("memory-child"))
        return memoryChild(args.value(1), args.value(2));
    if (args.isEmpty())
        args = QStringList{"assembly", "parallel", "memory", "stop"};
    bool ok = true;
    for (const QString &what : std::as_const(args)) {
        std::fflush(stdout);
        // The figure stands to the left of && so that it runs even after an earlier one has
        // failed. The other way round, the first failure would skip the rest.
        if (what == QLatin1String("assembly"))
            ok = assembly() && ok;
        else if (what == QLatin1String("parallel"))
            ok = parallel() && ok;
        else if (what == QLatin1String("memory"))
            ok = memory() && ok;
        else if (what == QLatin1String("stop"))
            ok = stop() && ok;
        else {
            std::fprintf(stderr, "usage: bench_extract [assembly|parallel|memory|stop ...]\n");
            // An unknown name ends the program with 2, apart from the 1 of a missed limit. Figures
            // named before it have already run by then.
            return 2;
        }
        std::fflush(stdout);
    }
    std::printf("%s\n", ok ? "all figures within their limits" : "SOME FIGURES ARE OUT OF LIMITS");
    return ok ? 0 : 1;
}
