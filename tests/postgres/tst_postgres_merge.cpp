// A merge by key into a real PostgreSQL, driven the way a run drives it: the rows of a run go
// in, then the keys SAP has, then the commit with the mark. Merges update in place and insert
// new keys, deletes remove what SAP no longer has, rows and mark commit together or not at all,
// a second run of the target is refused, and a target whose columns or key changed is refused
// before a row reaches it.
#include "databaseload.h"
#include "pgconnection.h"
#include "pgstate.h"
#include "postgrescluster.h"

#include <actionitem.h>
#include <onerow.h>
#include <outputcolumninfo.h>

#include <QJsonDocument>
#include <QTest>

#include <memory>

// The cluster's tools are started with Qt's processes, which ThreadSanitizer takes for a fork of
// a process with threads; the children only exec.
extern "C" __attribute__((used)) const char *__tsan_default_options()
{
    // The sanitizer's runtime finds this function by its name, hence the C linkage, and the
    // attribute keeps it although nothing here calls it. In a build without the sanitizer it has
    // no effect.
    return "die_after_fork=0";
}

namespace {

// An action that only names its columns: the rows come from the test.
class ColumnsAction : public ActionItem
{
public:
    // There is no configuration to read, so the base class gets an empty node and no parameters.
    ColumnsAction() : ActionItem(XMLNode(), nullptr) {}
    const char *getTypeName() override { return "Columns"; }
    ActionItem *createFromXML(XMLNode, GlobalParameters *) override { return nullptr; }
    QList<OutputColumnInfo> getOutputColumnInfo() override { return columns; }
    // Tests set this before they start a run; the load is given the address of the action and asks
    // it for its columns.
    QList<OutputColumnInfo> columns;
};

// Builds a column as if it came from the SAP dictionary. Positions count from 1, and run() takes
// the key field at position 1 to be the client.
OutputColumnInfo field(const QString &name, const QString &type, int position, bool key,
                       int length = 10, int decimals = 0)
{
    OutputColumnInfo f;
    f.fieldName = name;
    f.type = type;
    f.position = position;
    f.key = key;
    f.length = length;
    f.decimals = decimals;
    f.fromDictionary = true;
    return f;
}

// The usual table: client and document number form the key, and the amount becomes numeric(9,2),
// the type that the error text for a changed column names.
QList<OutputColumnInfo> standardColumns()
{
    return {field("MANDT", "C", 1, true, 3), field("DOCNR", "N", 2, true, 6),
            field("AMOUNT", "P", 3, false, 9, 2), field("NOTE", "C", 4, false, 20)};
}

// What a run left behind. The counts stay 0 unless the run got as far as its commit, and error
// says why it did not commit.
struct Outcome
{
    bool committed = false;
    QString error;
    quint64 merged = 0;
    quint64 deleted = 0;
};

// How a run ends.
enum class Ending
{
    Commit,
    RunFails,     // the action reports an incomplete run
    ConnectionCut // the process dies: the server sees the connection go
};

} // namespace

// Each test works on tables of its own in one shared server. A run gets a new connection, while
// the checks go through another that stays open, so they see only what was really committed.
class TestPostgresMerge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PostgresCluster> pg;
    // The test's own look at the database: libpq, since a process started once the loads'
    // threads ran is more than ThreadSanitizer takes.
    PgConnection look;
    // Shared by all tests; init() gives it the standard columns again before each test and each
    // data row, so a test may change them freely.
    ColumnsAction action;

    // A failed query prints a warning and gives an empty list, so the comparison in the test fails
    // instead of the program stopping.
    QList<QStringList> rows(const QString &sql)
    {
        QString error;
        QList<QStringList> out;
        if (!look.query(sql.toUtf8(), {}, &out, &error))
            qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return out;
    }
    // The first cell of the first row, or a null string when the query gives no row.
    QString one(const QString &sql) { return rows(sql).value(0).value(0); }
    bool exec(const QString &sql)
    {
        QString error;
        const bool ok = look.exec(sql.toUtf8(), &error);
        if (!ok)
            qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return ok;
    }
    // A null keys pointer means that nothing is compared for deletes; a pointer to an empty list
    // means that SAP has no rows left.
    Outcome run(const QString &table, const QList<QStringList> &values,
                const QJsonObject &markOfRun, const QList<QStringList> *keys = nullptr,
                Ending ending = Ending::Commit, bool merge = true);
    QJsonObject job() const { return {{"table", "ZDOCS"}, {"deltaFields", "AEDAT"}}; }

