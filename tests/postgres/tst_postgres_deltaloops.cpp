// Incremental runs of orvanto-run while a second user writes the simulated table: six runs in a
// loop (a first one and five that read the changed rows only), into a real PostgreSQL with
// --load merge and into CSV files with --state, with and without --deletes. Every row committed
// during a run arrives by the next one, a run that fails in the middle changes neither the
// target nor the mark, and after the last run the target equals the table row for row (the CSV
// files merged by key and kept to the last keys file).
#include "postgrescluster.h"

#include <live_writer.h>
#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace {

using sapsim::fixture::TestSystem;

constexpr int initialRows = 300;
constexpr int runs = 6;
constexpr int failingRun = 3;
const QString table = QStringLiteral("ZDELTA");

struct RunResult
{
    int exitCode = -1;
    QString log;
};

// RFC 4180 records of a whole file (every value a text; the runs write no NULL).
QList<QStringList> readCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',' || c == u'\n') {
            record.append(field);
            field.clear();
            if (c == u'\n') {
                records.append(record);
                record.clear();
            }
        } else {
            field += c;
        }
    }
    return records;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ZDELTA: the key MANDT DOCNR, a watermark of every kind (dates, a date and a time, a 15-digit
// UTC timestamp), an amount, and TEXT, which shows the commit that wrote the row (0 before).
// Every watermark lies long before the runs; AEDAT is blank in the rows never changed.
void writeSystem(sapsim::SystemWriter &w, int offsetMinutes)
{
    sapsim::fixture::addStandard(w);
    w.setSystem("timezone_offset_minutes", std::to_string(offsetMinutes));
    w.addTable(table.toStdString(), {{"MANDT", 'C', 3, 0, "Client", true},
                                     {"DOCNR", 'N', 10, 0, "Document", true},
                                     {"ERDAT", 'D', 8, 0, "Created on"},
                                     {"AEDAT", 'D', 8, 0, "Changed on"},
                                     {"CPUDT", 'D', 8, 0, "Entered on"},
                                     {"CPUTM", 'T', 6, 0, "Entered at"},
                                     {"TSTMP", 'P', 15, 0, "Changed at (UTC)"},
                                     {"AMOUNT", 'P', 11, 2, "Amount"},
                                     {"TEXT", 'C', 20, 0, "Text"}});
    for (int i = 1; i <= initialRows; ++i)
        w.addRow(table.toStdString(),
                 {"800", QString::number(i).rightJustified(10, u'0').toStdString(), "20250601",
                  i % 2 ? sapsim::Value::null() : sapsim::Value("20250701"), "20250601", "101500",
                  20250601081500LL, i * 1.5, "0"});
}

// What the writer of one case stamps, as the sapsim tool's options name it.
struct Stamps
{
    QString both;
    QString inserts;
    QString changes;
};

struct Events
{
    // The latest commit that wrote each key, and the keys deleted.
    QMap<QString, long long> written;
    QSet<QString> deleted;
};

QString keyOf(const sapsim::LiveWriteEvent &event)
{
    return QString::fromStdString(event.key[1]).rightJustified(10, u'0');
}

} // namespace

class TestPostgresDeltaLoops : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PostgresCluster> pg;
    QTemporaryDir work;

    QString graph(const QString &name, const QString &deltaFields);
    RunResult run(const QString &system, const QStringList &arguments);
    QList<QStringList> rows(const QString &sql)
    {
        QString error;
        const QList<QStringList> out = pg->query(sql, &error);
        if (!error.isEmpty())
            qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return out;
    }
    QString one(const QString &sql) { return rows(sql).value(0).value(0); }
    static sapsim::LiveWriteOptions writerOptions(const Stamps &stamps, bool deletes, int seed);
    static void setFault(const QString &system, bool on);

private slots:
    void initTestCase();
    void cleanupTestCase() { pg.reset(); }
    void loops_data();
    void loops();
    void unreadableStateFailsAndChangesNothing_data();
    void unreadableStateFailsAndChangesNothing();
};

void TestPostgresDeltaLoops::initTestCase()
{
    QVERIFY(work.isValid());
    pg = std::make_unique<PostgresCluster>();
    QVERIFY2(pg->failure().isEmpty(), qPrintable(pg->failure()));
}

