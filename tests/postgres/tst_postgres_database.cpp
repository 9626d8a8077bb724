// orvanto-run --database against a real PostgreSQL: the demo tables load into columns of the
// dictionary's types with the key as primary key, the values read back equal the CSV of the same
// run, and a load that fails, is stopped or loses its server leaves the previous table as it was.
#include "postgrescluster.h"

#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <optional>

using sapsim::fixture::TestSystem;

namespace {

// Stands for SQL NULL in the expected values: query() returns it for a NULL field and readCsv()
// puts it in place of an unquoted \N. An empty string stays distinct from it, so a comparison
// tells a NULL from an empty text.
const QString null = PostgresCluster::nullText();

// What a finished orvanto-run left behind. The log holds both output channels, standard error
// first, so a check on a message does not depend on the channel it was written to.
struct RunResult
{
    // Stays -1 when the process did not exit normally, for example after finish() killed it. The
    // tests expect 0, 1 or 128 plus a signal, so a crash fails their comparison.
    int exitCode = -1;
    QString log;
};

// The type the table of types gives a field: information_schema's data_type, and for numeric
// its precision and scale.
QString expectedType(QChar type, int leng, int decimals)
{
    // The letter alone chooses the type, and only P uses the length and the decimals: P with 11
    // and 2 gives numeric(11,2). The text has to match, character by character, what
    // demoTablesLoad() builds from information_schema, so there is no space after the comma.
    switch (type.unicode()) {
    case 'D':
        return QStringLiteral("date");
    case 'T':
        return QStringLiteral("time without time zone");
    case 'P':
        return QStringLiteral("numeric(%1,%2)").arg(leng).arg(decimals);
    case 'I':
        return QStringLiteral("integer");
    // PostgreSQL has no one-byte integer type, so b shares smallint with s. An unsigned byte goes
    // up to 255, which smallint holds.
    case 'b':
    case 's':
        return QStringLiteral("smallint");
    case '8':
        return QStringLiteral("bigint");
    case 'X':
        return QStringLiteral("bytea");
    // Takes character fields and also digit strings such as type N, whose leading zeros a numeric
    // column would lose.
    default:
        return QStringLiteral("text");
    }
}

// RFC 4180 records of a whole file.
QList<QStringList> readCsv(const QString &path)
{
    QFile file(path);
    // An unreadable file gives no records. The caller checks for an empty list, so this shows as a
    // failed test and not as an empty table that happens to match.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QList<QStringList> records;
    QStringList record;
    QString field;
    // The first flag says whether the current position is inside quotes; the second remembers
    // until the end of the field that it had quotes at all. Both are needed, because the closing
    // quote has cleared the first by the time the field is stored.
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // This test must come before the one for a single quote, or a doubled quote would end
            // the field. The input "a ""b""" yields a "b": each doubled quote adds one character
            // and the index skips the second one, and the last quote closes the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = wasQuoted = true;
        } else if (c == u',' || c == u'\n') {
            // Only an unquoted \N means NULL; a quoted "\N" is those two characters as text. A
            // comma or line feed inside quotes does not get here, as the quoted branch above has
            // taken it already.
            record.append(!wasQuoted && field == u"\\N" ? null : field);
            field.clear();
            wasQuoted = false;
            if (c == u'\n') {
                // A record is stored at its line feed, so the last one needs a line feed too. A
                // carriage return is not treated specially and would stay in the field.
                records.append(record);
                record.clear();
            }
        } else {
            field += c;
        }
    }
    return records;
}

} // namespace

// Tests orvanto-run as a separate process and looks at its exit code, its log and the tables it
// leaves. The tests share one cluster and one database, and tables stay there between them, so
// most tests name their own table with --table. Qt Test runs the private slots in the order they
// are declared; a slot ending in _data supplies the rows for the slot of the same name without
// that ending.
class TestPostgresDatabase : public QObject
{
    Q_OBJECT

private:
    // A pointer, so that the cluster starts in initTestCase(), where a failure can be reported,
    // and goes away in cleanupTestCase() and not only with the test object.
    std::unique_ptr<PostgresCluster> pg;
    // Holds the graphs and CSV files the tests write, and is removed with the test object. Some
    // tests also use the path missing.sqlite in it, which is not created, as a system that does
    // not exist.
    QTemporaryDir work;
    // Never selected here: each run names its system to orvanto-run.
    std::optional<TestSystem> tricky;
    // Answers slowly enough that a test can act in the middle of a load: send a signal, read the
    // old table, or stop the server.
    std::optional<TestSystem> slow;
    std::optional<TestSystem> faulty;

    // The path of the demo system, built from the environment variable ORVANTO_BIN_DIR.
    // initTestCase() checks that the file exists, so an unset variable fails there with the path
    // in the message.
    QString demoSystem() const
    {
        return qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/sapsim/demo.sqlite");
    }
    QString graph(const QString &table, const QString &attributes = QString(),
                  const QString &body = QString());
    QProcess *start(const QString &system, const QStringList &arguments,
                    const QProcessEnvironment &extra = {});
    RunResult finish(QProcess *process, int timeoutMs = 300000);
    RunResult load(const QString &system, const QString &graphFile,
                   const QStringList &arguments = {});
    QList<QStringList> rows(const QString &sql);
    // The first field of the first row. Both value(0) calls give an empty result when there is
    // nothing there, so a failed query or one without rows yields an empty string and does not
    // crash; toInt() turns that into 0, which keeps a polling test waiting.
    QString one(const QString &sql) { return rows(sql).value(0).value(0); }
    // A load's COPY has taken rows of the new table.
    bool waitForCopiedRows();
    // The table's rows as text, sorted, columns in table order or in the order given.
    QList<QStringList> tableRows(const QString &table, QStringList order = {});

private slots:
    void initTestCase();
    void cleanupTestCase() { pg.reset(); }
    void demoTablesLoad_data();
    void demoTablesLoad();
    void awkwardValues();
    void readModes_data();
    void readModes();
    // Uses the rows of readModes_data(), so a read mode added there is also tried on a selection
    // without rows.
    void emptySelectionLoads_data() { readModes_data(); }
    void emptySelectionLoads();
    void oddTableName();
    void reloadKeepsGrantsAndNamesChangedColumns();
    void othersTablesRefused_data();
    void othersTablesRefused();
    void failedRunsKeepTheOldTable_data();
    void failedRunsKeepTheOldTable();
    void readersNotBlockedDuringLoad();
    void swapWaitsAtMostLockTimeout();
    void refusedRowNamesColumnAndKey();
    void wrongPasswordFailsFirst();
    void serverStoppedInTheMiddle();
    void dictionaryNotReadable();
    void exampleGraphLoads();
};

