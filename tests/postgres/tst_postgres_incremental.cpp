// orvanto-run's incremental runs end to end, against the simulator and a real PostgreSQL: a
// graph that reads changed rows only, merged by key with --load merge or written with --state;
// the mark moves only with the rows, a second run of a target or of a state is refused at
// start, a damaged or foreign state fails, and the keys SAP has delete the rows it no longer
// has, or go to FILE.keys.csv.
#include "postgrescluster.h"

#include <sapsim_fixture.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <memory>

namespace {

// What one ended run of the program left behind: exitCode stays -1 for a process that a signal
// ended, and log holds its standard error, where the program writes its summary and its messages.
// Standard output is not kept.
struct RunResult
{
    int exitCode = -1;
    QString log;
};

// A day the window of a run started now always holds: its upper end lies a quarter of the
// overlap behind the clock.
QString changedToday()
{
    // Takes the UTC date of an hour ago, not of now. At 00:30 UTC on 2 March this gives 1 March: a
    // row stamped 2 March could lie past the upper end of the window and be missed by the run.
    return QDateTime::currentDateTimeUtc().addSecs(-3600).date().toString(u"yyyyMMdd");
}

// Changes a simulated system's file behind the program's back. The string may hold several
// statements: they run in turn, each committed on its own unless the string opens a transaction,
// and the first error stops the rest without undoing the earlier ones.
bool sqlite(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    // Closed on the failure path too: a failed open can still leave a handle to release, and
    // closing a null one does nothing.
    sqlite3_close(db);
    return ok;
}

// "docnr|amount|note" of each row of ZDOCS, sorted.
QStringList sourceRows(const QString &path)
{
    sqlite3 *db = nullptr;
    QStringList out;
    // Starts as null so that the finalize below does nothing when the open or the prepare failed;
    // the caller then gets an empty list.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT DOCNR || '|' || printf('%.2f', AMOUNT) || '|' || NOTE "
                           "FROM ZDOCS ORDER BY DOCNR",
                           -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.append(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    // The statement goes before the connection, since sqlite3_close refuses to close a database
    // that still has an unfinalized statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A file that cannot be opened reads as empty, the same as an empty file, so callers that care
// about the difference check QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and all of them share one PostgreSQL
// cluster and one work directory. Tests stay apart by making their own system and by using their
// own table and file names; the state table orvanto_state holds the marks of all targets together.
class TestPostgresIncremental : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PostgresCluster> pg;
    QTemporaryDir work;
    // The same graph twice, but for deltaFields: graphFile reads by the change date AEDAT, while
    // plainGraph has no such field and serves the tests of refused options.
    QString graphFile;
    QString plainGraph;
    // Numbers the system files, so that a call of makeSystem does not write over the file of an
    // earlier one: system1.sqlite, system2.sqlite and so on.
    int systems = 0;

    // A system with ZDOCS of `rows` rows changed long ago; each call of the reader takes
    // latencyMs.
    QString makeSystem(int rows, int latencyMs = 0);
    QProcess *start(const QString &system, const QStringList &arguments);
    RunResult finish(QProcess *process);
    RunResult run(const QString &system, const QStringList &arguments)
    {
        return finish(start(system, arguments));
    }
    QStringList mergeArgs(const QString &table, bool deletes = false) const;
    QStringList targetRows(const QString &table);
    QString one(const QString &sql);
    // Changes in the source: one row changed, one new, one deleted, all stamped today.
    bool changeSource(const QString &system);
    bool waitFor(const std::function<bool()> &condition, int ms = 30000);

private slots:
    void initTestCase();
    void cleanupTestCase() { pg.reset(); }
    void mergesFollowTheSource();
    void unfinishedMergesChangeNothing_data();
    void unfinishedMergesChangeNothing();
    void secondRunOfATargetIsRefused();
    void changedTableFailsUntilAFullLoad();
    void foreignMarkInTheTableFails();
    void stateFileAndKeysFileFollowTheSource();
    void damagedOrForeignStateFileFails_data();
    void damagedOrForeignStateFileFails();
    void secondRunOfAStateIsRefused();
    void failedRunKeepsTheStateFile_data();
    void failedRunKeepsTheStateFile();
    void optionsThatMakeNoSense_data();
    void optionsThatMakeNoSense();
};

void TestPostgresIncremental::initTestCase()
{
    QVERIFY(work.isValid());
    pg = std::make_unique<PostgresCluster>();
    // A failure in initTestCase keeps Qt Test from running the tests, so a cluster that did not
    // come up is reported once, here.
    QVERIFY2(pg->failure().isEmpty(), qPrintable(pg->failure()));
    // Writes a graph file into the work directory, with the extra attributes put in before the
    // closing of the element. The file is closed when the lambda returns, so its text is on disk
    // before a run reads it.
    auto graph = [this](const QString &name, const QString &delta) {
        const QString path = work.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QStringLiteral("<SAPReader tableName='ZDOCS' password='demo' "
                                  "outputColumnName='0' maxExtractSize='40' keyRanges='1' "
                                  "typedValues='1'%1/>\n")
                       .arg(delta)
                       .toUtf8());
        return path;
    };
    graphFile = graph(QStringLiteral("delta.xml"), QStringLiteral(" deltaFields='AEDAT'"));
    plainGraph = graph(QStringLiteral("plain.xml"), QString());
}

QString TestPostgresIncremental::makeSystem(int rows, int latencyMs)
{
    // Builds the source as a file that the program finds through SAPSIM_SYSTEM. MANDT and DOCNR
    // are the key fields, and AEDAT is the field the delta graph goes by.
    const QString path = work.filePath(QStringLiteral("system%1.sqlite").arg(++systems));
    sapsim::SystemWriter w(path.toStdString());
    sapsim::addStandardLogon(w);
    sapsim::addStandardReaders(w);
    w.addTable("ZDOCS", {{"MANDT", 'C', 3, 0, "Client", true},
                         {"DOCNR", 'N', 6, 0, "Document", true},
                         {"AEDAT", 'D', 8, 0, "Changed on"},
                         {"AMOUNT", 'P', 11, 2, "Amount"},
                         {"NOTE", 'C', 20, 0, "Note"}});
    // Row 5 becomes DOCNR 000005, AMOUNT 7.50 and NOTE "row 5". The leading zeros make text order
    // equal number order, which the sorted comparisons rely on. changeSource names rows 000005 and
    // 000007, so a system passed to it needs at least seven rows.
    for (int i = 1; i <= rows; ++i)
        w.addRow("ZDOCS",
                 {"800", QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')).toStdString(), "20240105",
                  QString::number(i * 1.5, 'f', 2).toStdString(), "row " + std::to_string(i)});
    if (latencyMs > 0)
        w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), latencyMs, 0);
    w.commit();
    return path;
}

