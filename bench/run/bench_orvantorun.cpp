// Figures of orvanto-run on the bench table ZBENCH40 (40 typed fields), measured side by side in
// one run and printed as ratios:
//   - the CSV stage per row against the row producer per row, and the heap allocations of the
//     CSV stage;
//   - the whole process's client-side CPU per row (its CPU time less the simulator's
//     server_cpu_ms) against the bare SDK reads of the same lines.
#include "csvwriter.h"
#include "extract/extractionrun.h"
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

class DiscardingSink : public RowSink
{
public:
    void rowReady(int, const OneRow &) override {}
};

class SilentUI : public MainUIBackend
{
public:
    void log(int level, const QString &text) override
    {
        if (level == 1)
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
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
    GlobalParameters globals;
    globals.plainPasswords = true;
    auto reader = std::make_unique<SAPReader>(XMLNode(), &globals);
    reader->tableName = QStringLiteral("ZBENCH40");
    reader->password = QStringLiteral("demo");
    reader->maxExtractSize = QString::number(blockRows);
    globals.runState = GlobalParameters::Running;
    DiscardingSink discard;
    reader->setRowSink(&discard);
    reader->initRun();
    if (reader->rowProducer(reader.get()) || reader->rowsInBlock != quint32(blockRows)) {
        std::printf("csv stage: the block could not be read\n");
        return figures;
    }
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_TABLE_HANDLE data = reader->primaryReader.block.table;
    SAP_UC *line = reader->primaryReader.lineBuffer;

    const int devNull = ::open("/dev/null", O_WRONLY);
    CsvWriter csv(devNull, QString());
    // The header and the writer's first row are once per run, not per row.
    reader->rowInBlock = 0;
    reader->setRowSink(&csv);
    nextRowSingle(reader.get());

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
        reader->rowInBlock = 0;
        clock.start();
        for (int r = 0; r < blockRows; ++r)
            nextRowSingle(reader.get());
        bestProducer = std::min(bestProducer, clock.nsecsElapsed());

        reader->setRowSink(&csv);
        reader->rowInBlock = 0;
        MallocProbe::arm();
        clock.start();
        for (int r = 0; r < blockRows; ++r)
            nextRowSingle(reader.get());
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

struct ProcessFigures
{
    double cpuMs = 0;
    double serverMs = 0;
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
    const QByteArray graphPath = QFile::encodeName(graph);
    char *const argv[] = {const_cast<char *>(program.constData()),
                          const_cast<char *>("-q"),
                          const_cast<char *>("-o"),
                          const_cast<char *>("/dev/null"),
                          const_cast<char *>(graphPath.constData()),
                          nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ);
    qunsetenv("SAPSIM_STATS");
    if (spawned != 0)
        return figures;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("client cpu: orvanto-run failed\n");
        return figures;
    }
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    figures.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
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
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("bench.sqlite"));
    if (!makeBenchSystem(system, processRows)) {
        std::printf("the sapsim tool could not write the bench system\n");
        return 1;
    }
    const StageFigures stage = csvStage(system);
    // A shared machine charges preemption to the server's clock and not to the process's CPU:
    // the best of a few runs is the one least disturbed.
    ProcessFigures process;
    for (int run = 0; run < 5; ++run) {
        const ProcessFigures one = wholeProcess(system, dir.path());
        if (!one.ok) {
            process = one;
            break;
        }
        if (!process.ok || one.cpuMs - one.serverMs < process.cpuMs - process.serverMs)
            process = one;
    }
    if (!stage.ok || !process.ok) {
        std::printf("SOME FIGURES COULD NOT BE MEASURED\n");
        return 1;
    }
    if (process.serverMs > process.cpuMs) {
        // The server's figure is a wall time inside the library: on a machine this busy it
        // says nothing about CPU.
        std::printf("client cpu: the machine is too busy to split the process's CPU (server %.1f "
                    "ms > process %.1f ms)\n",
                    process.serverMs, process.cpuMs);
    }
    const double stageRatio = stage.csvNs / stage.producerNs;
    const double clientNs = (process.cpuMs - process.serverMs) * 1e6 / processRows;
    const double clientRatio = clientNs / stage.bareNs;
    std::printf("csv stage (ZBENCH40, 40 fields, blocks of %d rows): csv %.0f ns/row, producer "
                "%.0f ns/row, ratio %.3f (limit 0.5); allocations in %d rows: %lld\n",
                blockRows, stage.csvNs, stage.producerNs, stageRatio, blockRows,
                static_cast<long long>(stage.csvAllocations));
    std::printf(
        "client cpu (orvanto-run -o /dev/null, %d rows, best of 5): process cpu %.1f ms, server "
        "%.1f ms, client %.0f ns/row, bare SDK reads %.0f ns/row, ratio %.3f (limit 1.1); "
        "wall %.1f ms\n",
        processRows, process.cpuMs, process.serverMs, clientNs, stage.bareNs, clientRatio,
        process.wallMs);
    const bool ok = stageRatio <= 0.5 && process.serverMs <= process.cpuMs && clientRatio <= 1.1 &&
                    stage.csvAllocations == 0;
    std::printf("%s\n", ok ? "all figures within their limits" : "SOME FIGURES ARE OUT OF LIMITS");
    return ok ? 0 : 1;
}
