// orvanto-run --database on 1,000,000 rows of ZBENCH40, against its two stages measured alone:
// orvanto-run -o file.csv, and psql's \copy of that file into a table made by --database. The
// stages overlap in --database, so its wall time should stay within 1.2 times the slower one.
#include "postgrescluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The count goes to sapsim as --rows and is printed beside the count read back from PostgreSQL, so
// a short load shows in the output.
constexpr long long benchRows = 1000000;

// Both tools are found next to the benchmark's own executable, not through PATH; the
// QCoreApplication in main must exist before this is called.
QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// Wall time of one orvanto-run, in seconds; -1 when it failed.
double timedRun(const QStringList &arguments, const QString &system)
{
    QProcess process;
    // The variable is set in a copy of the environment handed to the child, so the benchmark's own
    // environment stays unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // Started before the process is, so the figure includes program start-up as well as the
    // extraction.
    clock.start();
    process.start(binDir() + QStringLiteral("/orvanto-run"),
                  QStringList{QStringLiteral("-q")} + arguments);
    // Waits at most an hour; false covers both a timeout and a program that could not be started.
    const bool done = process.waitForFinished(3600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds
                                                                                           : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("bench.sqlite"));
    QProcess sapsim;
    sapsim.start(binDir() + QStringLiteral("/sapsim/sapsim"),
                 {QStringLiteral("create"), QStringLiteral("bench"), system,
                  QStringLiteral("--rows"), QString::number(benchRows),
                  QStringLiteral("--wide-rows"), QStringLiteral("1")});
    if (!sapsim.waitForFinished(1800000) || sapsim.exitCode() != 0) {
        std::printf("the sapsim tool could not write the bench system\n");
        return 1;
    }
    PostgresCluster pg;
    if (!pg.failure().isEmpty()) {
        std::printf("no PostgreSQL: %s\n", qPrintable(pg.failure()));
        return 1;
    }
    const QString graph = dir.filePath(QStringLiteral("zbench40.xml"));
    {
        // The inner scope closes the file, which flushes it to disk before orvanto-run opens it by
        // name.
        QFile file(graph);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("<SAPReader ep='0' password='demo' tableName='ZBENCH40' outputColumnName='0' "
                   "maxExtractSize='20000' emptyToNull='1' typedValues='1'/>\n");
    }
    const QString conninfo = pg.connectionString();
    const QString csv = dir.filePath(QStringLiteral("zbench40.csv"));

    // Each figure is the best of two, taken in turns, so that a busy moment of a shared machine
    // counts against none of them alone.
    double database = -1, csvStage = -1, copyStage = -1;
    QString loaded;
    for (int round = 0; round < 2; ++round) {
        // This run has to come first in the round: the \copy step below takes its table definition
        // from the zbench40 it leaves behind.
        const double d = timedRun({QStringLiteral("--database"), conninfo,
                                   QStringLiteral("--table"), QStringLiteral("zbench40"), graph},
                                  system);
        // Nulls are written as \N, the same marker the \copy command names, so they load as NULL
        // and not as text.
        const double c = timedRun(
            {QStringLiteral("--null"), QStringLiteral("\\N"), QStringLiteral("-o"), csv, graph},
            system);
        if (d < 0 || c < 0) {
            std::printf("orvanto-run failed\n");
            return 1;
        }
        QFile header(csv);
        if (!header.open(QIODevice::ReadOnly))
            return 1;
        // The header line becomes the column list of \copy, so fields are matched by name and not
        // by table position. Trimming removes the line end, which would otherwise split the \copy
        // command, and psql requires that on one line.
        const QString columns = QString::fromUtf8(header.readLine()).trimmed().toLower();
        header.close();
        QElapsedTimer clock;
        clock.start();
        // Dropping first gives each round an empty table, and INCLUDING ALL copies indexes and
        // constraints so that the load does comparable work. The measured time includes starting
        // psql and both table statements.
        const PsqlResult copied =
            pg.psql(QStringLiteral("DROP TABLE IF EXISTS zbench40_copy;\n"
                                   "CREATE TABLE zbench40_copy (LIKE zbench40 INCLUDING ALL);\n"
                                   "\\copy zbench40_copy(%1) FROM '%2' CSV HEADER NULL '\\N'\n")
                        .arg(columns, csv));
        const double p = double(clock.nsecsElapsed()) / 1e9;
        if (!copied.ok) {
            std::printf("psql \\copy failed: %s\n", qPrintable(copied.err));
            return 1;
        }
        // A negative value means no round has been kept yet; after that the smaller time wins, so
        // 12.0 s then 11.0 s leaves 11.0.
        database = database < 0 ? d : std::min(database, d);
        csvStage = csvStage < 0 ? c : std::min(csvStage, c);
        copyStage = copyStage < 0 ? p : std::min(copyStage, p);
        QString error;
        loaded =
            pg.query(QStringLiteral("SELECT count(*) FROM zbench40"), &error).value(0).value(0);
    }
    const double slower = std::max(csvStage, copyStage);
    std::printf("--database (%lld rows, %s in the table): %.2f s wall\n", benchRows,
                qPrintable(loaded), database);
    std::printf("-o file.csv: %.2f s wall\n", csvStage);
    std::printf("psql \\copy of that file into a table made by --database: %.2f s wall\n",
                copyStage);
    // With stages of 8 s and 10 s, a --database time of 11.5 s prints 1.15. The ratio is only
    // reported: the exit code is 0 whatever its value.
    std::printf("--database / slower stage: %.2f (at most 1.20)\n", database / slower);
    return 0;
}