QString TestPostgresDeltaLoops::graph(const QString &name, const QString &deltaFields)
{
    const QString path = work.filePath(name + QStringLiteral(".xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // By key ranges: a table written during the run pages rows twice or not at all. Small
    // blocks, so that a fault meets a run in the middle; one retry, so that it fails.
    file.write(
        QStringLiteral("<SAPReader tableName='%1' password='demo' outputColumnName='0' "
                       "maxExtractSize='20' nRetry='1' sleepTime='0' typedValues='1' "
                       "keyRanges='1'%2/>\n")
            .arg(table,
                 deltaFields.isEmpty()
                     ? QString()
                     : QStringLiteral(" deltaFields='%1' deltaOverlap='60'").arg(deltaFields))
            .toUtf8());
    return path;
}

RunResult TestPostgresDeltaLoops::run(const QString &system, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    env.remove(QStringLiteral("PGPASSWORD"));
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run"),
                  QStringList{QStringLiteral("--plain-passwords"), QStringLiteral("-q")} +
                      arguments);
    RunResult r;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        r.log = QStringLiteral("(timed out) ");
    }
    r.log += QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return r;
}

// A second user during a run: an insert, two changes (and a delete) every 3 ms, each commit
// stamped 16 to 50 minutes before it commits: late commits, inside the overlap of an hour and
// beyond the next run's safety delay of a quarter of it.
sapsim::LiveWriteOptions TestPostgresDeltaLoops::writerOptions(const Stamps &stamps, bool deletes,
                                                               int seed)
{
    sapsim::LiveWriteOptions options;
    options.table = table.toStdString();
    options.every = std::chrono::milliseconds(3);
    options.inserts = 1;
    options.changes = 2;
    options.deletes = deletes ? 1 : 0;
    options.commits = 1000000;
    options.duration = std::chrono::minutes(5);
    options.seed = std::uint64_t(seed);
    // Numbered on across the runs, so that a later commit shows a larger number.
    options.firstCommit = seed * 1000000LL;
    options.lagMin = std::chrono::minutes(16);
    options.lagMax = std::chrono::minutes(50);
    using On = sapsim::StampedWatermark::On;
    for (const auto &[text, on] : {std::pair{stamps.both, On::InsertsAndChanges},
                                   {stamps.inserts, On::Inserts},
                                   {stamps.changes, On::Changes}}) {
        if (text.isEmpty())
            continue;
        for (sapsim::StampedWatermark &w : sapsim::parseWatermarks(text.toStdString(), on))
            options.watermarks.push_back(w);
    }
    return options;
}

