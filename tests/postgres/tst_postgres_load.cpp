// orvanto-run's CSV loaded into a real PostgreSQL with \copy, as users load it: with typed
// values every row of the demo tables and of a table of awkward values loads into columns of
// the fields' types, and the values read back are the ones expected; without them the load
// stops at the first number with its sign behind.
#include "postgrescluster.h"

#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <sqlite3.h>

#include <memory>

namespace {

// Marks a NULL cell in the lists that readBack returns, so a NULL and an empty text stay different
// when the tests compare plain strings.
const QString null = PostgresCluster::nullText();

// One column as the dictionary of the system file describes it. For a packed number leng is used
// as the count of all digits, decimals included, so 9 and 2 leave seven digits before the point.
struct Field
{
    QString name;
    QChar type;
    int leng = 0;
    int decimals = 0;
};

// Puts a name in double quotes and doubles the quotes inside, so a"b becomes "a""b". Without
// quotes PostgreSQL would fold the upper-case SAP names to lower case.
QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Picks the column type a typed value has to load into. Types not listed become TEXT, which
// matters for 'N': as a number "0001" would lose its zeros.
QString sqlType(const Field &f)
{
    switch (f.type.unicode()) {
    case 'P':
        return QStringLiteral("NUMERIC(%1,%2)").arg(f.leng).arg(f.decimals);
    case 'I':
        return QStringLiteral("INTEGER");
    case 'D':
        return QStringLiteral("DATE");
    case 'T':
        return QStringLiteral("TIME");
    default:
        return QStringLiteral("TEXT");
    }
}

// What the system file says of its tables, read with SQLite itself.
class SystemFile
{
public:
    // Opens the file read-only, so looking at the dictionary cannot change the system that
    // orvanto-run extracts from. A file that cannot be opened ends the whole test program.
    explicit SystemFile(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    // SQLite refuses to close a connection that still has open statements; column() finalizes its
    // statement before it returns, so none is left here.
    ~SystemFile() { sqlite3_close(db); }

    // Runs one query and gives a string per row, the cells joined by '|'. Splitting a row again
    // works only when no cell holds that sign, which suits names, type letters and numbers. The
    // parameter is bound to ?1 unless it is a null string; an empty one is still bound.
    QStringList column(const QString &sql, const QString &parameter = {}) const
    {
        QStringList out;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
        // SQLITE_STATIC tells SQLite not to copy the text, so these bytes have to live until the
        // last step of the statement.
        const QByteArray p = parameter.toUtf8();
        if (!parameter.isNull())
            sqlite3_bind_text(stmt, 1, p.constData(), int(p.size()), SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            // A NULL cell comes as a null pointer, which fromUtf8 turns into an empty text, so the
            // number of cells in a row stays the same.
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                cells.append(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))));
            out.append(cells.join(u'|'));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    // The tables that hold rows: dictionary entries of transparent tables with data behind.
    QStringList dataTables() const
    {
        // The lookup in sqlite_master drops dictionary entries that have no table of their own in
        // the file; counting or extracting rows needs one. The sorting keeps the order of the test
        // rows stable.
        return column(QStringLiteral("SELECT tabname FROM sim_tables WHERE tabclass = 'TRANSP' "
                                     "AND tabname IN (SELECT name FROM sqlite_master WHERE "
                                     "type = 'table') ORDER BY tabname"));
    }

    // Reads the fields in dictionary order and splits each joined row again: "AMOUNT|P|9|2"
    // becomes name AMOUNT, type P, length 9, decimals 2. The type text must not be empty, since
    // its first character is taken.
    QList<Field> fields(const QString &table) const
    {
        QList<Field> out;
        for (const QString &row :
             column(QStringLiteral("SELECT fieldname, inttype, leng, decimals FROM sim_fields "
                                   "WHERE tabname = ?1 ORDER BY position"),
                    table)) {
            const QStringList c = row.split(u'|');
            out.append({c[0], c[1].at(0), c[2].toInt(), c[3].toInt()});
        }
        return out;
    }