void TestPostgresDatabase::initTestCase()
{
    // A failed check in this method makes Qt Test leave out the test methods, so they can rely on
    // the folder, the cluster and the three systems being there.
    QVERIFY(work.isValid());
    pg = std::make_unique<PostgresCluster>();
    QVERIFY2(pg->failure().isEmpty(), qPrintable(pg->failure()));
    QVERIFY2(QFile::exists(demoSystem()), qPrintable(demoSystem()));

    tricky.emplace(
        "tricky",
        [](sapsim::SystemWriter &w) {
            sapsim::fixture::addStandard(w);
            w.addUser("800", "dictless", "demo").authorize("dictless", "ZTRICKY");
            w.addTable("ZTRICKY", {{"MANDT", 'C', 3, 0, "Client", true},
                                   {"ID", 'N', 6, 0, "Row", true},
                                   {"AMOUNT", 'P', 11, 2, "Amount"},
                                   {"QTY", 'I', 10, 0, "Quantity"},
                                   {"TINY", 'b', 3, 0, "One byte"},
                                   {"SMALL", 's', 6, 0, "Two bytes"},
                                   {"BIG", '8', 20, 0, "Eight bytes"},
                                   {"DAY", 'D', 8, 0, "Day"},
                                   {"CLOCK", 'T', 6, 0, "Time"},
                                   {"RAW", 'X', 8, 0, "Raw"},
                                   {"NOTE", 'C', 30, 0, "Note"}});
            using sapsim::Value;
            // The values lie at the edges of their types: 999999999.99 is the largest number with
            // 11 digits and 2 decimals, 2147483647 the largest four-byte integer, 255 the largest
            // unsigned byte. The rows are in key order, as is the expected list in
            // awkwardValues(). The nulls and the strings of zeros are there to show what each type
            // makes of a missing or initial value.
            const std::vector<std::vector<Value>> values = {
                {"800", "000001", "-59033.99", -17, 255, "-32768", "-9223372036854775807",
                 "20240131", "134502", "0A1B2C3D", "tab\there, \"quoted\""},
                {"800", "000002", "999999999.99", 2147483647, 0, "32767", "9223372036854775807",
                 Value::null(), Value::null(), Value::null(), "back\\slash"},
                {"800", "000010", Value::null(), Value::null(), Value::null(), Value::null(),
                 Value::null(), "00000000", "000000", "FFFFFFFF", Value::null()},
                {"800", "000100", "0.01", 0, 1, "0", "0", "99991231", "235959", "00000000",
                 "line\nbreak Łódź"},
            };
            for (const auto &row : values)
                w.addRow("ZTRICKY", row);
        },
        TestSystem::Select::OnUse);

    // 4000 rows in blocks of 40, a tenth of a second each: a run of ten seconds.
    auto bigTable = [](sapsim::SystemWriter &w, int rows) {
        w.addTable("ZLOAD", {{"MANDT", 'C', 3, 0, "Client", true},
                             {"DOCNR", 'N', 10, 0, "Document", true},
                             {"AMOUNT", 'P', 13, 2, "Amount"},
                             {"TEXT", 'C', 40, 0, "Text"}});
        // Keys are padded to ten digits, so row 1 has 0000000001. The amounts cross zero: row 1
        // gives -498.75, row 400 gives 0.00 and row 4000 gives 4500.00, so a load sees negative
        // and positive numbers.
        for (int i = 1; i <= rows; ++i)
            w.addRow("ZLOAD",
                     {"800", QStringLiteral("%1").arg(i, 10, 10, QChar(u'0')).toStdString(),
                      QString::number(i * 1.25 - 500, 'f', 2).toStdString(),
                      "row " + std::to_string(i)});
    };
    slow.emplace(
        "slow",
        [&](sapsim::SystemWriter &w) {
            sapsim::fixture::addStandard(w);
            bigTable(w, 4000);
            w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), 100, 0);
        },
        TestSystem::Select::OnUse);
    faulty.emplace(
        "faulty",
        [&](sapsim::SystemWriter &w) {
            sapsim::fixture::addStandard(w);
            bigTable(w, 4000);
            // The sixth call of the reader: some blocks are loaded already.
            w.addFault("invoke", std::string("BBP_RFC_READ_TABLE"), 6, 1, 5, 1, "INJECTED",
                       "injected");
        },
        TestSystem::Select::OnUse);
}