private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        // The client connection is closed first, so the server has no open session of this test
        // when it is stopped.
        look.close();
        pg.reset();
    }
    void init() { action.columns = standardColumns(); }
    void mergeUpdatesInPlaceAndInsertsNewKeys();
    void deletesRemoveWhatSapNoLongerHas();
    void unfinishedRunsChangeNothing_data();
    void unfinishedRunsChangeNothing();
    void secondRunOfATargetIsRefused();
    void changedColumnsRefusedBeforeAnyRow_data();
    void changedColumnsRefusedBeforeAnyRow();
    void mergeWithoutTheWholeKeyFails();
    void awkwardNamesAreQuoted();
    void fullLoadMakesTheMarkAnew();
    void firstRunsOfTwoTargetsDoNotWait();
};

void TestPostgresMerge::initTestCase()
{
    pg = std::make_unique<PostgresCluster>();
    QVERIFY2(pg->failure().isEmpty(), qPrintable(pg->failure()));
    QString error;
    QVERIFY2(look.connect(pg->connectionString(), &error), qPrintable(error));
}

// Plays one whole run in its fixed order: connect, begin, read the kept state, hand over the rows,
// then the keys, end the rows, commit. Each early return leaves committed false.
Outcome TestPostgresMerge::run(const QString &table, const QList<QStringList> &values,
                               const QJsonObject &markOfRun, const QList<QStringList> *keys,
                               Ending ending, bool merge)
{
    Outcome out;
    // Declared before the load, which works on it, and so destroyed after it.
    PgConnection conn;
    if (!conn.connect(pg->connectionString(), &out.error))
        return out;
    DatabaseLoad load(conn, PgTarget::parse(table), &action, QStringLiteral("ZDOCS"), merge, {});
    // Keys come without the client, so this tells the load whose rows they stand for. All test
    // runs are for client 800, even when a row of client 900 is handed in.
    load.setClient(QStringLiteral("800"));
    KeptState previous;
    bool found = false;
    // A refused target can end the run here, with the reason in out.error. The state read is not
    // used further; the call is made because a real run makes it at this point.
    if (!load.begin(true, &out.error) || !load.readState(&previous, &found, &out.error))
        return out;
    // One row object is filled again for each set of values, so the load must have used or copied
    // them by the time rowReady returns.
    OneRow row;
    row.setNumberOfColumns(int(action.columns.size()));
    for (const QStringList &v : values) {
        row.setValues(v);
        load.rowReady(0, row);
    }
    if (keys) {
        // As SAP reads them: within the logon's client, the client field left out.
        QStringList names;
        // With the standard columns only DOCNR is left, so each key is a list with a single value.
        for (const OutputColumnInfo &c : std::as_const(action.columns))
            if (c.key && c.position > 1)
                names.append(c.fieldName);
        // Called even when no key follows; this is how the load can tell an empty SAP table from a
        // run without a key comparison.
        load.keysBegin(names);
        for (const QStringList &k : *keys)
            load.keyReady(k);
    }
    if (ending == Ending::ConnectionCut) {
        // The connection goes while the load is still open, with neither commit nor rollback sent,
        // so the server has to drop the transaction by itself.
        conn.close();
        out.error = QStringLiteral("cut");
        return out;
    }
    // False tells the load that the rows are incomplete; RunFails passes it even though all rows
    // were handed over without trouble.
    load.rowsEnded(ending == Ending::Commit && !load.failed());
    if (load.failed()) {
        out.error = load.failureText();
        return out;
    }
    // The new mark goes into the commit together with the rows, so the two cannot drift apart.
    const KeptState next{job(), markOfRun};
    out.committed = load.commit(&next, &out.error);
    out.merged = load.merged();
    out.deleted = load.deleted();
    return out;
}