    // A table name cannot be bound as a parameter, so it goes into the statement quoted.
    int rows(const QString &table) const
    {
        return column(QStringLiteral("SELECT count(*) FROM ") + quoted(table)).value(0).toInt();
    }

private:
    sqlite3 *db = nullptr;
};

// The value PostgreSQL must give back for a field that SAP wrote as `raw`, by the rules a user
// would apply by hand; raw is null for a NULL cell.
QString expectedFromRaw(QChar type, const QString &raw)
{
    // Takes digits, an optional fraction and a minus at the very end, and captures the part before
    // the minus.
    static const QRegularExpression trailingSign(QStringLiteral("^(\\d+(?:\\.\\d+)?)-$"));
    static const QRegularExpression unsigned_(QStringLiteral("^\\d+(?:\\.\\d+)?$"));
    switch (type.unicode()) {
    case 'P':
    case 'I': {
        if (raw == null)
            return null;
        // Moves the sign to the front: "59033.99-" is expected back as "-59033.99".
        const QRegularExpressionMatch m = trailingSign.match(raw);
        if (m.hasMatch())
            return u'-' + m.captured(1);
        // A number without a sign is expected unchanged, its decimals included, because the
        // comparison is one of texts and not of values. Whatever matches neither pattern is
        // expected as NULL.
        return unsigned_.match(raw).hasMatch() ? raw : null;
    }
    case 'D': {
        // A date must exist in the calendar: "20240131" is expected as 2024-01-31, while
        // "20230231" does not parse and is expected as NULL, like the initial date of eight zeros.
        const QDate d = QDate::fromString(raw, QStringLiteral("yyyyMMdd"));
        return raw == null || raw == u"00000000" || !d.isValid()
                   ? null
                   : d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    case 'T': {
        // A NULL time is expected as midnight, whereas a NULL date stays NULL. trickyValuesLoad
        // expects the same of its row 3.
        if (raw == null)
            return QStringLiteral("00:00:00");
        // "134502" gives 13:45:02; hour 25 or letters among the digits do not parse and are
        // expected as NULL.
        const QTime t = QTime::fromString(raw, QStringLiteral("HHmmss"));
        return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : null;
    }
    default:
        return raw;
    }
}

// The fields in the order of the CSV's header: a row split over several connections comes with
// its columns grouped by connection.
QList<Field> inCsvOrder(const QList<Field> &fields, const QString &csv)
{
    // \copy fills columns by place and skips the header line unread, so the order found here
    // decides which column each value reaches.
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(u',');
    QList<Field> out;
    for (const QString &name : header) {
        for (const Field &f : fields)
            if (f.name == name)
                out.append(f);
    }
    // A header that lacks a field gives a shorter list. It is returned as an empty one, as for a
    // file that cannot be opened, so callers have one failure to check.
    return out.size() == fields.size() ? out : QList<Field>{};
}

} // namespace

// All tests share one server and go the same way: extract writes the CSV, createTable makes the
// target, load copies the file in and readBack fetches the rows as text. The tests use different
// table names, so they do not depend on each other's order.
class TestPostgresLoad : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase rather than with the object, so that a server that does not start is
    // reported as a failed test.
    std::unique_ptr<PostgresCluster> pg;
    QTemporaryDir work;
    // orvanto-run finds it in its environment; this process reads none.
    std::optional<sapsim::fixture::TestSystem> tricky;
    QString trickySystem;
    static void addTricky(sapsim::SystemWriter &w);

    // Needs ORVANTO_BIN_DIR in the environment, the same directory that extract starts orvanto-run
    // from.
    QString demoSystem() const
    {
        return qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/sapsim/demo.sqlite");
    }
    // Runs orvanto-run on `table` into a CSV file; its stderr goes to *log.
    QString extract(const QString &system, const QString &table, bool typed, QString *log);
    // With allText each field becomes TEXT, so SAP's own text can be loaded and read back without
    // any conversion.
    bool createTable(const QString &name, const QList<Field> &fields, bool allText, QString *error);
    PsqlResult load(const QString &name, const QList<Field> &fields, const QString &csv);
    QList<QStringList> readBack(const QString &name, const QList<Field> &fields, QString *error);

private slots:
    void initTestCase();
    void cleanupTestCase() { pg.reset(); }
    void demoTablesLoad_data();
    void demoTablesLoad();
    void trickyValuesLoad();
    void untypedLoadStopsAtTrailingMinus();
};