// Writes a reader graph for one SAP table into the work folder and returns its path, or an empty
// path if the file cannot be opened. The table name and attributes go into the XML unescaped, so
// callers pass text that is already valid there. Without a body the element closes itself; with
// one, the body is put between the tags.
QString TestPostgresDatabase::graph(const QString &table, const QString &attributes,
                                    const QString &body)
{
    // Counts across calls, so each graph gets a file of its own and a graph still in use by a
    // running process is not overwritten.
    static int count = 0;
    const QString path = work.filePath(QStringLiteral("graph%1.xml").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The three values go in with one arg() call, which replaces the markers in a single pass; a
    // percent sign in the body is therefore not taken for a marker. maxExtractSize is 40, so the
    // 4000 rows of ZLOAD take 100 blocks.
    file.write(QStringLiteral("<SAPReader tableName='%1' password='demo' outputColumnName='0' "
                              "maxExtractSize='40' %2%3\n")
                   .arg(table, attributes,
                        body.isEmpty() ? QStringLiteral("/>")
                                       : u'>' + body + QStringLiteral("</SAPReader>"))
                   .toUtf8());
    // The QFile is closed when the method returns, which flushes its buffer, so the content is on
    // disk before a process is started on the path.
    return path;
}

// Starts orvanto-run and returns at once, so that a test can act while it runs. Pass the process
// to finish() afterwards, which collects the output and disposes of it; until then it belongs to
// the test object.
QProcess *TestPostgresDatabase::start(const QString &system, const QStringList &arguments,
                                      const QProcessEnvironment &extra)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    // A password in the environment of whoever runs the tests must not reach libpq, or it could
    // decide the outcome of a logon. The extra variables come after this, so
    // wrongPasswordFailsFirst() can still set its own.
    env.remove(QStringLiteral("PGPASSWORD"));
    for (const QString &k : extra.keys())
        env.insert(k, extra.value(k));
    process->setProcessEnvironment(env);
    process->start(qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run"),
                   QStringList{QStringLiteral("--plain-passwords"), QStringLiteral("-q")} +
                       arguments);
    return process;
}

// Waits for the process, collects its output and schedules it for deletion, so the caller must not
// use the pointer afterwards. The default limit of five minutes is there to end a hung run; a test
// that measures time passes a shorter one.
RunResult TestPostgresDatabase::finish(QProcess *process, int timeoutMs)
{
    RunResult r;
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        // kill() only asks for the end. Waiting again makes sure that the process is gone and that
        // its exit status and remaining output can be read.
        process->waitForFinished();
        r.log = QStringLiteral("(timed out) ");
    }
    r.log += QString::fromUtf8(process->readAllStandardError() + process->readAllStandardOutput());
    r.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    process->deleteLater();
    return r;
}

// A whole run with --database from start to end, for tests that need not act in the middle. The
// options come before the graph file, which stays last.
RunResult TestPostgresDatabase::load(const QString &system, const QString &graphFile,
                                     const QStringList &arguments)
{
    return finish(start(system, QStringList{QStringLiteral("--database"), pg->connectionString()} +
                                    arguments + QStringList{graphFile}));
}