// From its fourth call on, every call of the table reader fails and breaks its connection.
void TestPostgresDeltaLoops::setFault(const QString &system, bool on)
{
    sqlite3 *db = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(system).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const char *sql = on ? "INSERT INTO sim_faults VALUES ('invoke', 'BBP_RFC_READ_TABLE', 4, "
                           "100000, 1, 4, 'RFC_COMMUNICATION_FAILURE', 'connection lost')"
                         : "DELETE FROM sim_faults";
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

void TestPostgresDeltaLoops::loops_data()
{
    QTest::addColumn<QString>("deltaFields");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("stampInserts");
    QTest::addColumn<QString>("stampChanges");
    QTest::addColumn<int>("offsetMinutes"); // of the server's clock from UTC
    QTest::addColumn<bool>("database");     // --load merge, or -o with --state
    QTest::addColumn<bool>("deletes");
    auto add = [](const char *tag, const QString &deltaFields, const QString &stamp,
                  const QString &stampInserts, const QString &stampChanges, int offsetMinutes,
                  bool database, bool deletes) {
        QTest::newRow(tag) << deltaFields << stamp << stampInserts << stampChanges << offsetMinutes
                           << database << deletes;
    };
    add("date, database, deletes", "AEDAT", "AEDAT", {}, {}, 0, true, true);
    add("date, csv", "AEDAT", "AEDAT", {}, {}, 0, false, false);
    add("date and time, csv, deletes", "CPUDT CPUTM", "CPUDT CPUTM", {}, {}, 0, false, true);
    add("timestamp, database", "TSTMP", "TSTMP", {}, {}, 0, true, false);
    add("ERDAT;AEDAT with AEDAT blank until changed, database, deletes", "ERDAT;AEDAT", {}, "ERDAT",
        "AEDAT", 0, true, true);
    add("ERDAT;AEDAT with AEDAT blank until changed, csv, deletes", "ERDAT;AEDAT", {}, "ERDAT",
        "AEDAT", 0, false, true);
    add("server 9 hours east, date and time, database, deletes", "CPUDT CPUTM", "CPUDT CPUTM", {},
        {}, 540, true, true);
    add("server 9 hours west, timestamp, csv, deletes", "TSTMP", "TSTMP", {}, {}, -540, false,
        true);
}

void TestPostgresDeltaLoops::loops()
{
    QFETCH(QString, deltaFields);
    QFETCH(QString, stamp);
    QFETCH(QString, stampInserts);
    QFETCH(QString, stampChanges);
    QFETCH(int, offsetMinutes);
    QFETCH(bool, database);
    QFETCH(bool, deletes);
    const QString name = QString::fromLatin1(QTest::currentDataTag())
                             .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), "_");
    const TestSystem system(
        "incremental", [&](sapsim::SystemWriter &w) { writeSystem(w, offsetMinutes); },
        TestSystem::Select::OnUse);
    const QString deltaGraph = graph(name, deltaFields);
    const QString fullGraph = graph(name + QStringLiteral("_full"), {});
    const QString target = name.toLower().left(40);
    const QString output = work.filePath(name + QStringLiteral(".csv"));
    const QString state = work.filePath(name + QStringLiteral(".json"));
    const QString keysFile = output + QStringLiteral(".keys.csv");
    QStringList arguments;
    if (database)
        arguments = {QStringLiteral("--database"), pg->connectionString(),
                     QStringLiteral("--table"),    target,
                     QStringLiteral("--load"),     QStringLiteral("merge")};
    else
        arguments = {QStringLiteral("-o"), output, QStringLiteral("--state"), state};
    if (deletes)
        arguments << QStringLiteral("--deletes");
    arguments << deltaGraph;

    // The CSV path as a consumer takes it: every run's file merged by key, kept to the keys of
    // the last keys file.
    QMap<QString, QStringList> merged;
    QStringList header;
    auto mergeFiles = [&]() -> bool {
        const QList<QStringList> records = readCsv(output);
        if (records.isEmpty())
            return false;
        header = records.first();
        const qsizetype docnr = header.indexOf(QStringLiteral("DOCNR"));
        for (qsizetype i = 1; i < records.size(); ++i)
            merged.insert(records[i].value(docnr), records[i]);
        if (!deletes)
            return true;
        QSet<QString> kept;
        const QList<QStringList> keys = readCsv(keysFile);
        const qsizetype keyDocnr = keys.value(0).indexOf(QStringLiteral("DOCNR"));
        for (qsizetype i = 1; i < keys.size(); ++i)
            kept.insert(keys[i].value(keyDocnr));
        for (auto it = merged.begin(); it != merged.end();)
            it = kept.contains(it.key()) ? std::next(it) : merged.erase(it);
        return !keys.isEmpty();
    };
    // TEXT of each key in the target: the commit that wrote the row it holds.
    auto targetVersions = [&]() {
        QMap<QString, long long> versions;
        if (database) {
            for (const QStringList &r :
                 rows(QStringLiteral("SELECT docnr, text FROM %1").arg(target)))
                versions.insert(r.value(0), r.value(1).toLongLong());
        } else {
            const qsizetype text = header.indexOf(QStringLiteral("TEXT"));
            for (auto it = merged.cbegin(); it != merged.cend(); ++it)
                versions.insert(it.key(), it.value().value(text).toLongLong());
        }
        return versions;
    };
    auto markNow = [&]() {
        // Other cases' targets have their rows in the same orvanto_state.
        return database ? one(QStringLiteral("SELECT mark::text FROM orvanto_state WHERE target "
                                             "LIKE '%%%1'")
                                  .arg(target))
                        : QString::fromUtf8(contents(state));
    };
    auto targetNow = [&]() {
        return database ? rows(QStringLiteral("SELECT * FROM %1 ORDER BY docnr").arg(target))
                        : QList<QStringList>{{QString::fromUtf8(contents(output))}};
    };

    const Stamps stamps{stamp, stampInserts, stampChanges};
    // What the writers of the runs before did: due in the target after a complete run.
    Events due;
    for (int k = 1; k <= runs; ++k) {
        const bool failing = k == failingRun;
        if (failing)
            setFault(system.filePath(), true);
        const QString markBefore = failing ? markNow() : QString();
        const QList<QStringList> targetBefore = failing ? targetNow() : QList<QStringList>{};
        std::optional<sapsim::LiveWriter> writer;
        if (k < runs)
            writer.emplace(system.path(), writerOptions(stamps, deletes, k));
        const RunResult r = run(system.filePath(), arguments);
        Events during;
        if (writer) {
            const sapsim::LiveWriteLog log = writer->finish();
            QVERIFY2(log.error.empty(), log.error.c_str());
            QVERIFY(log.commits > 0);
            for (const sapsim::LiveWriteEvent &event : log.events) {
                if (event.kind == sapsim::LiveWriteEvent::Kind::Delete) {
                    during.deleted.insert(keyOf(event));
                    during.written.remove(keyOf(event));
                } else {
                    during.written.insert(keyOf(event), event.version);
                    during.deleted.remove(keyOf(event));
                }
            }
        }
        qInfo("run %d: %s", k, qPrintable(r.log.trimmed().split(u'\n').constLast()));
        if (failing) {
            setFault(system.filePath(), false);
            QVERIFY2(r.exitCode == 1, qPrintable(r.log));
            QVERIFY(!markBefore.isEmpty());
            QCOMPARE(markNow(), markBefore);
            QCOMPARE(targetNow(), targetBefore);
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("run %1: ").arg(k) + r.log));
            if (!database)
                QVERIFY(mergeFiles());
            // Whatever was committed before this run, inside the overlap or after it, is here;
            // what this run's writer deleted or wrote again may be here either way.
            const QMap<QString, long long> versions = targetVersions();
            for (auto it = due.written.cbegin(); it != due.written.cend(); ++it) {
                if (during.deleted.contains(it.key()))
                    continue;
                QVERIFY2(versions.value(it.key(), -1) >= it.value(),
                         qPrintable(QStringLiteral("run %1: row %2 of commit %3 holds %4")
                                        .arg(k)
                                        .arg(it.key())
                                        .arg(it.value())
                                        .arg(versions.value(it.key(), -1))));
            }
            for (const QString &key : std::as_const(due.deleted)) {
                if (deletes && !during.written.contains(key))
                    QVERIFY2(!versions.contains(key),
                             qPrintable(QStringLiteral("run %1: deleted row %2 is still there")
                                            .arg(k)
                                            .arg(key)));
            }
        }
        for (auto it = during.written.cbegin(); it != during.written.cend(); ++it) {
            due.written.insert(it.key(), it.value());
            due.deleted.remove(it.key());
        }
        for (const QString &key : std::as_const(during.deleted)) {
            due.written.remove(key);
            due.deleted.insert(key);
        }
    }

    // The last run had no writer: the target equals the table, as a full load reads it.
    if (database) {
        const QString copy = target + QStringLiteral("_full");
        const RunResult full =
            run(system.filePath(), {QStringLiteral("--database"), pg->connectionString(),
                                    QStringLiteral("--table"), copy, fullGraph});
        QVERIFY2(full.exitCode == 0, qPrintable(full.log));
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM %1").arg(target)),
                 one(QStringLiteral("SELECT count(*) FROM %1").arg(copy)));
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM (SELECT * FROM %1 EXCEPT ALL "
                                    "SELECT * FROM %2) d")
                         .arg(target, copy)),
                 QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM (SELECT * FROM %2 EXCEPT ALL "
                                    "SELECT * FROM %1) d")
                         .arg(target, copy)),
                 QStringLiteral("0"));
    } else {
        const QString fullFile = work.filePath(name + QStringLiteral("_full.csv"));
        const RunResult full = run(system.filePath(), {QStringLiteral("-o"), fullFile, fullGraph});
        QVERIFY2(full.exitCode == 0, qPrintable(full.log));
        const QList<QStringList> records = readCsv(fullFile);
        QCOMPARE(records.value(0), header);
        QMap<QString, QStringList> source;
        const qsizetype docnr = header.indexOf(QStringLiteral("DOCNR"));
        for (qsizetype i = 1; i < records.size(); ++i)
            source.insert(records[i].value(docnr), records[i]);
        QCOMPARE(merged.size(), source.size());
        QCOMPARE(merged, source);
    }
}