void TestPostgresLoad::initTestCase()
{
    QVERIFY(work.isValid());
    pg = std::make_unique<PostgresCluster>();
    QVERIFY2(pg->failure().isEmpty(), qPrintable(pg->failure()));
    // Checked once here, so a missing demo system gives its path instead of a failure in every
    // later extract.
    QVERIFY2(QFile::exists(demoSystem()), qPrintable(demoSystem()));

    tricky.emplace("tricky", addTricky, sapsim::fixture::TestSystem::Select::OnUse);
    trickySystem = tricky->filePath();
}

void TestPostgresLoad::addTricky(sapsim::SystemWriter &w)
{
    sapsim::fixture::addStandard(w);
    // The field types reach every branch of sqlType: P, I, D and T by name, N and C through the
    // default.
    w.addTable("ZTRICKY", {{"ID", 'N', 4, 0, "Row", true},
                           {"AMOUNT", 'P', 9, 2, "Amount"},
                           {"QTY", 'I', 6, 0, "Quantity"},
                           {"DAY", 'D', 8, 0, "Day"},
                           {"CLOCK", 'T', 6, 0, "Time"},
                           {"NOTE", 'C', 30, 0, "Note"}});
    using sapsim::Value;
    // AMOUNT holds nine digits, two of them decimals: 1234567.89 in row 7 just fits, 291847608.00
    // in row 2 does not. Dates cover 31 February, month 13, a leap day and the last February day
    // of 1900, which was no leap year. Notes cover a comma, quotes, a line break, outer blanks,
    // the NULL marker as real text, and a number-like text that has to keep its minus behind.
    const std::vector<std::vector<Value>> rows = {
        {1, "-59033.99", -17, "20240131", "134502", "a, \"quoted\" note"},
        {2, "291847608.00", 1234567, "20230231", "250000", ""},
        {3, Value::null(), Value::null(), Value::null(), Value::null(), "59033.99-"},
        {4, "0.5", 5, "99991399", "235959", "\\N"},
        {5, "12.30", -5, "99991231", "12ab00", "line\nbreak"},
        {6, "-0.01", 0, "20240229", "000000", "  blanks around  "},
        {7, "1234567.89", 99999, "19000228", "000001", "Łódź"},
    };
    for (const auto &row : rows)
        w.addRow("ZTRICKY", row);
}

QString TestPostgresLoad::extract(const QString &system, const QString &table, bool typed,
                                  QString *log)
{
    // The suffix keeps the two extracts of one table apart; demoTablesLoad needs both files at the
    // same time.
    const QString base =
        work.filePath(table + (typed ? QStringLiteral("-typed") : QStringLiteral("-raw")));
    QFile graph(base + QStringLiteral(".xml"));
    if (!graph.open(QIODevice::WriteOnly))
        return {};
    // The typedValues attribute is the only difference between the two kinds of extract. The table
    // name goes in without escaping, so it must be free of signs that mean something in XML.
    graph.write(QStringLiteral("<SAPReader tableName='%1' password='demo' outputColumnName='0' "
                               "emptyToNull='1' maxExtractSize='700'%2/>\n")
                    .arg(table, typed ? QStringLiteral(" typedValues='1'") : QString())
                    .toUtf8());
    // Closing writes out the buffer; the child process could otherwise read an incomplete graph.
    graph.close();
    QProcess process;
    // The child gets a copy of this environment with the system file added, so each extract can
    // read another system while this process stays unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    process.setProcessEnvironment(env);
    const QString csv = base + QStringLiteral(".csv");
    // The NULL marker given here must be the one load names in \copy; with another one NULL cells
    // would arrive as text or be refused as numbers.
    process.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run"),
                  {QStringLiteral("--plain-passwords"), QStringLiteral("-q"),
                   QStringLiteral("--null"), QStringLiteral("\\N"), QStringLiteral("-o"), csv,
                   graph.fileName()});
    // Waits up to five minutes. The log is filled before the result is judged, so callers can
    // print it when they get an empty path back.
    const bool done = process.waitForFinished(300000);
    *log = QString::fromUtf8(process.readAllStandardError());
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return csv;
}