// An SQL error is printed as a warning and does not fail the test here; the caller then sees
// whatever rows came back, normally none, and its own comparison fails. The warning in the test
// output says why.
QList<QStringList> TestPostgresDatabase::rows(const QString &sql)
{
    QString error;
    const QList<QStringList> out = pg->query(sql, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return out;
}

// Seeing a COPY statement in pg_stat_activity only shows that it has begun. This waits for rows to
// have gone through it, so that a stop really comes in the middle, and gives up with false after
// 30 seconds.
bool TestPostgresDatabase::waitForCopiedRows()
{
    const QDeadlineTimer giveUp(30000);
    // pg_stat_progress_copy has a row only while a COPY runs. Without one, max() gives NULL and
    // coalesce makes it 0, so the loop goes on polling.
    while (one(QStringLiteral("SELECT coalesce(max(tuples_processed), 0) FROM "
                              "pg_stat_progress_copy"))
               .toLongLong() == 0) {
        if (giveUp.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QList<QStringList> TestPostgresDatabase::tableRows(const QString &table, QStringList order)
{
    // Without an order the columns come as the table has them. demoTablesLoad() passes the order
    // of its CSV header, so that fields can be compared by position.
    if (order.isEmpty()) {
        for (const QStringList &c :
             rows(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                                 "table_name = '%1' ORDER BY ordinal_position")
                      .arg(table)))
            order.append(c[0]);
    }
    QStringList texts;
    // Casting to text makes PostgreSQL write each value in its own output form, such as 2024-01-31
    // for a date or \x0a for bytes. The names are put in double quotes and taken exactly, so they
    // must be given in the lower case the loaded tables use.
    for (const QString &c : order)
        texts.append(u'"' + c + QStringLiteral("\"::text"));
    QList<QStringList> out =
        rows(QStringLiteral("SELECT %1 FROM \"%2\"").arg(texts.join(u','), table));
    // A SELECT without ORDER BY promises no order. Sorting here, and not in SQL, compares the
    // strings the way the sorted CSV records are compared, independent of the database's
    // collation.
    std::sort(out.begin(), out.end());
    return out;
}

void TestPostgresDatabase::demoTablesLoad_data()
{
    QTest::addColumn<QString>("table");
    for (const char *t : {"T005T", "KNA1", "BKPF", "BSEG"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

// Each column has the type of the table of types, the key is the primary key, and every value
// equals what the CSV of the same graph holds.
void TestPostgresDatabase::demoTablesLoad()
{
    QFETCH(QString, table);
    // One graph file serves both the load and the CSV run below, so a difference between the
    // results cannot come from different settings.
    const QString g = graph(table, QStringLiteral("emptyToNull='1' typedValues='1'"));
    const RunResult r = load(demoSystem(), g);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    const QString name = table.toLower();
    QVERIFY2(r.log.contains(QStringLiteral("table public.%1: ").arg(name)), qPrintable(r.log));

    QString error;
    // Asks the demo system's own field list through the sqlite3 command, so the expected columns
    // do not come from orvanto-run. Each entry holds name, type letter, length, decimals and key
    // flag, at positions 0 to 4. If sqlite3 cannot be run the list is empty, and the check below
    // fails.
    const QList<QStringList> fields = [&] {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-separator"), QStringLiteral("|"), demoSystem(),
                      QStringLiteral("SELECT fieldname, inttype, leng, decimals, keyflag "
                                     "FROM sim_fields WHERE tabname = '%1' ORDER BY position")
                          .arg(table)});
        sqlite.waitForFinished();
        QList<QStringList> out;
        for (const QString &line :
             QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            out.append(line.split(u'|'));
        return out;
    }();
    QVERIFY(!fields.isEmpty());
    // data_type says only numeric, so the precision and scale are added to give the form
    // expectedType() builds. The query has no ORDER BY; the columns are looked up by name below
    // and their order is checked separately.
    const QList<QStringList> columns = rows(
        QStringLiteral("SELECT column_name, CASE WHEN data_type = 'numeric' THEN 'numeric(' || "
                       "numeric_precision || ',' || numeric_scale || ')' ELSE data_type END, "
                       "is_nullable FROM information_schema.columns WHERE table_name = '%1'")
            .arg(name));
    QCOMPARE(columns.size(), fields.size());
    QStringList sapOrder;
    for (const QStringList &f : fields)
        sapOrder.append(f[0].toLower());
    // attnum gives the position of a column in the table, and system columns have negative
    // numbers, so the condition leaves them out.
    QCOMPARE(one(QStringLiteral("SELECT string_agg(attname, ',' ORDER BY attnum) FROM "
                                "pg_attribute WHERE attrelid = '%1'::regclass AND attnum > 0")
                     .arg(name)),
             sapOrder.join(u','));
    QHash<QString, QStringList> byName;
    for (const QStringList &c : columns)
        byName.insert(c[0], c);
    QStringList keys;
    for (const QStringList &f : fields) {
        const QStringList c = byName.value(f[0].toLower());
        QVERIFY2(!c.isEmpty(), qPrintable(f[0]));
        QCOMPARE(c[1], expectedType(f[1].at(0), f[2].toInt(), f[3].toInt()));
        // Columns of a primary key cannot be NULL, so key fields must be NO here. The other fields
        // must allow NULL, as emptyToNull makes initial values NULL.
        QCOMPARE(c[2], f[4] == u"1" ? QStringLiteral("NO") : QStringLiteral("YES"));
        if (f[4] == u"1")
            keys.append(f[0].toLower());
    }
    // conkey lists the key's column numbers in key order, and WITH ORDINALITY keeps that order for
    // string_agg, so a key with the right columns in the wrong order fails too. Without a primary
    // key the result is NULL, which does not match either.
    QCOMPARE(one(QStringLiteral("SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM "
                                "pg_constraint c, unnest(c.conkey) WITH ORDINALITY k(att, n), "
                                "pg_attribute a WHERE c.conrelid = '%1'::regclass AND "
                                "c.contype = 'p' AND a.attrelid = c.conrelid AND a.attnum = k.att")
                     .arg(name)),
             keys.join(u','));

    // The CSV of the same graph, its hex and key fields as the database gives them back.
    const QString csv = work.filePath(table + QStringLiteral(".csv"));
    // The same graph without --database writes the CSV. NULL is written as \N, which readCsv()
    // recognises and tells apart from an empty text.
    const RunResult c = finish(start(demoSystem(), {QStringLiteral("--null"), QStringLiteral("\\N"),
                                                    QStringLiteral("-o"), csv, g}));
    QVERIFY2(c.exitCode == 0, qPrintable(c.log));
    QList<QStringList> expected = readCsv(csv);
    QVERIFY(!expected.isEmpty());
    const QStringList header = expected.takeFirst();
    // The table has the SAP table's order, the CSV that of the connections.
    QStringList order;
    for (const QString &h : header)
        order.append(h.toLower());
    for (QStringList &record : expected) {
        for (qsizetype i = 0; i < header.size(); ++i) {
            // The header follows the CSV's column order and fields the dictionary's, so the type
            // and key flag for column i are looked up by name and not by position.
            const QStringList &f =
                fields[std::find_if(fields.begin(), fields.end(),
                                    [&](const QStringList &x) { return x[0] == header[i]; }) -
                       fields.begin()];
            // PostgreSQL writes bytea as \x and lower-case hex digits, so 0A0B in the CSV has to
            // become \x0a0b. A NULL stays as it is.
            if (f[1] == u"X" && record[i] != null)
                record[i] = QStringLiteral("\\x") + record[i].toLower();
            // A primary key takes no NULL, so an initial key field is loaded as an empty text
            // although the CSV of this graph has NULL there.
            if (f[4] == u"1" && record[i] == null)
                record[i] = QString();
        }
    }
    std::sort(expected.begin(), expected.end());
    const QList<QStringList> loaded = tableRows(name, order);
    // The sizes are compared first, so that the index in the loop below is valid in both lists.
    // Comparing row by row makes a failure point at the first row that differs.
    QCOMPARE(loaded.size(), expected.size());
    for (qsizetype i = 0; i < loaded.size(); ++i)
        QCOMPARE(loaded[i], expected[i]);
}

// NUMC zeros, signs in front, INT1 255 and the other integer widths, initial dates and times,
// hex, and texts that COPY must escape.
void TestPostgresDatabase::awkwardValues()
{
    const RunResult r = load(tricky->filePath(),
                             graph(QStringLiteral("ZTRICKY"), QStringLiteral("emptyToNull='1'")));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // Unlike the graph in demoTablesLoad(), this one does not set typedValues. The log has to
    // mention that something was turned on, and the column types below must be the typed ones all
    // the same.
    QVERIFY2(r.log.contains(QStringLiteral("turns it on")), qPrintable(r.log));
    const QList<QStringList> types =
        rows(QStringLiteral("SELECT string_agg(format_type(atttypid, atttypmod), ',' ORDER BY "
                            "attnum) FROM pg_attribute WHERE attrelid = 'ztricky'::regclass AND "
                            "attnum > 0"));
    QCOMPARE(types.value(0).value(0),
             QStringLiteral("text,text,numeric(11,2),integer,smallint,smallint,bigint,date,time "
                            "without time zone,bytea,text"));
    // Missing values end differently by type. In row 000010 the null amount and quantity become
    // 0.00 and 0, while the null in the other integer columns stays NULL. A date of zeros or null
    // becomes NULL, but a time becomes 00:00:00, since midnight is a valid time and there is no
    // day zero. A null in the raw field of row 000002 becomes four zero bytes.
    const QList<QStringList> expected = {
        {"800", "000001", "-59033.99", "-17", "255", "-32768", "-9223372036854775807", "2024-01-31",
         "13:45:02", "\\x0a1b2c3d", "tab\there, \"quoted\""},
        {"800", "000002", "999999999.99", "2147483647", "0", "32767", "9223372036854775807", null,
         "00:00:00", "\\x00000000", "back\\slash"},
        {"800", "000010", "0.00", "0", null, null, null, null, "00:00:00", "\\xffffffff", null},
        {"800", "000100", "0.01", "0", "1", "0", "0", "9999-12-31", "23:59:59", "\\x00000000",
         "line\nbreak Łódź"},
    };
    QCOMPARE(tableRows(QStringLiteral("ztricky")), expected);
    // The field's text in the dictionary becomes the comment of the column; AMOUNT is the third
    // column.
    QCOMPARE(one(QStringLiteral("SELECT col_description('ztricky'::regclass, 3)")),
             QStringLiteral("Amount"));
}

void TestPostgresDatabase::readModes_data()
{
    // The first row has no extra attributes, so it loads twice in the same way and shows that the
    // comparison itself holds. In the others, maxCharOneRow='60' makes rows too wide for one
    // connection, and keyRanges changes how the blocks are found.
    QTest::addColumn<QString>("attributes");
    QTest::newRow("row numbers, one connection") << QString();
    QTest::newRow("row numbers, several connections") << QStringLiteral("maxCharOneRow='60'");
    QTest::newRow("key ranges") << QStringLiteral("keyRanges='1'");
    QTest::newRow("key ranges, several connections, parallel")
        << QStringLiteral("keyRanges='1' parallelReads='3' maxCharOneRow='60'");
}

// The same rows, types and key whichever way SAP is read.
void TestPostgresDatabase::readModes()
{
    QFETCH(QString, attributes);
    // Loaded anew for each data row with the plain graph, so each mode is compared with a fresh
    // reference and does not depend on which rows ran before.
    const RunResult reference = load(demoSystem(), graph(QStringLiteral("KNA1")),
                                     {QStringLiteral("--table"), QStringLiteral("kna1_reference")});
    QVERIFY2(reference.exitCode == 0, qPrintable(reference.log));
    const RunResult r = load(demoSystem(), graph(QStringLiteral("KNA1"), attributes),
                             {QStringLiteral("--table"), QStringLiteral("kna1_mode")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // Ordered by name and not by position, because a read over several connections may put the
    // columns in another order. Name, type and NOT NULL must agree.
    const QString shape =
        QStringLiteral("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod) || "
                       "' ' || attnotnull, ',' ORDER BY attname) FROM pg_attribute WHERE "
                       "attrelid = '%1'::regclass AND attnum > 0");
    QCOMPARE(one(shape.arg(QStringLiteral("kna1_mode"))),
             one(shape.arg(QStringLiteral("kna1_reference"))));
    // Several connections group the columns by connection: compared by name.
    const QString columns = one(QStringLiteral(
        "SELECT string_agg(quote_ident(attname), ',') FROM pg_attribute WHERE attrelid = "
        "'kna1_reference'::regclass AND attnum > 0"));
    // EXCEPT matches columns by position, so both sides name them in the same order. It finds rows
    // of kna1_mode that the reference lacks, not the reverse, and it drops duplicates. The count
    // of 3000 and the primary key checked below cover rows that were lost or came twice.
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM (SELECT %1 FROM kna1_mode EXCEPT SELECT %1 "
                                "FROM kna1_reference) d")
                     .arg(columns)),
             QStringLiteral("0"));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM kna1_mode")), QStringLiteral("3000"));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM pg_constraint WHERE conrelid = "
                                "'kna1_mode'::regclass AND contype = 'p'")),
             QStringLiteral("1"));
}

// A selection without rows still makes the table, with its types and its key.
void TestPostgresDatabase::emptySelectionLoads()
{
    QFETCH(QString, attributes);
    const RunResult r = load(demoSystem(),
                             graph(QStringLiteral("KNA1"), attributes,
                                   QStringLiteral("<filter>KUNNR = 'NONE'</filter>")),
                             {QStringLiteral("--table"), QStringLiteral("kna1_empty")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("table public.kna1_empty: 0 rows committed")),
             qPrintable(r.log));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM kna1_empty")), QStringLiteral("0"));
    // No value was read, so numeric(15,2) can only have come from the description of the field and
    // not from the data.
    QCOMPARE(one(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                                "attrelid = 'kna1_empty'::regclass AND attname = 'umsat'")),
             QStringLiteral("numeric(15,2)"));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM pg_constraint WHERE conrelid = "
                                "'kna1_empty'::regclass AND contype = 'p'")),
             QStringLiteral("1"));
}