// Returns without waiting, so that a test can look at the run midway or start another beside it.
// The process is a child of the test object, which cleans it up if a failed check leaves the test
// before finish is reached.
QProcess *TestPostgresIncremental::start(const QString &system, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    process->setProcessEnvironment(env);
    // ORVANTO_BIN_DIR has to name the directory of the built program in the environment of the
    // test.
    process->start(qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run"),
                   QStringList{QStringLiteral("--plain-passwords"), QStringLiteral("-q")} +
                       arguments);
    return process;
}

// Waits up to five minutes and then kills the run, marking its log with "(timed out) ". The
// process is scheduled for deletion here, so the caller must not use the pointer afterwards.
RunResult TestPostgresIncremental::finish(QProcess *process)
{
    RunResult r;
    if (!process->waitForFinished(300000)) {
        process->kill();
        process->waitForFinished();
        r.log = QStringLiteral("(timed out) ");
    }
    r.log += QString::fromUtf8(process->readAllStandardError());
    // A process ended by a signal yields -1. A run that catches Ctrl+C and exits by itself yields
    // its own code, which is how the tests tell 130 from a plain death by signal.
    r.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    process->deleteLater();
    return r;
}

// The arguments of a merge into the shared cluster. Without deletes, rows that SAP no longer has
// stay in the table, so a comparison with the source after a delete there needs deletes set.
QStringList TestPostgresIncremental::mergeArgs(const QString &table, bool deletes) const
{
    QStringList args{QStringLiteral("--database"), pg->connectionString(),
                     QStringLiteral("--table"),    table,
                     QStringLiteral("--load"),     QStringLiteral("merge")};
    if (deletes)
        args.append(QStringLiteral("--deletes"));
    return args + QStringList{graphFile};
}

