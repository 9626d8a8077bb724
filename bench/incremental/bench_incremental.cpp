// Changed rows only against a full load: 1,000,000 rows of which 1% changed since the last run,
// with a secondary index on the watermark and without it, by key ranges and by ROWSKIPS paging,
// for a 15-digit timestamp and for a date and a time field:
//   bench_incremental [keyranges|paging ...] [timestamp|datetime ...]   (default: all)
// Each run is a child process, so that the simulator's SAPSIM_STATS line is the run's alone.
// With the index, the incremental run's server_cpu_ms and wall time are at most 0.1 times the
// full load's; without it the figures are shown.
#include "benchaction.h"
#include "benchhost.h"
#include "plugin/sapreader.h"

#include <actionrunner.h>
#include <live_writer.h>
#include <standard_system.h>
#include <system_writer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

constexpr long long tableRows = 1000000;
constexpr int changedRows = tableRows / 100;
const QString table = QStringLiteral("ZDELTA");
constexpr int overlapMinutes = 60;

QTemporaryDir *workDir = nullptr;

// ZDELTA: MANDT, DOCNR (key), a 15-digit UTC timestamp TSTMP, the same moment as a date CPUDT
// and a time CPUTM (the server's clock is UTC), and 12 fields of payload, 267 characters a row.
// Every row's watermark lies in 2025, long before any run's window.
void writeSystem(const std::string &path)
{
    sapsim::SystemWriter w(path);
    sapsim::addStandardLogon(w);
    sapsim::addStandardReaders(w);
    std::vector<sapsim::FieldSpec> fields = {{"MANDT", 'C', 3, 0, "Client", true},
                                             {"DOCNR", 'N', 10, 0, "Document", true},
                                             {"TSTMP", 'P', 15, 0, "Changed at (UTC)"},
                                             {"CPUDT", 'D', 8, 0, "Changed on"},
                                             {"CPUTM", 'T', 6, 0, "Changed at"}};
    for (int i = 1; i <= 8; ++i)
        fields.push_back({"TEXT" + std::to_string(i), 'C', 20, 0, "Text"});
    for (int i = 1; i <= 4; ++i)
        fields.push_back({"AMNT" + std::to_string(i), 'P', 11, 2, "Amount"});
    w.addTable(table.toStdString(), fields);
    std::vector<sapsim::Value> row(fields.size());
    row[0] = "800";
    for (long long r = 1; r <= tableRows; ++r) {
        row[1] = r;
        const long long second = r * 31 % (365LL * 86400);
        const std::time_t t = std::time_t(1735689600 + second); // 2025-01-01 UTC
        std::tm parts{};
        gmtime_r(&t, &parts);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &parts);
        row[2] = std::stoll(stamp);
        row[3] = std::string(stamp, 8);
        row[4] = std::string(stamp + 8, 6);
        for (int i = 0; i < 8; ++i)
            row[5 + i] = "text " + std::to_string(r % 9973) + "-" + std::to_string(i);
        for (int i = 0; i < 4; ++i)
            row[13 + i] = double(r % 100000 - 20000 + i) / 100.0;
        w.addRow(table.toStdString(), row);
    }
    w.commit();
}

// The index on the watermark, added to a copy as a row added by SQL gets it.
void addIndex(const std::string &path, const QString &fields)
{
    sqlite3 *db = nullptr;
    const std::string sql = "INSERT INTO sim_indexes VALUES ('" + table.toStdString() + "', '" +
                            fields.toStdString() + "')";
    const bool added =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (!added)
        throw std::runtime_error(message);
    sapsim::createIndexes(path);
}

struct RunSettings
{
    QString deltaFields; // empty: a full load
    bool keyRanges = true;
    QString previousMark; // a file with the mark of the last run; empty: a first run
    QString markOut;      // where the child writes the mark of its run
};

// Child mode: one run; prints the rows delivered and the wall time in ms.
int runChild(const QStringList &args)
{
    qputenv("SAPSIM_SYSTEM", QFile::encodeName(args.value(0)));
    BenchAction action(table);
    action.reader->keyRanges = args.value(1) == u"1";
    action.reader->maxExtractSize =
        action.reader->keyRanges ? QStringLiteral("20000") : QStringLiteral("200000");
    if (!args.value(2).isEmpty()) {
        action.reader->deltaFields = args.value(2);
        action.reader->deltaOverlap = overlapMinutes;
        IncrementalStart start;
        start.markKept = true;
        QFile mark(args.value(3));
        if (!args.value(3).isEmpty() && mark.open(QIODevice::ReadOnly))
            start.previousMark = QJsonDocument::fromJson(mark.readAll()).object();
        action.reader->setIncrementalStart(start);
    }
    DiscardingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    QElapsedTimer clock;
    clock.start();
    if (runner.run() != ActionRunner::Finished)
        return 1;
    const qint64 ms = clock.elapsed();
    if (!args.value(4).isEmpty()) {
        QFile out(args.value(4));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(QJsonDocument(action.reader->getIncrementalMark()).toJson());
    }
    std::printf("%llu %lld\n", static_cast<unsigned long long>(action.reader->rowsMadeReady()),
                static_cast<long long>(ms));
    return 0;
}

struct ChildRun
{
    bool ok = false;
    qint64 rows = 0;
    qint64 ms = 0;
    double serverCpuMs = 0;
    qint64 examined = 0;
};