// A quote and a space in the name, in a schema of its own.
void TestPostgresDatabase::oddTableName()
{
    QVERIFY(pg->psql(QStringLiteral("CREATE SCHEMA \"Odd Schema\";\n")).ok);
    // The first run makes the table and the second replaces it, so the odd name is used both for a
    // new table and for an existing one. A count of 32 and not 64 also shows that the second run
    // did not add its rows to the first's.
    for (int run = 0; run < 2; ++run) {
        const RunResult r =
            load(demoSystem(), graph(QStringLiteral("T005T")),
                 {QStringLiteral("--table"), QStringLiteral("Odd Schema.it's a \"table\"")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    }
    // The --table argument gives the name as it is, with the schema before the dot. In SQL the
    // identifier stands in double quotes and each double quote within it is doubled.
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM \"Odd Schema\".\"it's a \"\"table\"\"\"")),
             QStringLiteral("32"));
}

// A reload keeps the grants and the comment a user gave the table, and names the columns that
// are new.
void TestPostgresDatabase::reloadKeepsGrantsAndNamesChangedColumns()
{
    const QStringList table = {QStringLiteral("--table"), QStringLiteral("kept")};
    RunResult r = load(demoSystem(),
                       graph(QStringLiteral("KNA1"), QStringLiteral("readModeColumns='1'"),
                             QStringLiteral("<columns><s>KUNNR</s><s>NAME1</s></columns>")),
                       table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // COMMENT takes only a literal, not an expression, so the new comment is put together with
    // format() and run with EXECUTE; %L quotes it. The line is added to the comment the load left,
    // and if there were none, the NULL would carry through and the check on the ending below would
    // fail.
    const PsqlResult granted = pg->psql(
        QStringLiteral("CREATE ROLE reader;\nGRANT SELECT ON kept TO reader;\n"
                       "DO $$BEGIN EXECUTE format('COMMENT ON TABLE kept IS %L', "
                       "obj_description('kept'::regclass) || E'\\nour customers'); END$$;\n"));
    QVERIFY2(granted.ok, qPrintable(granted.err));
    r = load(demoSystem(),
             graph(QStringLiteral("KNA1"), QStringLiteral("readModeColumns='1'"),
                   QStringLiteral("<columns><s>KUNNR</s><s>NAME1</s><s>ORT01</s></columns>")),
             table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("changed since the last load of table public.kept: "
                                           "new: ort01")),
             qPrintable(r.log));
    QCOMPARE(one(QStringLiteral("SELECT has_table_privilege('reader', 'kept', 'SELECT')")),
             QStringLiteral("t"));
    QVERIFY(one(QStringLiteral("SELECT obj_description('kept'::regclass)"))
                .endsWith(QStringLiteral("\nour customers")));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM kept")), QStringLiteral("3000"));
}