// The first field of the first row, or an empty string when the query fails or finds nothing.
// Checks that poll with it therefore treat a failed query as "not yet" and try again.
QString TestPostgresIncremental::one(const QString &sql)
{
    QString error;
    const QList<QStringList> rows = pg->query(sql, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return rows.value(0).value(0);
}

QStringList TestPostgresIncremental::targetRows(const QString &table)
{
    // Builds the same "docnr|amount|note" text as sourceRows, in the same order, so that the two
    // lists compare directly; the amount matches when the column keeps two decimals, as in 1.50.
    // The table name goes in unquoted, so it has to be plain lower case.
    QString error;
    QStringList out;
    for (const QStringList &r :
         pg->query(QStringLiteral("SELECT docnr || '|' || amount::text || '|' || note FROM %1 "
                                  "ORDER BY docnr")
                       .arg(table),
                   &error))
        out.append(r.value(0));
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return out;
}

bool TestPostgresIncremental::changeSource(const QString &system)
{
    // The changed and the new row carry today's date and so fall into the next window, which gives
    // "2 rows read". The deleted row leaves nothing to read there: it takes the comparison of keys
    // to notice it. One row in and one out keep the count of rows as it was.
    const QString today = changedToday();
    return sqlite(system,
                  QStringLiteral("UPDATE ZDOCS SET AMOUNT = -7.25, NOTE = 'changed', AEDAT = '%1' "
                                 "WHERE DOCNR = '000005';"
                                 "INSERT INTO ZDOCS VALUES ('800', '900001', '%1', 99.00, 'new');"
                                 "DELETE FROM ZDOCS WHERE DOCNR = '000007';")
                      .arg(today));
}

// Polls every 50 ms until the condition holds, and gives false once the time is up. Tests wait for
// a visible sign of the other process this way, rather than for a guessed time.
bool TestPostgresIncremental::waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Three runs: the first reads everything, the second merges a change, a new row and a delete,
// the third finds nothing new: the rows it reads again in the overlap are left alone.
void TestPostgresIncremental::mergesFollowTheSource()
{
    const QString system = makeSystem(60);
    RunResult r = run(system, mergeArgs(QStringLiteral("docs"), true));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("60 rows read, 60 merged (new or changed), 0 deleted; "
                                           "committed; the window everything up to ")),
             qPrintable(r.log));
    QCOMPARE(targetRows(QStringLiteral("docs")), sourceRows(system));
    const QJsonObject job =
        QJsonDocument::fromJson(
            one("SELECT job::text FROM orvanto_state WHERE target = 'public.docs'").toUtf8())
            .object();
    QCOMPARE(job.value(QLatin1String("table")).toString(), QStringLiteral("ZDOCS"));
    QCOMPARE(job.value(QLatin1String("deltaFields")).toString(), QStringLiteral("AEDAT"));
    // This query and the one for lo below name no target. They hold because this is the first test
    // to load a table, so its mark is the one row there; a test placed before it that loads
    // another target would need a WHERE here.
    const QString firstHi = one("SELECT mark->>'hi' FROM orvanto_state");
    QVERIFY(!firstHi.isEmpty());

    QVERIFY(changeSource(system));
    r = run(system, mergeArgs(QStringLiteral("docs"), true));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("2 rows read, 2 merged (new or changed), 1 deleted; "
                                           "committed; the window from ")),
             qPrintable(r.log));
    QCOMPARE(targetRows(QStringLiteral("docs")), sourceRows(system));
    // An empty string equals a null QString in Qt, so this asks for a lower end that has text. The
    // first window was open below ("everything up to"); the second one starts somewhere.
    QVERIFY(one("SELECT mark->>'lo' FROM orvanto_state") != QString());

    r = run(system, mergeArgs(QStringLiteral("docs"), true));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // Both rows from changeSource are read once more, yet none counts as merged: the count covers
    // rows that differ from the table, not rows read.
    QVERIFY2(r.log.contains(QStringLiteral("2 rows read, 0 merged (new or changed), 0 deleted")),
             qPrintable(r.log));
    QCOMPARE(targetRows(QStringLiteral("docs")), sourceRows(system));
}

void TestPostgresIncremental::unfinishedMergesChangeNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SAP fails") << "fault";
    QTest::newRow("Ctrl+C") << "interrupt";
    QTest::newRow("killed") << "kill";
}