void TestPostgresDeltaLoops::unreadableStateFailsAndChangesNothing_data()
{
    QTest::addColumn<bool>("database");
    QTest::addColumn<QByteArray>("damage"); // the state file's text, or orvanto_state's mark
    QTest::addColumn<QString>("named");     // what the message names: STATE is the file
    QTest::newRow("state file, no mark") << false << QByteArray("{\"job\": {\"a\": 1}}") << "STATE";
    QTest::newRow("orvanto_state, a mark that is no object")
        << true << QByteArray("\"garbage\"") << "orvanto_state";
    QTest::newRow("state file, a mark of no time") << false << QByteArray() << "mark";
}

// A state that cannot be read fails the run and names it (a state file cut short is in
// tst_postgres_incremental): it is neither a first run that reads
// everything nor a mark that skips rows, and the target and the state stay as they were.
void TestPostgresDeltaLoops::unreadableStateFailsAndChangesNothing()
{
    QFETCH(bool, database);
    QFETCH(QByteArray, damage);
    QFETCH(QString, named);
    static int count = 0;
    const QString name = QStringLiteral("damaged%1").arg(++count);
    const TestSystem system(
        "incremental", [](sapsim::SystemWriter &w) { writeSystem(w, 0); },
        TestSystem::Select::OnUse);
    const QString deltaGraph = graph(name, QStringLiteral("TSTMP"));
    const QString output = work.filePath(name + QStringLiteral(".csv"));
    const QString state = work.filePath(name + QStringLiteral(".json"));
    const QString target = name;
    const QStringList arguments = database
                                      ? QStringList{QStringLiteral("--database"),
                                                    pg->connectionString(),
                                                    QStringLiteral("--table"),
                                                    target,
                                                    QStringLiteral("--load"),
                                                    QStringLiteral("merge"),
                                                    deltaGraph}
                                      : QStringList{QStringLiteral("-o"), output,
                                                    QStringLiteral("--state"), state, deltaGraph};
    const RunResult first = run(system.filePath(), arguments);
    QVERIFY2(first.exitCode == 0, qPrintable(first.log));
    if (database) {
        QVERIFY(pg->psql(QStringLiteral("UPDATE orvanto_state SET mark = '%1'::jsonb WHERE "
                                        "target LIKE '%%%2';\n")
                             .arg(QString::fromUtf8(damage), target))
                    .ok);
    } else {
        if (damage.isEmpty()) {
            // The job as it was, with a mark whose ends are no times.
            QJsonObject root = QJsonDocument::fromJson(contents(state)).object();
            QVERIFY(root.value(QStringLiteral("job")).isObject());
            root.insert(QStringLiteral("mark"),
                        QJsonObject{{QStringLiteral("lo"), QStringLiteral("soon")},
                                    {QStringLiteral("hi"), QStringLiteral("later")},
                                    {QStringLiteral("hiLocal"), QStringLiteral("later")},
                                    {QStringLiteral("hiUtc"), QStringLiteral("later")}});
            damage = QJsonDocument(root).toJson();
        }
        QFile file(state);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
    }
    const QByteArray outputBefore = contents(output);
    const QString markBefore =
        database ? one(QStringLiteral("SELECT mark::text FROM orvanto_state WHERE target LIKE "
                                      "'%%%1'")
                           .arg(target))
                 : QString();
    const QString rowsBefore =
        database ? one(QStringLiteral("SELECT count(*) FROM %1").arg(target)) : QString();
    const RunResult second = run(system.filePath(), arguments);
    QVERIFY2(second.exitCode == 1, qPrintable(second.log));
    QVERIFY2(second.log.contains(named == u"STATE" ? state : named, Qt::CaseInsensitive),
             qPrintable(second.log));
    if (database) {
        QCOMPARE(one(QStringLiteral("SELECT mark::text FROM orvanto_state WHERE target LIKE "
                                    "'%%%1'")
                         .arg(target)),
                 markBefore);
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM %1").arg(target)), rowsBefore);
    } else {
        QCOMPARE(contents(state), damage);
        QCOMPARE(contents(output), outputBefore);
    }
}

QTEST_GUILESS_MAIN(TestPostgresDeltaLoops)
#include "tst_postgres_deltaloops.moc"