void TestPostgresDatabase::othersTablesRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("kind");
    // The wrapper has no handler, which is enough to create a foreign table though it could not be
    // read. The kind in each row is the wording that must follow the table's name in the message.
    QTest::newRow("foreign table")
        << QStringLiteral("CREATE FOREIGN DATA WRAPPER nowhere;\nCREATE SERVER far FOREIGN DATA "
                          "WRAPPER nowhere;\nCREATE FOREIGN TABLE theirs (a int) SERVER far;\n")
        << QStringLiteral("is a foreign table");
    QTest::newRow("view") << QStringLiteral("CREATE VIEW theirs AS SELECT 1 AS a;\n")
                          << QStringLiteral("is a view");
    QTest::newRow("table of someone else")
        << QStringLiteral("CREATE TABLE theirs (a int);\nINSERT INTO theirs VALUES (1);\n")
        << QStringLiteral("was not made by orvanto-run");
}

// A relation of that name that orvanto-run did not make fails the run before SAP is read.
void TestPostgresDatabase::othersTablesRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, kind);
    const PsqlResult made = pg->psql(setup);
    QVERIFY2(made.ok, qPrintable(made.err));
    // No SAP system at all: a run that got as far as SAP would say so.
    const RunResult r =
        load(work.filePath(QStringLiteral("missing.sqlite")), graph(QStringLiteral("T005T")),
             {QStringLiteral("--table"), QStringLiteral("theirs")});
    // Together with the two checks below: the run fails, says what sort of relation is in the way,
    // and does not mention SAP, although the system it was given does not exist.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(QStringLiteral("public.theirs ") + kind), qPrintable(r.log));
    QVERIFY2(!r.log.contains(QStringLiteral("SAP")), qPrintable(r.log));
    // Each sort of relation needs its own DROP, and the next data row creates theirs again. For
    // the foreign table the order matters: a server cannot be dropped while a table uses it, nor a
    // wrapper while it has a server.
    const QString drop = kind.contains(QStringLiteral("foreign"))
                             ? QStringLiteral("DROP FOREIGN TABLE theirs;\nDROP SERVER far;\n"
                                              "DROP FOREIGN DATA WRAPPER nowhere;\n")
                         : kind.contains(QStringLiteral("view"))
                             ? QStringLiteral("DROP VIEW theirs;\n")
                             : QStringLiteral("DROP TABLE theirs;\n");
    const PsqlResult dropped = pg->psql(drop);
    QVERIFY2(dropped.ok, qPrintable(dropped.err));
}

