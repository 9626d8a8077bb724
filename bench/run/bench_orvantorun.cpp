// Figures of orvanto-run on the bench table ZBENCH40 (40 typed fields), measured side by side in
// one run and printed as ratios:
//   - the CSV stage per row against the row producer per row, and the heap allocations of the
//     CSV stage;
//   - the whole process's client-side CPU per row (its CPU time less the simulator's
//     server_cpu_ms, and less the CPU time of a process making the same SDK calls and nothing
//     else) against the bare SDK reads of the same lines.
#include "benchaction.h"
#include "benchhost.h"
#include "csvwriter.h"
#include "engine/engineprobe.h"
#include "engine/extractionrun.h"
#include "mallocprobe.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"

#include <globalparameters.h>
#include <mainui.h>
#include <onerow.h>
#include <rowsink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int blockRows = 20000;
constexpr int processRows = 200000;

// CPU time of the calling thread: the loops below run on one thread, and a shared machine's
// preemption does not count against them.
class ThreadClock
{
public:
    void start() { begin = now(); }
    qint64 nsecsElapsed() const { return now() - begin; }

private:
    static qint64 now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 begin = 0;
};

bool makeBenchSystem(const QString &path, int rows)
{
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/sapsim/sapsim");
    QProcess process;
    process.start(tool, {QStringLiteral("create"), QStringLiteral("bench"), path,
                         QStringLiteral("--rows"), QString::number(rows),
                         QStringLiteral("--wide-rows"), QStringLiteral("0")});
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

struct StageFigures
{
    double producerNs = 0; // per row
    double csvNs = 0;      // per row
    double bareNs = 0;     // per row
    std::int64_t csvAllocations = -1;
    bool ok = false;
};

// One block of ZBENCH40 read once, then produced again and again: alone, and into a CSV writer
// on /dev/null. The CSV stage is the difference; the best of many rounds of each is kept, in
// the thread's CPU time.
StageFigures csvStage(const QString &system)
{
    StageFigures figures;
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(system));
    BenchAction action(QStringLiteral("ZBENCH40"));
    SAPReader *reader = action.reader.get();
    reader->maxExtractSize = QString::number(blockRows);
    action.globals.runState = GlobalParameters::Running;
    DiscardingSink discard;
    reader->setRowSink(&discard);
    reader->initRun();
    if (reader->rowProducer(reader) || reader->runProbe()->rowsInBlock() != quint32(blockRows)) {
        std::printf("csv stage: the block could not be read\n");
        return figures;
    }
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_TABLE_HANDLE data = reader->primaryReader.block().table;
    SAP_UC *line = reader->primaryReader.lineBuffer();

    const int devNull = ::open("/dev/null", O_WRONLY);
    CsvWriter csv(devNull, QString());
    // The header and the writer's first row are once per run, not per row.
    reader->runProbe()->rewindBlock();
    reader->setRowSink(&csv);
    reader->rowProducer(reader);

    qint64 bestProducer = LLONG_MAX, bestBoth = LLONG_MAX, bestBare = LLONG_MAX;
    ThreadClock clock;
    for (int round = 0; round < 40; ++round) {
        clock.start();
        for (unsigned r = 0; r < unsigned(blockRows); ++r) {
            rfc.RfcMoveTo(data, r, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(data, nullptr);
            rfc.RfcGetCharsByIndex(row, 0, line, SapConnection::lineBufferLength, nullptr);
        }
        bestBare = std::min(bestBare, clock.nsecsElapsed());

        reader->setRowSink(&discard);
        reader->runProbe()->rewindBlock();
        clock.start();
        for (int r = 0; r < blockRows; ++r)
            reader->rowProducer(reader);
        bestProducer = std::min(bestProducer, clock.nsecsElapsed());

        reader->setRowSink(&csv);
        reader->runProbe()->rewindBlock();
        MallocProbe::arm();
        clock.start();
        for (int r = 0; r < blockRows; ++r)
            reader->rowProducer(reader);
        bestBoth = std::min(bestBoth, clock.nsecsElapsed());
        figures.csvAllocations = std::max(figures.csvAllocations, MallocProbe::disarm());
    }
    csv.flush();
    reader->setRowSink(nullptr);
    reader->close();
    ::close(devNull);
    figures.producerNs = double(bestProducer) / blockRows;
    figures.csvNs = double(std::max<qint64>(bestBoth - bestProducer, 0)) / blockRows;
    figures.bareNs = double(bestBare) / blockRows;
    figures.ok = !csv.failed();
    return figures;
}

// The child of the own split: the same SDK calls as orvanto-run (logon, describe, count, every
// block) and a bare read of every line, nothing else. Its CPU time is the library's share.
int bareChild(const QString &system)
{
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(system));
    BenchAction action(QStringLiteral("ZBENCH40"));
    SAPReader *reader = action.reader.get();
    reader->maxExtractSize = QString::number(blockRows);
    action.globals.runState = GlobalParameters::Running;
    DiscardingSink discard;
    reader->setRowSink(&discard);
    reader->initRun();
    if (reader->rowProducer(reader))
        return 1;
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    quint64 lines = 0;
    for (;;) {
        RFC_TABLE_HANDLE data = reader->primaryReader.block().table;
        const quint32 blockLines = reader->runProbe()->rowsInBlock();
        for (unsigned r = 0; r < blockLines; ++r) {
            rfc.RfcMoveTo(data, r, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(data, nullptr);
            rfc.RfcGetCharsByIndex(row, 0, reader->primaryReader.lineBuffer(),
                                   SapConnection::lineBufferLength, nullptr);
        }
        lines += blockLines;
        // The next block, as the producer fetches it (it makes one row of it).
        reader->runProbe()->endBlock();
        if (reader->rowProducer(reader))
            break;
    }
    reader->close();
    return lines == quint64(processRows) ? 0 : 1;
}

// Runs the program and returns its CPU time in ms (user and system), -1 when it failed.
double childCpuMs(const QByteArray &program, const QList<QByteArray> &arguments, qint64 *wallNs)
{
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (wallNs)
        *wallNs = clock.nsecsElapsed();
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct ProcessFigures
{
    double cpuMs = 0;
    double serverMs = 0;
    double bareCpuMs = 0; // the own split: a process making the same SDK calls and nothing else
    double wallMs = 0;
    bool ok = false;
};

// orvanto-run as a user runs it, output to /dev/null; its CPU time from the kernel, the server's
// share from the simulator's statistics line.
ProcessFigures wholeProcess(const QString &system, const QString &folder)
{
    ProcessFigures figures;
    const QString graph = folder + QStringLiteral("/zbench40.xml");
    {
        QFile file(graph);
        if (!file.open(QIODevice::WriteOnly))
            return figures;
        file.write(QStringLiteral("<SAPReader ep='0' password='demo' tableName='ZBENCH40' "
                                  "maxExtractSize='%1'/>\n")
                       .arg(blockRows)
                       .toUtf8());
    }
    const QString stats = folder + QStringLiteral("/stats.json");
    QFile::remove(stats);
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(system));
    qputenv("SAPSIM_STATS", QFile::encodeName(stats));
    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/orvanto-run"));
    qint64 wallNs = 0;
    figures.cpuMs =
        childCpuMs(program, {"-q", "-o", "/dev/null", QFile::encodeName(graph)}, &wallNs);
    qunsetenv("SAPSIM_STATS");
    if (figures.cpuMs < 0) {
        std::printf("client cpu: orvanto-run failed\n");
        return figures;
    }
    figures.wallMs = double(wallNs) / 1e6;
    figures.bareCpuMs = childCpuMs(QFile::encodeName(QCoreApplication::applicationFilePath()),
                                   {"bare-child", QFile::encodeName(system)}, nullptr);
    if (figures.bareCpuMs < 0) {
        std::printf("client cpu: the bare reader failed\n");
        return figures;
    }
    QFile file(stats);
    if (!file.open(QIODevice::ReadOnly))
        return figures;
    const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
    figures.serverMs = line.value(QStringLiteral("server_cpu_ms")).toDouble(-1);
    figures.ok = figures.serverMs >= 0 &&
                 line.value(QStringLiteral("rows_returned")).toInteger() == processRows;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SilentUI ui;
    MainUI::setBackend(&ui);
    if (app.arguments().value(1) == QLatin1String("bare-child"))
        return bareChild(app.arguments().value(2));
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("bench.sqlite"));
    if (!makeBenchSystem(system, processRows)) {
        std::printf("the sapsim tool could not write the bench system\n");
        return 1;
    }
    const StageFigures stage = csvStage(system);
    // The best of a few runs of each split is the one least disturbed by the rest of the machine.
    ProcessFigures bySimulator, byBareProcess;
    for (int run = 0; run < 9; ++run) {
        const ProcessFigures one = wholeProcess(system, dir.path());
        if (!one.ok) {
            bySimulator = one;
            break;
        }
        if (!bySimulator.ok || one.cpuMs - one.serverMs < bySimulator.cpuMs - bySimulator.serverMs)
            bySimulator = one;
        // Each process's least CPU on its own: contention inflates CPU time too.
        if (!byBareProcess.ok) {
            byBareProcess = one;
        } else {
            if (one.cpuMs < byBareProcess.cpuMs) {
                byBareProcess.cpuMs = one.cpuMs;
                byBareProcess.wallMs = one.wallMs;
            }
            byBareProcess.bareCpuMs = std::min(byBareProcess.bareCpuMs, one.bareCpuMs);
        }
    }
    if (!stage.ok || !bySimulator.ok) {
        std::printf("SOME FIGURES COULD NOT BE MEASURED\n");
        return 1;
    }
    const double stageRatio = stage.csvNs / stage.producerNs;
    std::printf("csv stage (ZBENCH40, 40 fields, blocks of %d rows, thread cpu): csv %.0f ns/row, "
                "producer %.0f ns/row, ratio %.3f (limit 0.5); allocations in %d rows: %lld\n",
                blockRows, stage.csvNs, stage.producerNs, stageRatio, blockRows,
                static_cast<long long>(stage.csvAllocations));

    // The simulator's server time is a wall time inside the library: on a busy machine it holds
    // preemption and may exceed the process's CPU, and then only the own split says anything.
    const bool simulatorSplitHolds = bySimulator.serverMs <= bySimulator.cpuMs;
    const double simulatorClientNs = (bySimulator.cpuMs - bySimulator.serverMs) * 1e6 / processRows;
    const double bareClientNs = (byBareProcess.cpuMs - byBareProcess.bareCpuMs) * 1e6 / processRows;
    std::printf("client cpu (orvanto-run -q -o /dev/null, %d rows, best of 9), against bare SDK "
                "reads of %.0f ns/row:\n",
                processRows, stage.bareNs);
    std::printf("  less the simulator's server_cpu_ms: process %.1f ms, server %.1f ms, client "
                "%.0f ns/row, ratio %.3f%s\n",
                bySimulator.cpuMs, bySimulator.serverMs, simulatorClientNs,
                simulatorClientNs / stage.bareNs,
                simulatorSplitHolds ? "" : " (server time above process CPU: machine too busy)");
    std::printf("  less a process making the same SDK calls and nothing else: process %.1f ms, "
                "that process %.1f ms, client %.0f ns/row, ratio %.3f; wall %.1f ms\n",
                byBareProcess.cpuMs, byBareProcess.bareCpuMs, bareClientNs,
                bareClientNs / stage.bareNs, byBareProcess.wallMs);
    const double clientRatio =
        (simulatorSplitHolds ? simulatorClientNs : bareClientNs) / stage.bareNs;
    std::printf("client cpu ratio %.3f (limit 1.1, %s split)\n", clientRatio,
                simulatorSplitHolds ? "simulator" : "own");
    const bool ok = stageRatio <= 0.5 && clientRatio <= 1.1 && stage.csvAllocations == 0;
    std::printf("%s\n", ok ? "all figures within their limits" : "SOME FIGURES ARE OUT OF LIMITS");
    return ok ? 0 : 1;
}