// Every row changed, and the run that would merge them ends in the middle: the table and its
// mark are as they were, and the next run catches up.
void TestPostgresIncremental::unfinishedMergesChangeNothing()
{
    QFETCH(QString, how);
    // Each way of ending gets its own table, and with it its own mark, so one case cannot lean on
    // what another left behind.
    const QString table = QStringLiteral("unfinished_") + how;
    // The two signal cases slow each read by 150 ms, so that the run lasts long enough to be
    // caught midway. The fault case ends by itself and needs no delay.
    const QString system = makeSystem(1200, how == u"fault" ? 0 : 150);
    RunResult r = run(system, mergeArgs(table));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    const QStringList before = targetRows(table);
    const QString mark =
        one("SELECT mark::text FROM orvanto_state WHERE target = 'public." + table + "'");
    // Touches all 1200 rows, so that even a partly applied merge would show in the comparison with
    // the rows taken before.
    QVERIFY(sqlite(
        system,
        QStringLiteral("UPDATE ZDOCS SET NOTE = 'changed', AEDAT = '%1'").arg(changedToday())));
    // The fault goes in after the first load, so that it meets the second run alone. It is deleted
    // again before the run that catches up.
    if (how == u"fault")
        QVERIFY(sqlite(system, "INSERT INTO sim_faults VALUES ('invoke', 'BBP_RFC_READ_TABLE', 8, "
                               "1, 5, 1, 'INJECTED', 'injected')"));

    QProcess *process = start(system, mergeArgs(table));
    QVERIFY(process->waitForStarted());
    if (how != u"fault") {
        // Midway: the rows are going into the temporary table.
        QVERIFY(waitFor([&] {
            return one("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'") == u"1";
        }));
        QVERIFY2(process->state() == QProcess::Running,
                 qPrintable(process->readAllStandardError()));
        ::kill(pid_t(process->processId()), how == u"kill" ? SIGKILL : SIGINT);
    }
    r = finish(process);
    // A killed run gives -1 through finish; an interrupted one exits by itself with 130, which is
    // 128 plus the number of SIGINT, 2; a failure in SAP gives 1.
    QVERIFY2(r.exitCode == (how == u"kill"        ? -1
                            : how == u"interrupt" ? 130
                                                  : 1),
             qPrintable(r.log));
    // A killed process has no chance to write a last message, so the promise about the table is
    // looked for in the other two cases.
    if (how != u"kill")
        QVERIFY2(r.log.contains(QStringLiteral("table public.%1 is as it was").arg(table)),
                 qPrintable(r.log));
    // The server may notice a lost client a little later than the client ends. The comparison
    // waits until no session shows a COPY as its latest statement. The polling query starts with
    // SELECT, so the pattern does not count it.
    QVERIFY(waitFor([&] {
        return one("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'") == u"0";
    }));
    QCOMPARE(targetRows(table), before);
    QCOMPARE(one("SELECT mark::text FROM orvanto_state WHERE target = 'public." + table + "'"),
             mark);

    if (how == u"fault")
        QVERIFY(sqlite(system, "DELETE FROM sim_faults"));
    r = run(system, mergeArgs(table));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // The mark did not move, so the window of this run still reaches back over the changes that
    // the unfinished one had read.
    QCOMPARE(targetRows(table), sourceRows(system));
}

void TestPostgresIncremental::secondRunOfATargetIsRefused()
{
    const QString system = makeSystem(600, 60);
    QProcess *first = start(system, mergeArgs(QStringLiteral("busy")));
    // The granted advisory lock is the sign that the first run holds its target. Starting the
    // second run earlier could let it win the lock and turn the roles around. The 60 ms per call
    // keep the first run busy meanwhile.
    QVERIFY(waitFor([&] {
        return one("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted") == u"1";
    }));
    const RunResult second = run(system, mergeArgs(QStringLiteral("busy")));
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.log.contains(QStringLiteral("cannot load table busy: another run is loading "
                                                "it (it holds the lock of that name); nothing "
                                                "was changed")),
             qPrintable(second.log));
    // The refused run must not disturb the one under way, so the first has to end well and leave a
    // table equal to the source.
    const RunResult done = finish(first);
    QVERIFY2(done.exitCode == 0, qPrintable(done.log));
    QCOMPARE(targetRows(QStringLiteral("busy")), sourceRows(system));
}