void TestPostgresDatabase::failedRunsKeepTheOldTable_data()
{
    QTest::addColumn<int>("signal"); // 0: none
    QTest::newRow("fault after some blocks") << 0;
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The previous table and its rows are there, unchanged, after a run that failed or was stopped
// in the middle.
void TestPostgresDatabase::failedRunsKeepTheOldTable()
{
    QFETCH(int, signal);
    const bool interrupt = signal != 0;
    const QStringList table = {QStringLiteral("--table"), QStringLiteral("kept_rows")};
    // The old content is T005T with 32 rows and the failing run brings ZLOAD, which has other
    // columns and far more rows, so even a partly replaced table would be noticed.
    RunResult r = load(demoSystem(), graph(QStringLiteral("T005T")), table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    const QList<QStringList> before = tableRows(QStringLiteral("kept_rows"));
    QCOMPARE(before.size(), 32);

    // Started without waiting, since a signal has to be sent while it runs. The slow system leaves
    // time for that; the faulty one ends the run by itself.
    QProcess *p = start((interrupt ? slow : faulty)->filePath(),
                        QStringList{QStringLiteral("--database"), pg->connectionString()} + table +
                            QStringList{graph(QStringLiteral("ZLOAD"))});
    if (interrupt) {
        // Before the process has started, processId() is 0, and kill() with 0 would send the
        // signal to the test's own process group.
        QVERIFY(p->waitForStarted());
        // Rows are on their way into the new table when the stop comes.
        QTRY_VERIFY_WITH_TIMEOUT(
            one(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'"))
                    .toInt() > 0,
            30000);
        QVERIFY(waitForCopiedRows());
        ::kill(pid_t(p->processId()), signal);
    }
    r = finish(p);
    // A stopped run exits with 128 plus the signal, as shells report it: 130 for SIGINT and 143
    // for SIGTERM. It must exit by itself with that code, because finish() gives -1 for a process
    // the signal killed.
    QCOMPARE(r.exitCode, interrupt ? 128 + signal : 1);
    QVERIFY2(r.log.contains(QStringLiteral("table public.kept_rows is as it was")),
             qPrintable(r.log));
    QCOMPARE(tableRows(QStringLiteral("kept_rows")), before);
    // The relation a load fills must not stay behind after a failure, so none with that prefix may
    // be left.
    QCOMPARE(
        one(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname LIKE 'orvanto_load%'")),
        QStringLiteral("0"));
}

// Another connection reads the old table all through the load, until the commit.
void TestPostgresDatabase::readersNotBlockedDuringLoad()
{
    const QStringList table = {QStringLiteral("--table"), QStringLiteral("busy")};
    RunResult r = load(demoSystem(), graph(QStringLiteral("T005T")), table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QProcess *p =
        start(slow->filePath(), QStringList{QStringLiteral("--database"), pg->connectionString()} +
                                    table + QStringList{graph(QStringLiteral("ZLOAD"))});
    QTRY_VERIFY_WITH_TIMEOUT(
        one(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'"))
                .toInt() > 0,
        30000);
    int reads = 0;
    // At most 20 reads with pauses of 200 ms, so the loop takes about four seconds of the ten the
    // load needs, unless the reads themselves are slow.
    while (p->state() != QProcess::NotRunning && reads < 20) {
        // statement_timeout: a read that had to wait fails instead.
        const QList<QStringList> count =
            rows(QStringLiteral("SET statement_timeout = 2000;\nSELECT count(*) FROM busy"));
        // The load may have committed while the query ran, and the count could then already be
        // 4000. A read that was not surely before the end is therefore not judged.
        if (p->state() == QProcess::NotRunning)
            break;
        QCOMPARE(count, (QList<QStringList>{{"32"}}));
        ++reads;
        QThread::msleep(200);
    }
    // Without this a load that ended at once would pass with nothing read. Three reads show that
    // the old 32 rows were visible while the new ones were being copied.
    QVERIFY(reads >= 3);
    r = finish(p);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM busy")), QStringLiteral("4000"));
}

// A reader that holds the old table longer than lock_timeout fails the load clearly, and the old
// table stays.
void TestPostgresDatabase::swapWaitsAtMostLockTimeout()
{
    const QStringList table = {QStringLiteral("--table"), QStringLiteral("held")};
    RunResult r = load(demoSystem(), graph(QStringLiteral("T005T")), table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    const QList<QStringList> before = tableRows(QStringLiteral("held"));
    QProcess holder;
    // The SELECT takes a shared lock on the table and keeps it until the transaction ends, so the
    // sleep holds it for 20 seconds. Reading is still possible under it, but replacing the table
    // has to wait.
    pg->startPsql(holder, QStringLiteral("BEGIN;\nSELECT count(*) FROM held;\n"
                                         "SELECT pg_sleep(20);\nCOMMIT;\n"));
    // Makes sure that the lock is held before the load begins; otherwise the load could replace
    // the table before the holder has touched it.
    QTRY_VERIFY_WITH_TIMEOUT(
        one(QStringLiteral("SELECT count(*) FROM pg_locks WHERE relation = 'held'::regclass"))
                .toInt() > 0,
        20000);
    QElapsedTimer clock;
    clock.start();
    // The options keyword of the connection string sets lock_timeout for the load's session alone,
    // so the server's setting and the other tests are not affected.
    r = finish(start(
        demoSystem(),
        QStringList{QStringLiteral("--database"),
                    pg->connectionString() + QStringLiteral(" options='-c lock_timeout=1s'")} +
            table + QStringList{graph(QStringLiteral("KNA1"))}));
    const qint64 took = clock.elapsed();
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(QStringLiteral("table public.held is in use")) &&
                 r.log.contains(QStringLiteral("lock_timeout, 1s")),
             qPrintable(r.log));
    // The holder sleeps for 20 seconds, so a run that ends within 15 cannot have waited for the
    // lock to be released.
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QCOMPARE(tableRows(QStringLiteral("held")), before);
}

// A value PostgreSQL does not take fails the run with the row's key, the column and PostgreSQL's
// message.
void TestPostgresDatabase::refusedRowNamesColumnAndKey()
{
    const TestSystem system(
        "badhex",
        [](sapsim::SystemWriter &w) {
            sapsim::fixture::addStandard(w);
            w.addTable("ZBAD", {{"ID", 'N', 6, 0, "Row", true}, {"RAW", 'X', 4, 0, "Raw"}});
            // Row 321 alone holds ZZ, which is not hex. With six-digit keys its key is 000321, so
            // the message can be checked for both the row number and the key, and 320 good rows
            // come before it.
            for (int i = 1; i <= 500; ++i)
                w.addRow("ZBAD", {QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')).toStdString(),
                                  i == 321 ? "ZZ" : "0A0B"});
        },
        TestSystem::Select::OnUse);
    const RunResult r = load(system.filePath(), graph(QStringLiteral("ZBAD")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.log.contains(QStringLiteral("PostgreSQL refused row 321 (key ID=\"000321\"), "
                                           "column raw of table public.zbad: invalid "
                                           "hexadecimal digit")),
             qPrintable(r.log));
    // There was no table zbad before, so a failed first load must leave none, not even an empty
    // one.
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'zbad'")),
             QStringLiteral("0"));
}

// A wrong password fails the run before SAP is read, and the password is shown nowhere.
void TestPostgresDatabase::wrongPasswordFailsFirst()
{
    QVERIFY(pg->psql(QStringLiteral("CREATE ROLE loader LOGIN PASSWORD 'Right-Secret-7';\n")).ok);
    QVERIFY(pg->requirePassword(QStringLiteral("loader")));
    const QString missing = work.filePath(QStringLiteral("missing.sqlite"));
    const QString g = graph(QStringLiteral("T005T"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("Wrong-Secret-1"));
    // The password is given once in the connection string and once in the environment, as both
    // ways could bring it into a message. Both wrong passwords contain the word Secret, so one
    // search finds either, and the missing system would show up in the log if SAP were tried.
    const QList<RunResult> runs = {
        finish(start(missing, {QStringLiteral("--database"),
                               pg->connectionString(QStringLiteral("loader")) +
                                   QStringLiteral(" password=Wrong-Secret-2"),
                               g})),
        finish(
            start(missing,
                  {QStringLiteral("--database"), pg->connectionString(QStringLiteral("loader")), g},
                  env)),
    };
    for (const RunResult &r : runs) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.log.contains(QStringLiteral("password authentication failed")),
                 qPrintable(r.log));
        QVERIFY2(!r.log.contains(QStringLiteral("Secret")), qPrintable(r.log));
        QVERIFY2(!r.log.contains(QStringLiteral("SAP")), qPrintable(r.log));
    }
    // The counterpart: with the right password the same role and graph load, so the failures above
    // came from the password. The role does not own the schema and needs the CREATE right to make
    // its table there.
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("Right-Secret-7"));
    QVERIFY(pg->psql(QStringLiteral("GRANT CREATE ON SCHEMA public TO loader;\n")).ok);
    const RunResult right =
        finish(start(demoSystem(),
                     {QStringLiteral("--database"), pg->connectionString(QStringLiteral("loader")),
                      QStringLiteral("--table"), QStringLiteral("by_loader"), g},
                     env));
    QVERIFY2(right.exitCode == 0, qPrintable(right.log));
    QVERIFY2(!right.log.contains(QStringLiteral("Secret")), qPrintable(right.log));
}

// The server goes away in the middle: the run ends within seconds with libpq's message and stops
// reading SAP; after a restart the previous table is there as it was.
void TestPostgresDatabase::serverStoppedInTheMiddle()
{
    const QStringList table = {QStringLiteral("--table"), QStringLiteral("survivor")};
    RunResult r = load(demoSystem(), graph(QStringLiteral("T005T")), table);
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    const QList<QStringList> before = tableRows(QStringLiteral("survivor"));
    QProcess *p =
        start(slow->filePath(), QStringList{QStringLiteral("--database"), pg->connectionString()} +
                                    table + QStringList{graph(QStringLiteral("ZLOAD"))});
    QTRY_VERIFY_WITH_TIMEOUT(
        one(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'"))
                .toInt() > 0,
        30000);
    QVERIFY(waitForCopiedRows());
    QVERIFY(pg->stop());
    QElapsedTimer sinceStop;
    sinceStop.start();
    // The whole read takes ten seconds.
    r = finish(p, 60000);
    const qint64 took = sinceStop.elapsed();
    // Started again before the checks, because a failed QCOMPARE or QVERIFY leaves the method at
    // once and the tests that follow need the server.
    QVERIFY(pg->start());
    QCOMPARE(r.exitCode, 1);
    // The limit is half of what the whole read takes, so a run that went on reading SAP after
    // losing the server would normally exceed it.
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    // Which message appears depends on whether the server's farewell arrived before the connection
    // broke, so either is accepted.
    QVERIFY2(r.log.contains(QStringLiteral("terminating connection")) ||
                 r.log.contains(QStringLiteral("server closed the connection")),
             qPrintable(r.log));
    QCOMPARE(tableRows(QStringLiteral("survivor")), before);
}

// A user who may not read DD03L: the table loads without a key and with numbers of any
// precision, and two notices say why.
void TestPostgresDatabase::dictionaryNotReadable()
{
    // Logs on as dictless, whom initTestCase() authorizes for ZTRICKY alone. The graph is written
    // by hand and not by graph(), so the default block size and column naming apply.
    const QString g = work.filePath(QStringLiteral("dictless.xml"));
    QFile file(g);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<SAPReader tableName='ZTRICKY' login='dictless' password='demo' "
               "typedValues='1'/>\n");
    // The QFile lives until the method ends, so it must be closed here for the text to be on disk
    // when orvanto-run reads it.
    file.close();
    const RunResult r =
        load(tricky->filePath(), g, {QStringLiteral("--table"), QStringLiteral("dictless")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("the dictionary (DD03L) of table ZTRICKY cannot be "
                                           "read")),
             qPrintable(r.log));
    QVERIFY2(r.log.contains(QStringLiteral("numeric without a precision")), qPrintable(r.log));
    // format_type gives plain numeric when a column has no precision; with the dictionary,
    // awkwardValues() finds numeric(11,2) for the same field.
    QCOMPARE(one(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute "
                                "WHERE attrelid = 'dictless'::regclass AND attname = 'amount'")),
             QStringLiteral("numeric"));
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM pg_constraint WHERE conrelid = "
                                "'dictless'::regclass")),
             QStringLiteral("0"));
    // The value still has both decimals and its sign in front, so nothing was rounded for lack of
    // a known scale.
    QCOMPARE(one(QStringLiteral("SELECT amount::text FROM dictless WHERE id = '000001'")),
             QStringLiteral("-59033.99"));
}