ChildRun child(const QString &system, const RunSettings &settings)
{
    const QString stats = workDir->filePath(QStringLiteral("stats.jsonl"));
    QFile::remove(stats);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_STATS"), stats);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    std::fflush(stdout); // before the child's notices

    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("run-child"), system, settings.keyRanges ? "1" : "0",
                   settings.deltaFields, settings.previousMark, settings.markOut});
    ChildRun run;
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
        return run;
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    run.rows = figures.value(0).toLongLong();
    run.ms = figures.value(1).toLongLong();
    QFile file(stats);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    const QByteArray last = file.readAll().trimmed().split('\n').constLast();
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::printf("  %s\n", last.constData());
    const QJsonObject line = QJsonDocument::fromJson(last).object();
    run.serverCpuMs = line.value(QStringLiteral("server_cpu_ms")).toDouble();
    run.examined = line.value(QStringLiteral("rows_examined")).toInteger();
    run.ok = figures.size() == 2;
    return run;
}

// 1% of the rows changed by a second user since the last run, stamped 20 to 40 minutes before
// their commits: late commits inside the overlap, and before the safety delay of the next run.
qint64 changeOnePercent(const QString &system, const QString &watermark)
{
    sapsim::LiveWriteOptions options;
    options.table = table.toStdString();
    options.every = std::chrono::milliseconds(0);
    options.inserts = 0;
    options.changes = 100;
    options.commits = changedRows / 100;
    options.duration = std::chrono::minutes(10);
    options.watermarks = sapsim::parseWatermarks(watermark.toStdString(),
                                                 sapsim::StampedWatermark::On::InsertsAndChanges);
    options.lagMin = std::chrono::minutes(20);
    options.lagMax = std::chrono::minutes(40);
    const sapsim::LiveWriteLog log = sapsim::writeLive(system.toStdString(), options);
    if (!log.error.empty()) {
        std::printf("the writer failed: %s\n", log.error.c_str());
        return -1;
    }
    QSet<QString> keys;
    for (const sapsim::LiveWriteEvent &event : log.events)
        keys.insert(QString::fromStdString(event.key[1]));
    return keys.size();
}

void print(const char *what, const ChildRun &run)
{
    std::printf("  %-28s %8lld rows  server_cpu_ms %10.1f  wall %8.3f s  rows_examined %lld\n",
                what, static_cast<long long>(run.rows), run.serverCpuMs, run.ms / 1000.0,
                static_cast<long long>(run.examined));
}

// A full load, a first incremental run that sets the mark, 1% changed, the next incremental run.
bool measure(const QString &base, const QString &watermark, bool indexed, bool keyRanges)
{
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(indexed ? "index" : "noindex", keyRanges ? "keyranges" : "paging",
                                  QString(watermark).replace(' ', '_'));
    const QString system = workDir->filePath(name + QStringLiteral(".sqlite"));
    QFile::remove(system);
    if (!QFile::copy(base, system))
        return false;
    if (indexed) {
        try {
            addIndex(system.toStdString(), watermark);
        } catch (const std::exception &e) {
            std::printf("no index: %s\n", e.what());
            return false;
        }
    }
    const QString mark = workDir->filePath(name + QStringLiteral(".mark.json"));
    const ChildRun full = child(system, {{}, keyRanges, {}, {}});
    const ChildRun first = child(system, {watermark, keyRanges, {}, mark});
    const qint64 changed = changeOnePercent(system, watermark);
    const ChildRun next = child(system, {watermark, keyRanges, mark, {}});
    std::printf("%s, %s (%lld rows, %lld changed since the last run, watermark %s, overlap "
                "%d min):\n",
                indexed ? "index on the watermark" : "no index on the watermark",
                keyRanges ? "key ranges in blocks of 20,000"
                          : "ROWSKIPS paging in blocks of 200,000",
                tableRows, static_cast<long long>(changed), qPrintable(watermark), overlapMinutes);
    if (!full.ok || !first.ok || !next.ok || changed < 0) {
        std::printf("  a run failed\n");
        return false;
    }
    print("full load", full);
    print("first run (sets the mark)", first);
    print("incremental run", next);
    const double cpu = next.serverCpuMs / full.serverCpuMs;
    const double wall = double(next.ms) / double(full.ms);
    const bool rowsOk = full.rows == tableRows && next.rows >= changed;
    std::printf("  incremental / full: server_cpu_ms %.4f, wall %.4f%s%s\n", cpu, wall,
                indexed ? " (limit 0.1 each)" : " (shown only)",
                rowsOk ? "" : "; ROWS MISSING from the incremental run");
    return rowsOk && (!indexed || (cpu <= 0.1 && wall <= 0.1));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"run-child")
        return runChild(args.mid(1));
    QTemporaryDir dir;
    workDir = &dir;
    const QString base = dir.filePath(QStringLiteral("base.sqlite"));
    try {
        writeSystem(base.toStdString());
    } catch (const std::exception &e) {
        std::printf("cannot write the bench system: %s\n", e.what());
        return 1;
    }
    QStringList modes, watermarks;
    for (const QString &arg : std::as_const(args)) {
        if (arg == u"keyranges" || arg == u"paging")
            modes.append(arg);
        else if (arg == u"timestamp")
            watermarks.append(QStringLiteral("TSTMP"));
        else if (arg == u"datetime")
            watermarks.append(QStringLiteral("CPUDT CPUTM"));
        else {
            std::printf("unknown figure %s\n", qPrintable(arg));
            return 1;
        }
    }
    if (modes.isEmpty())
        modes = {QStringLiteral("keyranges"), QStringLiteral("paging")};
    if (watermarks.isEmpty())
        watermarks = {QStringLiteral("TSTMP"), QStringLiteral("CPUDT CPUTM")};
    bool ok = true;
    for (const QString &watermark : std::as_const(watermarks)) {
        for (const QString &mode : std::as_const(modes)) {
            for (const bool indexed : {true, false})
                ok = measure(base, watermark, indexed, mode == u"keyranges") && ok;
        }
    }
    return ok ? 0 : 1;
}