// A column added to the table by hand: the merge refuses it, naming it, and a full load makes
// the table anew; merges go on from there.
void TestPostgresIncremental::changedTableFailsUntilAFullLoad()
{
    const QString system = makeSystem(30);
    QCOMPARE(run(system, mergeArgs(QStringLiteral("reshaped"))).exitCode, 0);
    // Two differences at once, an added column and a changed type, since the message is expected
    // to list both of them.
    QVERIFY(pg->psql(QStringLiteral("ALTER TABLE reshaped ADD COLUMN extra text;\n"
                                    "ALTER TABLE reshaped ALTER COLUMN note TYPE varchar(20);\n"))
                .ok);
    QVERIFY(changeSource(system));
    RunResult r = run(system, mergeArgs(QStringLiteral("reshaped")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(QStringLiteral(
                 "cannot load table public.reshaped: its columns no longer match SAP table ZDOCS "
                 "(gone: extra; another type: note (text, was character varying(20))): a merge "
                 "needs the same columns and key; a full load (--load full) makes the table "
                 "anew")),
             qPrintable(r.log));
    // This merge ran without --deletes, so had it gone through, the new row 900001 would have made
    // 31 rows. 30 shows that nothing was written.
    QCOMPARE(one("SELECT count(*) FROM reshaped"), QStringLiteral("30"));

    // No --load is given: the run then loads in full, and that makes the table anew without the
    // added column.
    r = run(system, {QStringLiteral("--database"), pg->connectionString(),
                     QStringLiteral("--table"), QStringLiteral("reshaped"), graphFile});
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QCOMPARE(targetRows(QStringLiteral("reshaped")), sourceRows(system));
    QVERIFY(sqlite(system, QStringLiteral("UPDATE ZDOCS SET NOTE = 'again', AEDAT = '%1' WHERE "
                                          "DOCNR = '000003'; DELETE FROM ZDOCS WHERE DOCNR = "
                                          "'000004'")
                               .arg(changedToday())));
    // Shows that the full load left a mark and a table that a merge accepts, with a changed row
    // and a deleted one to follow.
    r = run(system, mergeArgs(QStringLiteral("reshaped"), true));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QCOMPARE(targetRows(QStringLiteral("reshaped")), sourceRows(system));
}

void TestPostgresIncremental::foreignMarkInTheTableFails()
{
    const QString system = makeSystem(10);
    QCOMPARE(run(system, mergeArgs(QStringLiteral("foreign"))).exitCode, 0);
    // Plants a filter in the stored job, as if another job had loaded the table. The doubled
    // quotes are SQL escapes, so the stored text is BUKRS = '1000', while the graph of this run
    // has no filter.
    QVERIFY(pg->psql(QStringLiteral("UPDATE orvanto_state SET job = jsonb_set(job, '{filter}', "
                                    "'\"BUKRS = ''1000''\"') WHERE target = 'public.foreign';\n"))
                .ok);
    const RunResult r = run(system, mergeArgs(QStringLiteral("foreign")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(QStringLiteral(
                 "cannot load table public.foreign: its mark belongs to another job (its filter "
                 "is \"BUKRS = '1000'\", this run's is \"\"); a full load (--load full) makes the "
                 "table anew for this one")),
             qPrintable(r.log));
}

// The CSV path: each run's file holds the rows of its window, merged by key they equal the
// source, kept to the keys of the last keys file.
void TestPostgresIncremental::stateFileAndKeysFileFollowTheSource()
{
    const QString system = makeSystem(40);
    const QString csv = work.filePath(QStringLiteral("docs.csv"));
    const QString state = work.filePath(QStringLiteral("docs.json"));
    const QStringList args{QStringLiteral("-o"),        csv,      QStringLiteral("--state"), state,
                           QStringLiteral("--deletes"), graphFile};
    // A QMap hands out its values in key order, which matches the ORDER BY DOCNR of sourceRows, so
    // no sorting is needed before comparing.
    QMap<QString, QString> merged; // docnr -> docnr|amount|note
    // Does what a consumer of the files would do after a run: puts the rows of the CSV over those
    // it has, then drops the rows whose key is missing from the keys file. It keeps its rows
    // between runs, as the second CSV holds just the changed ones.
    auto consume = [&] {
        const QStringList lines = QString::fromUtf8(readAll(csv)).split(u'\n', Qt::SkipEmptyParts);
        if (lines.value(0) != u"MANDT,DOCNR,AEDAT,AMOUNT,NOTE") {
            qWarning("header %s", qPrintable(lines.value(0)));
            return false;
        }
        for (const QString &line : lines.mid(1)) {
            // A plain split is enough because no value in ZDOCS holds a comma. Fields 1, 3 and 4
            // are DOCNR, AMOUNT and NOTE, so row 2 gives "000002|3.00|row 2".
            const QStringList f = line.split(u',');
            merged.insert(f[1], f[1] + u'|' + f[3] + u'|' + f[4]);
        }
        QStringList keys = QString::fromUtf8(readAll(csv + QStringLiteral(".keys.csv")))
                               .split(u'\n', Qt::SkipEmptyParts);
        // Keys are read within the logon's client, without the client field.
        if (keys.value(0) != u"DOCNR") {
            qWarning("keys header %s", qPrintable(keys.value(0)));
            return false;
        }
        QSet<QString> have;
        for (const QString &k : keys.mid(1))
            have.insert(k);
        // erase returns the iterator after the removed entry, so the loop header does not advance
        // by itself; doing so would skip an entry or step past the end.
        for (auto it = merged.begin(); it != merged.end();)
            it = have.contains(it.key()) ? std::next(it) : merged.erase(it);
        return true;
    };

    RunResult r = run(system, args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(
        r.log.contains(QStringLiteral("%1: 40 rows read, the window everything up to ").arg(csv)),
        qPrintable(r.log));
    QVERIFY(consume());
    QCOMPARE(QStringList(merged.values()), sourceRows(system));
    const QJsonObject first = QJsonDocument::fromJson(readAll(state)).object();
    QCOMPARE(first.value(QLatin1String("job")).toObject().value(QLatin1String("table")),
             QJsonValue(QStringLiteral("ZDOCS")));
    QVERIFY(first.value(QLatin1String("mark")).toObject().contains(QLatin1String("hi")));

    QVERIFY(changeSource(system));
    r = run(system, args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("2 rows read, the window from ")), qPrintable(r.log));
    // The keys file lists the whole source and not just the window: 40 keys, one deleted and one
    // new, make 40 again, beside 2 rows read.
    QVERIFY2(r.log.contains(QStringLiteral("40 keys in %1.keys.csv").arg(csv)), qPrintable(r.log));
    QVERIFY(consume());
    QCOMPARE(QStringList(merged.values()), sourceRows(system));
    QVERIFY(QJsonDocument::fromJson(readAll(state)).object() != first);
}

void TestPostgresIncremental::damagedOrForeignStateFileFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // Two ways to be unusable: JSON cut off in the middle of a name, and well-formed JSON whose
    // job names another table. The %1 in the message takes the path of the state file.
    QTest::newRow("damaged") << QByteArray("{\"job\": {\"table\": \"ZDOCS\"}, \"ma")
                             << "the state file '%1' is damaged";
    QTest::newRow("another table")
        << QByteArray("{\"job\": {\"table\": \"ZOTHER\"}, \"mark\": {\"hi\": \"x\"}}")
        << "the state file '%1' belongs to another job (its system is not given";
}

void TestPostgresIncremental::damagedOrForeignStateFileFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString system = makeSystem(5);
    const QString csv = work.filePath(QStringLiteral("bad.csv"));
    const QString state = work.filePath(QStringLiteral("bad.json"));
    QFile file(state);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const RunResult r =
        run(system, {QStringLiteral("-o"), csv, QStringLiteral("--state"), state, graphFile});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(message.arg(state)), qPrintable(r.log));
    // The run has to stop before it makes its output, and it must leave the state as found, byte
    // for byte, rather than replace it with a fresh one.
    QVERIFY(!QFile::exists(csv));
    QCOMPARE(readAll(state), content);
}