// The README's command with the graph of examples/, as it is.
void TestPostgresDatabase::exampleGraphLoads()
{
    const QString g =
        qEnvironmentVariable("ORVANTO_SOURCE_DIR") + QStringLiteral("/examples/load-customers.xml");
    // As the README gives it: the password from the environment, never on the command line.
    QProcessEnvironment env;
    env.insert(QStringLiteral("SAP_PASSWORD"), QStringLiteral("demo"));
    // --var is given only the variable's name, and the value comes from the environment. There is
    // no --table, so the table gets its name from the graph.
    const RunResult r = finish(start(demoSystem(),
                                     {QStringLiteral("--database"), pg->connectionString(),
                                      QStringLiteral("--var"), QStringLiteral("SAP_PASSWORD"), g},
                                     env));
    QVERIFY2(r.exitCode == 0, qPrintable(r.log));
    // Compared as a whole and not with contains(), so one more notice or warning in the log fails
    // the test.
    QCOMPARE(r.log, QStringLiteral("notice: table public.kna1: 3000 rows committed\n"));
    // Some customers have a negative amount, and comparing with 0 in SQL works only if the column
    // is a number with the sign read correctly.
    QCOMPARE(one(QStringLiteral("SELECT count(*) FROM kna1 WHERE umsat < 0")).toInt() > 0, true);
}

// Makes a main() with a QCoreApplication, so the tests need no display. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPostgresDatabase)
#include "tst_postgres_database.moc"