void TestPostgresMerge::mergeUpdatesInPlaceAndInsertsNewKeys()
{
    const QJsonObject first{{"lo", ""}, {"hi", "2026-12-26 01:00:00"}};
    Outcome o = run("docs",
                    {{"800", "000001", "10.00", "one"},
                     {"800", "000002", "20.00", "two"},
                     {"800", "000003", "30.00", "three"}},
                    first);
    QVERIFY2(o.committed, qPrintable(o.error));
    QCOMPARE(o.merged, 3u);
    // A first merge makes the table, with the key as primary key.
    QCOMPARE(one("SELECT string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_index i JOIN "
                 "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                 "WHERE i.indrelid = 'docs'::regclass AND i.indisprimary"),
             QStringLiteral("mandt,docnr"));
    // The ctid is the place of a row version in the table. Any UPDATE writes a new version
    // elsewhere, even with equal values, so an unchanged ctid shows that the row was left alone.
    const QString ctidBefore = one("SELECT ctid::text FROM docs WHERE docnr = '000003'");

    // The overlap reads 2 and 3 again: 2 changed, 3 did not; 4 is new.
    const QJsonObject second{{"lo", "2026-12-26 00:00:00"}, {"hi", "2026-12-26 02:00:00"}};
    o = run("docs",
            {{"800", "000002", "-21.50", "two, changed"},
             {"800", "000003", "30.00", "three"},
             {"800", "000004", "40.00", "four"}},
            second);
    QVERIFY2(o.committed, qPrintable(o.error));
    // Counts 000002, which changed, and 000004, which is new; 000003 was read again with equal
    // values and does not count.
    QCOMPARE(o.merged, 2u);
    // 000001 was not read again and is still there: without keys handed over, a merge removes
    // nothing.
    QCOMPARE(rows("SELECT docnr, amount::text, note FROM docs ORDER BY docnr"),
             (QList<QStringList>{{"000001", "10.00", "one"},
                                 {"000002", "-21.50", "two, changed"},
                                 {"000003", "30.00", "three"},
                                 {"000004", "40.00", "four"}}));
    // The row read again unchanged was not written again.
    QCOMPARE(one("SELECT ctid::text FROM docs WHERE docnr = '000003'"), ctidBefore);
    // Both sides are compared as JSON objects, so spacing and the order of names in the stored
    // text do not matter.
    QCOMPARE(QJsonDocument::fromJson(
                 one("SELECT mark::text FROM orvanto_state WHERE target = 'public.docs'").toUtf8())
                 .object(),
             second);
    QCOMPARE(QJsonDocument::fromJson(
                 one("SELECT job::text FROM orvanto_state WHERE target = 'public.docs'").toUtf8())
                 .object(),
             job());
}

void TestPostgresMerge::deletesRemoveWhatSapNoLongerHas()
{
    const QJsonObject mark{{"lo", ""}, {"hi", "1"}};
    // Document 000001 exists in both clients, so a delete that ignored the client would show in
    // the checks below.
    QVERIFY(run("gone",
                {{"800", "000001", "1", "a"},
                 {"800", "000002", "2", "b"},
                 {"800", "000003", "3", "c"},
                 {"900", "000001", "4", "other client"}},
                mark)
                .committed);
    // SAP deleted 2; 5 is new and comes with the rows of this run. Client 900 is not this
    // run's: its rows are never compared with the keys of client 800.
    const QList<QStringList> keys = {{"000001"}, {"000003"}, {"000005"}};
    // 000002 is the only row of client 800 without a key in the list. 000005 is inserted by this
    // same run and has to survive its own comparison.
    const Outcome o = run("gone", {{"800", "000005", "5", "e"}}, mark, &keys);
    QVERIFY2(o.committed, qPrintable(o.error));
    QCOMPARE(o.merged, 1u);
    QCOMPARE(o.deleted, 1u);
    QCOMPARE(rows("SELECT mandt, docnr FROM gone ORDER BY 1, 2"),
             (QList<QStringList>{
                 {"800", "000001"}, {"800", "000003"}, {"800", "000005"}, {"900", "000001"}}));
    // No key at all: SAP's table is empty now.
    const QList<QStringList> none;
    const Outcome empty = run("gone", {}, mark, &none);
    QVERIFY2(empty.committed, qPrintable(empty.error));
    // The rows 000001, 000003 and 000005 of client 800 go; the row of client 900 stays although
    // the key list was empty.
    QCOMPARE(empty.deleted, 3u);
    QCOMPARE(rows("SELECT mandt, docnr FROM gone"), (QList<QStringList>{{"900", "000001"}}));
}

void TestPostgresMerge::unfinishedRunsChangeNothing_data()
{
    // The ending travels as a plain int and is turned back into the enum when the test calls
    // run().
    QTest::addColumn<int>("ending");
    QTest::newRow("the run fails") << int(Ending::RunFails);
    QTest::newRow("the process dies") << int(Ending::ConnectionCut);
}

void TestPostgresMerge::unfinishedRunsChangeNothing()
{
    QFETCH(int, ending);
    // Each ending gets its own table, so the second data row does not start from what the first
    // one left.
    const QString table = QStringLiteral("unfinished%1").arg(ending);
    const QJsonObject mark{{"lo", ""}, {"hi", "first"}};
    QVERIFY(run(table, {{"800", "000001", "1", "a"}, {"800", "000002", "2", "b"}}, mark).committed);
    const QString before =
        one("SELECT string_agg(docnr || '=' || note, ',' ORDER BY docnr) FROM " + table);
    // If it were committed, this run would change 000001, insert 000003 and delete whatever has no
    // key in the list, so each kind of change would show.
    const QList<QStringList> keys = {{"000003"}};
    const Outcome o = run(table, {{"800", "000001", "1", "changed"}, {"800", "000003", "3", "c"}},
                          {{"lo", "first"}, {"hi", "second"}}, &keys, Ending(ending));
    QVERIFY(!o.committed);
    QCOMPARE(one("SELECT string_agg(docnr || '=' || note, ',' ORDER BY docnr) FROM " + table),
             before);
    QCOMPARE(one(QStringLiteral("SELECT mark->>'hi' FROM orvanto_state WHERE target = "
                                "'public.%1'")
                     .arg(table)),
             QStringLiteral("first"));
    // And the next run goes as if the failed one had never been.
    QVERIFY(
        run(table, {{"800", "000003", "3", "c"}}, {{"lo", "first"}, {"hi", "third"}}).committed);
    // The two rows of the first run and the one of the third. It also shows that the unfinished
    // run no longer holds the target.
    QCOMPARE(one("SELECT count(*) FROM " + table), QStringLiteral("3"));
}

void TestPostgresMerge::secondRunOfATargetIsRefused()
{
    // The table has to exist first, so that the refusals below concern a filled target and could
    // damage something.
    QVERIFY(run("busy", {{"800", "000001", "1", "a"}}, {{"hi", "1"}}).committed);
    PgConnection conn;
    QString error;
    QVERIFY2(conn.connect(pg->connectionString(), &error), qPrintable(error));
    // Begun and left open, this load holds the target while run() tries to load it over another
    // connection.
    DatabaseLoad first(conn, PgTarget::parse("busy"), &action, "ZDOCS", true, {});
    QVERIFY2(first.begin(true, &error), qPrintable(error));
    // A merge and a full load of the same table alike.
    for (bool merge : {true, false}) {
        const Outcome o = run("busy", {{"800", "000002", "2", "b"}}, {{"hi", "2"}}, nullptr,
                              Ending::Commit, merge);
        QVERIFY(!o.committed);
        QCOMPARE(o.error, QStringLiteral("another run is loading it (it holds the lock of that "
                                         "name); nothing was changed"));
    }
    // Another table is not held up.
    QVERIFY(run("free", {{"800", "000001", "1", "a"}}, {{"hi", "1"}}).committed);
    // Ending the first load frees the target, and the same merge that was refused before now goes
    // through.
    first.rollback();
    QVERIFY(run("busy", {{"800", "000002", "2", "b"}}, {{"hi", "2"}}).committed);
    // One row from the first run and one from the last; a full load that had slipped through would
    // have replaced the first.
    QCOMPARE(one("SELECT count(*) FROM busy"), QStringLiteral("2"));
}

void TestPostgresMerge::changedColumnsRefusedBeforeAnyRow_data()
{
    QTest::addColumn<QList<OutputColumnInfo>>("columns");
    QTest::addColumn<QString>("what");
    QList<OutputColumnInfo> added = standardColumns();
    added.append(field("WAERS", "C", 5, false, 5));
    QTest::newRow("a new field") << added << "new: waers";
    // Keeps the first three columns, so NOTE exists in the table but no longer in SAP.
    QList<OutputColumnInfo> gone = standardColumns().mid(0, 3);
    QTest::newRow("a field gone") << gone << "gone: note";
    QList<OutputColumnInfo> retyped = standardColumns();
    // Only the length differs, 11 instead of 9, and that alone must count as another type.
    retyped[2] = field("AMOUNT", "P", 3, false, 11, 2);
    QTest::newRow("another type") << retyped
                                  << "another type: amount (numeric(11,2), was numeric(9,2))";
    // The columns stay the same and only the key grows by AMOUNT. The message lists both keys by
    // name in alphabetical order, not in the order of the table.
    QList<OutputColumnInfo> rekeyed = standardColumns();
    rekeyed[2].key = true;
    QTest::newRow("another key") << rekeyed
                                 << "the key is (docnr, mandt), SAP's is (amount, docnr, mandt)";
}

void TestPostgresMerge::changedColumnsRefusedBeforeAnyRow()
{
    QFETCH(QList<OutputColumnInfo>, columns);
    QFETCH(QString, what);
    // The third character of the data tag tells the tables apart: changed_n, changed_f and
    // changed_o. The last two data rows share changed_o, which works because the first run below
    // merges the same single row again.
    const QString table = QStringLiteral("changed_%1").arg(QTest::currentDataTag()[2]);
    QVERIFY(run(table, {{"800", "000001", "1.00", "a"}}, {{"hi", "1"}}).committed);
    // Changed only after the first run, which made the table with the standard columns.
    action.columns = columns;
    // Has a value for the longest case of five columns; mid() cuts it to the number of columns, so
    // three remain when NOTE is gone.
    QStringList values{"800", "000002", "2.00", "b", "EUR"};
    const Outcome o = run(table, {values.mid(0, columns.size())}, {{"hi", "2"}});
    QVERIFY(!o.committed);
    QCOMPARE(o.error, QStringLiteral("its columns no longer match SAP table ZDOCS (%1): a merge "
                                     "needs the same columns and key; a full load (--load full) "
                                     "makes the table anew")
                          .arg(what));
    // Neither the row nor the mark of the refused run may be there: the count is still 1 and the
    // mark still that of the first run.
    QCOMPARE(one("SELECT count(*) FROM " + table), QStringLiteral("1"));
    QCOMPARE(one(QStringLiteral("SELECT mark->>'hi' FROM orvanto_state WHERE target = "
                                "'public.%1'")
                     .arg(table)),
             QStringLiteral("1"));
}

void TestPostgresMerge::mergeWithoutTheWholeKeyFails()
{
    // Leaves out MANDT, the first key field, so DOCNR alone would wrongly look like the whole key.
    action.columns = standardColumns().mid(1);
    const Outcome o = run("keyless", {{"000001", "1", "a"}}, {{"hi", "1"}});
    QVERIFY(!o.committed);
    QCOMPARE(o.error, QStringLiteral("a merge needs the key of SAP table ZDOCS, and the key field "
                                     "at position 1 of the table is not among the columns; "
                                     "choose every key field"));
    // to_regclass gives NULL for a name that does not exist, so this shows that the failed run did
    // not even make the table.
    QCOMPARE(one("SELECT to_regclass('keyless') IS NULL"), QStringLiteral("t"));
}

void TestPostgresMerge::awkwardNamesAreQuoted()
{
    // The names hold a double quote, a semicolon with a statement behind it, and a single quote
    // with a comment sign; each would break or change a statement if put in unquoted.
    action.columns = {field("MAN\"DT", "C", 1, true, 3),
                      field("DOC NR; DROP TABLE x", "N", 2, true),
                      field("AMOUNT", "P", 3, false, 9, 2), field("NOTE'--", "C", 4, false)};
    const QString table = QStringLiteral("we\"ird'; name");
    const QList<QStringList> keys = {{"000001"}};
    QVERIFY(run(table, {{"800", "000001", "1", "a'b"}, {"800", "000002", "2", "c"}}, {{"hi", "1"}})
                .committed);
    // Updates 000001 and, as 000002 has no key in the list, deletes that one, so both kinds of
    // statement run with the awkward names.
    const Outcome o = run(table, {{"800", "000001", "1.5", "x\"y"}}, {{"hi", "2"}}, &keys);
    QVERIFY2(o.committed, qPrintable(o.error));
    QCOMPARE(o.deleted, 1u);
    // The names are looked up in lower case, as the load makes them, with the double quotes inside
    // doubled.
    QCOMPARE(rows("SELECT \"man\"\"dt\", \"doc nr; drop table x\", amount::text, \"note'--\" "
                  "FROM \"we\"\"ird'; name\""),
             (QList<QStringList>{{"800", "000001", "1.50", "x\"y"}}));
}

void TestPostgresMerge::fullLoadMakesTheMarkAnew()
{
    QVERIFY(run("reloaded", {{"800", "000001", "1", "a"}}, {{"hi", "merge"}}).committed);
    // The last argument turns the merge off: the table then holds only the rows of this run,
    // although no keys were handed over.
    const Outcome full = run("reloaded", {{"800", "000002", "2", "b"}}, {{"hi", "full"}}, nullptr,
                             Ending::Commit, false);
    QVERIFY2(full.committed, qPrintable(full.error));
    QCOMPARE(rows("SELECT docnr FROM reloaded"), (QList<QStringList>{{"000002"}}));
    QCOMPARE(one("SELECT mark->>'hi' FROM orvanto_state WHERE target = 'public.reloaded'"),
             QStringLiteral("full"));
}

// The state table is made by the first run of a schema, and made at once: the first run of
// another target does not wait for the first one's end.
void TestPostgresMerge::firstRunsOfTwoTargetsDoNotWait()
{
    // A new schema has no state table yet, which is the case this test needs.
    QVERIFY(exec(QStringLiteral("CREATE SCHEMA fresh")));
    PgConnection conn;
    QString error;
    QVERIFY2(conn.connect(pg->connectionString(), &error), qPrintable(error));
    // Stays open during the other run, so any lock it still held on the state table would make
    // that run wait.
    DatabaseLoad first(conn, PgTarget::parse("fresh.a"), &action, "ZDOCS", true, {});
    QVERIFY2(first.begin(true, &error), qPrintable(error));
    // The setting applies only to sessions opened from now on, which is the one run() opens. A
    // wait then fails after two seconds instead of hanging the test for good.
    QVERIFY(exec(QStringLiteral("ALTER DATABASE postgres SET lock_timeout = '2s'")));
    const Outcome other = run("fresh.b", {{"800", "000001", "1", "a"}}, {{"hi", "1"}});
    // Reset before the outcome is checked, because a failed check leaves the function and later
    // runs would keep the timeout.
    QVERIFY(exec(QStringLiteral("ALTER DATABASE postgres RESET lock_timeout")));
    QVERIFY2(other.committed, qPrintable(other.error));
    // The state table is already visible to others, but it holds no row for fresh.a, whose run has
    // not committed.
    QCOMPARE(one("SELECT target FROM fresh.orvanto_state"), QStringLiteral("fresh.b"));
    first.rollback();
}

QTEST_GUILESS_MAIN(TestPostgresMerge)
#include "tst_postgres_merge.moc"