void TestPostgresIncremental::secondRunOfAStateIsRefused()
{
    const QString system = makeSystem(600, 60);
    const QString state = work.filePath(QStringLiteral("busy.json"));
    QProcess *first = start(system, {QStringLiteral("-o"), work.filePath(QStringLiteral("a.csv")),
                                     QStringLiteral("--state"), state, graphFile});
    // The two runs write different CSV files and share just the state, so it is the state's lock
    // file that refuses the second. Its presence shows that the first run has got that far; the
    // short sleep gives it some room before the second starts.
    QVERIFY(waitFor([&] { return QFile::exists(state + QStringLiteral(".lock")); }));
    QThread::msleep(300);
    const RunResult second =
        run(system, {QStringLiteral("-o"), work.filePath(QStringLiteral("b.csv")),
                     QStringLiteral("--state"), state, graphFile});
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.log.contains(QStringLiteral("another run of the state '%1' is going (it "
                                                "holds '%1.lock')")
                                     .arg(state)),
             qPrintable(second.log));
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("b.csv"))));
    const RunResult done = finish(first);
    QVERIFY2(done.exitCode == 0, qPrintable(done.log));
    QVERIFY(QFile::exists(state));
}

void TestPostgresIncremental::failedRunKeepsTheStateFile_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("SAP fails") << false;
    QTest::newRow("Ctrl+C") << true;
}