bool TestPostgresLoad::createTable(const QString &name, const QList<Field> &fields, bool allText,
                                   QString *error)
{
    // Numbers the rows in the order they are loaded. The CSV has no such column, and readBack
    // sorts by it, since a table by itself promises no order.
    QStringList columns{QStringLiteral("ord serial")};
    for (const Field &f : fields)
        columns.append(quoted(f.name) + u' ' + (allText ? QStringLiteral("TEXT") : sqlType(f)));
    const PsqlResult r =
        pg->psql(QStringLiteral("DROP TABLE IF EXISTS %1;\nCREATE TABLE %1 (%2);\n")
                     .arg(quoted(name), columns.join(QStringLiteral(", "))));
    *error = r.ok ? QString() : r.err;
    return r.ok;
}

// The fields must be in the order of the CSV's columns. Naming them leaves out ord, which then
// takes its next number. In CSV format only an unquoted \N is NULL, so the same text in quotes
// stays text.
PsqlResult TestPostgresLoad::load(const QString &name, const QList<Field> &fields,
                                  const QString &csv)
{
    QStringList columns;
    for (const Field &f : fields)
        columns.append(quoted(f.name));
    // What the README tells users to type.
    return pg->psql(QStringLiteral("\\copy %1(%2) FROM '%3' CSV HEADER NULL '\\N'\n")
                        .arg(quoted(name), columns.join(u','), csv));
}

// Casting to text makes PostgreSQL write each value in its own form, so 0.5 in a column with two
// decimals comes back as 0.50.
QList<QStringList> TestPostgresLoad::readBack(const QString &name, const QList<Field> &fields,
                                              QString *error)
{
    QStringList columns;
    for (const Field &f : fields)
        columns.append(quoted(f.name) + QStringLiteral("::text"));
    return pg->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY ord")
                         .arg(columns.join(QStringLiteral(", ")), quoted(name)),
                     error);
}

void TestPostgresLoad::demoTablesLoad_data()
{
    QTest::addColumn<QString>("table");
    const QStringList tables = SystemFile(demoSystem()).dataTables();
    // Keeps a nearly empty demo system from passing as a success with hardly anything tested.
    QVERIFY(tables.size() >= 3);
    for (const QString &t : tables)
        QTest::newRow(qPrintable(t)) << t;
}