// The files of the last complete run stay as they were, the mark with them.
void TestPostgresIncremental::failedRunKeepsTheStateFile()
{
    QFETCH(bool, interrupt);
    const QString system = makeSystem(400, interrupt ? 300 : 0);
    // The bool becomes a number in the name, kept0 or kept1, so the two cases do not share files.
    const QString name = QStringLiteral("kept%1").arg(interrupt);
    const QString csv = work.filePath(name + QStringLiteral(".csv"));
    const QString state = work.filePath(name + QStringLiteral(".json"));
    const QStringList args{QStringLiteral("-o"),        csv,      QStringLiteral("--state"), state,
                           QStringLiteral("--deletes"), graphFile};
    QCOMPARE(run(system, args).exitCode, 0);
    // All three files are taken after a complete run and compared byte for byte at the end. They
    // belong together: a new CSV beside an old mark, or the reverse, would repeat rows or lose
    // them for the consumer.
    const QByteArray mark = readAll(state), rows = readAll(csv),
                     keys = readAll(csv + QStringLiteral(".keys.csv"));
    // Puts all 400 rows into the next window, so the run has plenty to read when it is stopped.
    QVERIFY(sqlite(system, QStringLiteral("UPDATE ZDOCS SET AEDAT = '%1'").arg(changedToday())));
    if (!interrupt)
        QVERIFY(sqlite(system, "INSERT INTO sim_faults VALUES ('invoke', 'BBP_RFC_READ_TABLE', 4, "
                               "1, 5, 1, 'INJECTED', 'injected')"));
    QProcess *process = start(system, args);
    QVERIFY(process->waitForStarted());
    if (interrupt) {
        // A run of several seconds, stopped a second in.
        QThread::msleep(1000);
        // Guards the fixed sleep: had the run already ended, the signal would prove nothing. At
        // 300 ms a call it should still be reading.
        QVERIFY2(process->state() == QProcess::Running,
                 qPrintable(process->readAllStandardError()));
        ::kill(pid_t(process->processId()), SIGINT);
    }
    const RunResult r = finish(process);
    QVERIFY2(r.exitCode == (interrupt ? 130 : 1), qPrintable(r.log));
    QCOMPARE(readAll(state), mark);
    QCOMPARE(readAll(csv), rows);
    QCOMPARE(readAll(csv + QStringLiteral(".keys.csv")), keys);
}

void TestPostgresIncremental::optionsThatMakeNoSense_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("a merge of a graph that reads every row")
        << QStringList{"--database", "dbname=none", "--load", "merge", "GRAPH"}
        << "orvanto-run: --load merge needs a graph that reads changed rows only (deltaFields); "
           "'GRAPH' reads every row";
    QTest::newRow("a state of a graph that reads every row")
        << QStringList{"-o", "x.csv", "--state", "x.json", "GRAPH"}
        << "orvanto-run: --state needs a graph that reads changed rows only (deltaFields); "
           "'GRAPH' reads every row";
    // The plain graph breaks the rule on changed rows as well, so this message also shows that the
    // missing -o is reported ahead of it.
    QTest::newRow("a state on standard output")
        << QStringList{"--state", "x.json", "GRAPH"}
        << "orvanto-run: --state needs -o FILE: the mark moves only once the file has taken its "
           "place (try --help)";
}

void TestPostgresIncremental::optionsThatMakeNoSense()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // GRAPH stands for the path of the plain graph, in the arguments and in the expected message
    // alike, since the program quotes the path in its text.
    args.replaceInStrings(QStringLiteral("GRAPH"), plainGraph);
    message.replace(QStringLiteral("GRAPH"), plainGraph);
    const RunResult r = run(makeSystem(1), args);
    // Exit code 2 marks options that were refused, as against 1 for a run that failed. The whole
    // log is compared, so a further line on standard error would fail the test too.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.log.trimmed(), message);
}

// Makes a main without a GUI application, so the test needs no display. The moc file below has to
// be included because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPostgresIncremental)
#include "tst_postgres_incremental.moc"