// Every row of the demo table loads into typed columns, and each value equals what SAP's text
// of it (the CSV without typed values, loaded as text) stands for.
void TestPostgresLoad::demoTablesLoad()
{
    QFETCH(QString, table);
    const SystemFile system(demoSystem());
    // Counted in the system file itself: a row missing from both extracts would not show if they
    // were compared only with each other.
    const int sourceRows = system.rows(table);
    QString log, error;
    const QString raw = extract(demoSystem(), table, false, &log);
    QVERIFY2(!raw.isEmpty(), qPrintable(log));
    const QString typed = extract(demoSystem(), table, true, &log);
    QVERIFY2(!typed.isEmpty(), qPrintable(log));
    const QList<Field> fields = inCsvOrder(system.fields(table), typed);
    QVERIFY(!fields.isEmpty());
    QCOMPARE(inCsvOrder(fields, raw).size(), fields.size());

    // The raw table has a name of its own, so both loads of one table exist side by side until
    // they are compared.
    const QString rawTable = table.toLower() + QStringLiteral("_raw");
    QVERIFY2(createTable(rawTable, fields, true, &error), qPrintable(error));
    PsqlResult r = load(rawTable, fields, raw);
    QVERIFY2(r.ok, qPrintable(r.err));
    QVERIFY2(createTable(table, fields, false, &error), qPrintable(error));
    r = load(table, fields, typed);
    QVERIFY2(r.ok, qPrintable(r.err));

    const QList<QStringList> sap = readBack(rawTable, fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<QStringList> loaded = readBack(table, fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sap.size(), sourceRows);
    QCOMPARE(loaded.size(), sourceRows);
    // Row i of one table is compared with row i of the other, so both extracts have to deliver the
    // rows in the same order.
    for (int i = 0; i < sourceRows; ++i) {
        QCOMPARE(loaded[i].size(), fields.size());
        for (int c = 0; c < fields.size(); ++c) {
            const QString want = expectedFromRaw(fields[c].type, sap[i][c]);
            // A message of its own tells row, field, type and all three values; comparing the
            // whole rows would not show what SAP wrote.
            if (loaded[i][c] != want)
                QFAIL(qPrintable(QStringLiteral("row %1, %2 (%3): SAP wrote \"%4\", loaded \"%5\", "
                                                "expected \"%6\"")
                                     .arg(i + 1)
                                     .arg(fields[c].name, QString(fields[c].type), sap[i][c],
                                          loaded[i][c], want)));
        }
    }
}

// Signs, overflow, initial and invalid dates and times, and texts a CSV must quote.
void TestPostgresLoad::trickyValuesLoad()
{
    // The fields are used in dictionary order without looking at the header, so this test relies
    // on the CSV keeping that order.
    const QList<Field> fields = SystemFile(trickySystem).fields(QStringLiteral("ZTRICKY"));
    QString log, error;
    const QString csv = extract(trickySystem, QStringLiteral("ZTRICKY"), true, &log);
    QVERIFY2(!csv.isEmpty(), qPrintable(log));
    QVERIFY2(createTable(QStringLiteral("ztricky"), fields, false, &error), qPrintable(error));
    const PsqlResult r = load(QStringLiteral("ztricky"), fields, csv);
    QVERIFY2(r.ok, qPrintable(r.err));
    const QList<QStringList> loaded = readBack(QStringLiteral("ztricky"), fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // In row 2 only the ID is left: the amount and quantity are too long, the date and time do not
    // exist, and the empty note becomes NULL. In row 3 NULL numbers come back as zero and the NULL
    // time as midnight, but the NULL date stays NULL. Row 6 loses its outer blanks.
    const QList<QStringList> expected = {
        {"0001", "-59033.99", "-17", "2024-01-31", "13:45:02", "a, \"quoted\" note"},
        {"0002", null, null, null, null, null},
        {"0003", "0.00", "0", null, "00:00:00", "59033.99-"},
        {"0004", "0.50", "5", null, "23:59:59", "\\N"},
        {"0005", "12.30", "-5", "9999-12-31", null, "line\nbreak"},
        {"0006", "-0.01", "0", "2024-02-29", "00:00:00", "blanks around"},
        {"0007", "1234567.89", "99999", "1900-02-28", "00:00:01", "Łódź"},
    };
    QCOMPARE(loaded.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(loaded[i], expected[i]);

    // One warning a column, with its count and first value.
    const QStringList warnings =
        log.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("warning:"));
    // One each for AMOUNT, QTY, DAY and CLOCK. DAY counts 20230231 and 99991399, CLOCK counts
    // 250000 and 12ab00; the NULL values of row 3 are not counted.
    QCOMPARE(warnings.size(), 4);
    for (const char *w :
         {"column AMOUNT: 1 value was not a number", "column QTY: 1 value",
          "column DAY: 2 values were not calendar dates", "(the first: \"20230231\")",
          "column CLOCK: 2 values", "(the first: \"250000\")"})
        QVERIFY2(log.contains(QLatin1String(w)), qPrintable(log));
}

// SAP's own text, as the CSV carried it before: PostgreSQL refuses the sign behind.
void TestPostgresLoad::untypedLoadStopsAtTrailingMinus()
{
    const QList<Field> fields = SystemFile(trickySystem).fields(QStringLiteral("ZTRICKY"));
    QString log, error;
    const QString csv = extract(trickySystem, QStringLiteral("ZTRICKY"), false, &log);
    QVERIFY2(!csv.isEmpty(), qPrintable(log));
    // The columns are typed although the CSV is not, so that SAP's text meets a NUMERIC column.
    QVERIFY2(createTable(QStringLiteral("ztricky_untyped"), fields, false, &error),
             qPrintable(error));
    const PsqlResult r = load(QStringLiteral("ztricky_untyped"), fields, csv);
    QVERIFY(!r.ok);
    // Row 1 already fails: its ID goes into a TEXT column, and the amount behind it is the first
    // value that needs converting.
    QVERIFY2(r.err.contains(QStringLiteral("invalid input syntax for type numeric: \"59033.99-\"")),
             qPrintable(r.err));
    // \copy is a single statement, so its failure must leave the table empty.
    const QList<QStringList> count =
        pg->query(QStringLiteral("SELECT count(*) FROM ztricky_untyped"), &error);
    QCOMPARE(count, (QList<QStringList>{{"0"}}));
}

QTEST_GUILESS_MAIN(TestPostgresLoad)
#include "tst_postgres_load.moc"
