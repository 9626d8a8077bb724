// Runs against a simulated server with limits and a table that is written while it
// is read: what the run delivers, what it says, and the connections it holds.
#include "engine/blocksizepolicy.h"
#include "extracttestsystem.h"
#include "live_writer.h"
#include "runharness.h"
#include "testsystem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <chrono>
#include <map>
#include <string>
#include <thread>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

constexpr int kRows = 60;

// ID (the key) and three fields of 40 characters: with maxCharOneRow 60, three column groups.
Table groupedTable(int rows, int extraFields = 0)
{
    Table t;
    t.name = "ZLIVE";
    t.columns = {{"ID", 'N', 6, "Number"},
                 {"A", 'C', 40, "Field A"},
                 {"B", 'C', 40, "Field B"},
                 {"C", 'C', 40, "Field C"}};
    for (int f = 0; f < extraFields; ++f)
        t.columns.push_back({"X" + std::to_string(f), 'C', 40, "Extra"});
    for (int id = 1; id <= rows; ++id) {
        const std::string n = std::to_string(id);
        std::vector<sapsim::Value> row{id, "a " + n, "b " + n, "c " + n};
        for (int f = 0; f < extraFields; ++f)
            row.push_back("x" + std::to_string(f) + " " + n);
        t.rows.push_back(row);
    }
    return t;
}

TestSystem::Build groupedSystem(const Table &t, const TestSystem::Build &extra = {},
                                const std::string &order = "shuffled")
{
    return [t, extra, order](sapsim::SystemWriter &w) {
        sapsim::addStandardLogon(w);
        sapsim::addStandardReaders(w);
        w.setSystem("row_order", order);
        std::vector<sapsim::FieldSpec> fields;
        for (const Column &column : t.columns)
            fields.emplace_back(column.name, column.type, column.leng, 0, column.text,
                                column.name == "ID");
        w.addTable(t.name, fields);
        for (const auto &row : t.rows)
            w.addRow(t.name, row);
        if (extra)
            extra(w);
    };
}

void readByKeyRanges(TestAction &action, int parallelReads, const QString &blockSize)
{
    action.reader->keyRanges = true;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = 60;
    action.reader->maxExtractSize = blockSize;
    action.reader->nRetry = 3;
    action.reader->sleepTime = 10;
}

// BUKRS and DOCNR (the key, numbered within each of four companies) and three fields of 40
// characters: with maxCharOneRow 60, three column groups that each carry the key.
Table companyTable(int rows)
{
    Table t;
    t.name = "ZKEYW";
    t.columns = {{"BUKRS", 'C', 4, "Company"},
                 {"DOCNR", 'N', 10, "Document"},
                 {"A", 'C', 40, "Field A"},
                 {"B", 'C', 40, "Field B"},
                 {"C", 'C', 40, "Field C"}};
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        t.rows.push_back(
            {std::to_string(1000 * (1 + r % 4)), r / 4 + 1, "a " + n, "b " + n, "c " + n});
    }
    return t;
}

TestSystem::Build companySystem(const Table &t, int callMs)
{
    return [t, callMs](sapsim::SystemWriter &w) {
        sapsim::addStandardLogon(w);
        sapsim::addStandardReaders(w);
        w.setSystem("row_order", "shuffled");
        std::vector<sapsim::FieldSpec> fields;
        for (const Column &column : t.columns)
            fields.emplace_back(column.name, column.type, column.leng, 0, column.text,
                                column.name == "BUKRS" || column.name == "DOCNR");
        w.addTable(t.name, fields);
        for (const auto &row : t.rows)
            w.addRow(t.name, row);
        w.addLatency("invoke", std::nullopt, callMs, 0);
    };
}

// What a run delivered beside a second user, held against the writer's log: each delivered row
// by key, the versions each cell may show, and the rows it touched.
struct SnapshotCheck
{
    int doubled = 0; // keys delivered twice
    int lost = 0;    // untouched rows not delivered
    int wrong = 0;   // untouched rows not equal to the database, cells of no version
    int mixed = 0;   // touched rows whose cells come from different versions
    int outOfOrder = 0;
};

QString keyOf(const QString &company, const QString &document)
{
    return company + u' ' + document.rightJustified(10, u'0');
}

SnapshotCheck checkSnapshot(const Table &t, const sapsim::LiveWriteLog &log,
                            const QList<QStringList> &rows)
{
    // Versions by key: the stored row (0) and every commit that wrote the row.
    std::map<QString, QList<long long>> versions;
    QHash<QString, QStringList> initial;
    for (const auto &row : t.rows) {
        const QString key =
            keyOf(QString::fromStdString(row[0].text), QString::number(row[1].integer));
        initial.insert(key,
                       {QString::fromStdString(row[2].text), QString::fromStdString(row[3].text),
                        QString::fromStdString(row[4].text)});
    }
    QSet<QString> touched;
    for (const sapsim::LiveWriteEvent &e : log.events) {
        const QString key = keyOf(QString::fromStdString(e.key.at(0)).trimmed(),
                                  QString::fromStdString(e.key.at(1)));
        touched.insert(key);
        if (e.kind != sapsim::LiveWriteEvent::Kind::Delete)
            versions[key].append(e.version);
    }
    SnapshotCheck c;
    QSet<QString> seen;
    QString last;
    for (const QStringList &row : rows) {
        const QString key = keyOf(row[0], row[1]);
        if (seen.contains(key)) {
            ++c.doubled;
            continue;
        }
        seen.insert(key);
        if (!last.isEmpty() && key <= last)
            ++c.outOfOrder;
        last = key;
        const QStringList cells = row.mid(2);
        if (!touched.contains(key)) {
            c.wrong += cells == initial.value(key) ? 0 : 1;
            continue;
        }
        // Each cell: the stored value or the number of a commit that wrote the row.
        QSet<long long> shown;
        for (qsizetype f = 0; f < cells.size(); ++f) {
            if (initial.contains(key) && cells[f] == initial.value(key).value(f)) {
                shown.insert(0);
                continue;
            }
            bool ok = false;
            const long long v = cells[f].toLongLong(&ok);
            if (!ok || !versions[key].contains(v)) {
                ++c.wrong;
                break;
            }
            shown.insert(v);
        }
        c.mixed += shown.size() > 1 ? 1 : 0;
    }
    for (auto it = initial.constBegin(); it != initial.constEnd(); ++it)
        c.lost += !touched.contains(it.key()) && !seen.contains(it.key()) ? 1 : 0;
    return c;
}

// The count of the run's warning about rows of two moments; 0 without one.
int tornCount(const RunResult &r)
{
    static const QRegularExpression warning(
        QStringLiteral("^([\\d,]+) rows? of table \\w+ changed while"));
    for (const QString &text : r.logTexts(2)) {
        const QRegularExpressionMatch m = warning.match(text);
        if (m.hasMatch())
            return m.captured(1).remove(u',').toInt();
    }
    return 0;
}

int countContaining(const QStringList &texts, const QString &part)
{
    return int(std::count_if(texts.begin(), texts.end(),
                             [&part](const QString &t) { return t.contains(part); }));
}

// Waits until the run has logged one of the parts, or until the timeout; whether it did.
bool waitForLogged(const RunProbe &probe, const QStringList &parts, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString &part : parts)
            if (probe.logged(part))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Another client of the system, taking every conversation the server has left.
struct ConversationThief
{
    std::vector<RFC_CONNECTION_HANDLE> held;
    // The server told it that it had no more.
    bool serverFull = false;

    // Keeps taking for a while: a conversation may end just after the thief first hears "no".
    void takeAll(std::chrono::milliseconds during)
    {
        const auto end = std::chrono::steady_clock::now() + during;
        while (std::chrono::steady_clock::now() < end) {
            RFC_ERROR_INFO error{};
            if (RFC_CONNECTION_HANDLE c = sapsim::fixture::openStandard(&error)) {
                held.push_back(c);
                continue;
            }
            serverFull =
                serverFull || sapsim::fixture::u8(error.message).find("conversations exceeded") !=
                                  std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void letGo()
    {
        for (RFC_CONNECTION_HANDLE c : held)
            sapsim::fixture::rfcApi().RfcCloseConnection(c, nullptr);
        held.clear();
    }
    ~ConversationThief() { letGo(); }
};

const QString gaveUpWarning = QStringLiteral("has no room for another parallel read");

} // namespace

class TestLiveTableRun : public QObject
{
    Q_OBJECT

private slots:
    void budgetBelowReadsTimesGroups_data();
    void budgetBelowReadsTimesGroups();
    void groupsAloneExceedingTheBudgetFailBeforeLogons_data();
    void groupsAloneExceedingTheBudgetFailBeforeLogons();
    void secondUserWritingDuringTheRun_data();
    void secondUserWritingDuringTheRun();
    void oneChangeBetweenTwoGroupsCalls_data();
    void oneChangeBetweenTwoGroupsCalls();
    void answerLimitHalvesTheBlocks_data();
    void answerLimitHalvesTheBlocks();
    void refusedLogonsGiveUpParallelReads();
    void refusedReconnectionGivesUpARead_data();
    void refusedReconnectionGivesUpARead();
    void noFreeWorkProcessGivesUpReads_data();
    void noFreeWorkProcessGivesUpReads();
    void callTimeLimitHalvesFromTheSecondTimeOut();
    void rowNumberAnswerLimitHalvesTheWindow_data();
    void rowNumberAnswerLimitHalvesTheWindow();
    void rowNumberTimeOutsHalveFromTheSecond_data();
    void rowNumberTimeOutsHalveFromTheSecond();
};

// The server takes no more conversations than the budget: a run that went over it would fail
// its logon.
void TestLiveTableRun::budgetBelowReadsTimesGroups_data()
{
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("ranges"); // read at once; 0: as many as parallelReads
    QTest::newRow("4 reads of 3 groups in 7 connections") << 4 << 7 << 2;
    QTest::newRow("4 reads of 3 groups in 3 connections") << 4 << 3 << 1;
    QTest::newRow("2 reads of 3 groups in 6 connections") << 2 << 6 << 0;
}

void TestLiveTableRun::budgetBelowReadsTimesGroups()
{
    QFETCH(int, parallelReads);
    QFETCH(int, budget);
    QFETCH(int, ranges);
    const Table t = groupedTable(kRows);
    const TestSystem system("budget", groupedSystem(t, [budget](sapsim::SystemWriter &w) {
                                w.setSystem("max_connections", std::to_string(budget));
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, parallelReads, QStringLiteral("7"));
    action.reader->maxConnections = budget;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), kRows);
    // A refused logon would have been retried with a warning.
    QCOMPARE(r.logTexts(2), QStringList());
    const int notices = countContaining(r.logTexts(), QStringLiteral("key ranges at once"));
    QCOMPARE(notices, ranges > 0 ? 1 : 0);
    if (ranges > 0)
        QVERIFY(r.logged(QStringLiteral("reading %1 key ranges at once instead of %2")
                             .arg(ranges)
                             .arg(parallelReads)));
}

void TestLiveTableRun::groupsAloneExceedingTheBudgetFailBeforeLogons_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::addColumn<int>("extraFields");
    QTest::addColumn<int>("budget");
    QTest::addColumn<QString>("error");
    QTest::newRow("key ranges, 3 groups, 2 connections")
        << true << 0 << 2 << "need 3 connections at once";
    QTest::newRow("row numbers, 3 groups, 2 connections")
        << false << 0 << 2 << "need 3 connections at once";
    QTest::newRow("key ranges, 70 groups") << true << 67 << 200 << "at most 64 are opened";
    QTest::newRow("row numbers, 70 groups") << false << 67 << 200 << "at most 64 are opened";
}

void TestLiveTableRun::groupsAloneExceedingTheBudgetFailBeforeLogons()
{
    QFETCH(bool, keyRanges);
    QFETCH(int, extraFields);
    QFETCH(int, budget);
    QFETCH(QString, error);
    const Table t = groupedTable(5, extraFields);
    // A second logon would fail with another error.
    const TestSystem system("groups", groupedSystem(t, [](sapsim::SystemWriter &w) {
                                w.addFault("open", std::nullopt, 2, 1000, 1, 1,
                                           "RFC_COMMUNICATION_FAILURE", "second logon");
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, 4, QStringLiteral("7"));
    action.reader->keyRanges = keyRanges;
    action.reader->nRetry = 0;
    action.reader->maxConnections = budget;
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    const QStringList errors = r.logTexts(1);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.constFirst().contains(error), qPrintable(errors.constFirst()));
    QVERIFY(r.rows.isEmpty());
}

// A second user commits inserts at the top of each company's key, deletes and changes every few
// milliseconds while a shuffled run of 20,000 rows in three column groups reads the table.
void TestLiveTableRun::secondUserWritingDuringTheRun_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("deletes");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<int>("callMs");
    QTest::newRow("inserts, deletes and changes") << 20000 << 2 << 1 << 2 << 3 << 2;
    QTest::newRow("steady inserts") << 20000 << 4 << 0 << 0 << 2 << 2;
    // Hot rows: 30 rows changed every 50 ms, calls of 20 ms.
    QTest::newRow("hot rows") << 2000 << 0 << 0 << 30 << 50 << 20;
}

void TestLiveTableRun::secondUserWritingDuringTheRun()
{
    QFETCH(int, rows);
    QFETCH(int, inserts);
    QFETCH(int, deletes);
    QFETCH(int, changes);
    QFETCH(int, everyMs);
    QFETCH(int, callMs);
    const Table t = companyTable(rows);
    const TestSystem system("live", companySystem(t, callMs));
    TestAction action(QStringLiteral("ZKEYW"));
    readByKeyRanges(action, 4, QStringLiteral("500"));
    sapsim::LiveWriteOptions options;
    options.table = "ZKEYW";
    options.every = std::chrono::milliseconds(everyMs);
    options.inserts = inserts;
    options.deletes = deletes;
    options.changes = changes;
    options.commits = 1000000;
    options.duration = std::chrono::milliseconds(60000);
    options.seed = 7;
    sapsim::LiveWriter writer(system.path(), options);
    const RunResult r = run(action);
    const sapsim::LiveWriteLog log = writer.finish();
    QVERIFY2(log.error.empty(), log.error.c_str());
    QVERIFY2(log.commits > 5, qPrintable(QString::number(log.commits)));
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    const SnapshotCheck c = checkSnapshot(t, log, r.rows);
    QCOMPARE(c.doubled, 0);
    QCOMPARE(c.outOfOrder, 0);
    QCOMPARE(c.lost, 0);
    QCOMPARE(c.wrong, 0);
    // Every row of two moments is counted in the warning.
    qInfo("%lld commits, %d rows mixed, %d counted as torn", log.commits, c.mixed, tornCount(r));
    QVERIFY2(c.mixed <= tornCount(r),
             qPrintable(QStringLiteral("%1 mixed, %2 counted").arg(c.mixed).arg(tornCount(r))));
}

// One row changes once, between the calls of group 0 and group 1 of its range (from the second
// call of ZLIVE on). With the check, the row comes from one moment; without it, it mixes.
void TestLiveTableRun::oneChangeBetweenTwoGroupsCalls_data()
{
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("nth");
    QTest::newRow("between groups 0 and 1") << true << 2;
    QTest::newRow("between groups 1 and 2") << true << 3;
    QTest::newRow("between groups 0 and 1, no check") << false << 2;
}

void TestLiveTableRun::oneChangeBetweenTwoGroupsCalls()
{
    QFETCH(bool, check);
    QFETCH(int, nth);
    const Table t = groupedTable(kRows);
    const TestSystem system("onechange", groupedSystem(t, [nth](sapsim::SystemWriter &w) {
                                w.addChange(std::nullopt, "ZLIVE", nth, 1000000, "ID = 17",
                                            "A = 'new a', B = 'new b', C = 'new c'");
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, 1, QStringLiteral("1000"));
    action.reader->consistentRows = check;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.rows.size(), kRows);
    QList<QStringList> want = expectedRows(t, allColumns(t), false);
    const QStringList changed{QStringLiteral("17"), QStringLiteral("new a"),
                              QStringLiteral("new b"), QStringLiteral("new c")};
    for (qsizetype i = 0; i < r.rows.size(); ++i) {
        if (r.rows[i].constFirst() == u"000017") {
            if (check)
                QCOMPARE(r.rows[i].mid(1), changed.mid(1));
            else
                QVERIFY2(r.rows[i].mid(1) != changed.mid(1), "without the check the row mixes");
            want[i] = r.rows[i];
        }
    }
    QCOMPARE(firstDifference(r.rows, want), -1);
    QCOMPARE(r.logTexts(2), QStringList());
}

// The server aborts a call whose DATA would hold more than `lines` lines of 512 characters.
void TestLiveTableRun::answerLimitHalvesTheBlocks_data()
{
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("warning"); // empty: the run fails
    QTest::addColumn<QString>("settled");
    QTest::newRow("one group, one read") << 1 << 512 << 25
                                         << "The SAP server aborted a call of 100 rows "
                                            "(TSV_TNEW_PAGE_ALLOC_FAILED); reading blocks of 50 "
                                            "rows from now on."
                                         << "settled on blocks of 12 rows";
    QTest::newRow("three groups, four reads") << 4 << 60 << 25
                                              << "The SAP server aborted a call of 100 rows "
                                                 "(TSV_TNEW_PAGE_ALLOC_FAILED); reading blocks of "
                                                 "50 rows from now on."
                                              << "settled on blocks of 12 rows";
    QTest::newRow("not even one row") << 1 << 512 << 0 << ""
                                      << "";
}

void TestLiveTableRun::answerLimitHalvesTheBlocks()
{
    QFETCH(int, parallelReads);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, lines);
    QFETCH(QString, warning);
    QFETCH(QString, settled);
    const Table t = groupedTable(kRows);
    const int bytes = lines > 0 ? lines * 1024 : 100;
    const TestSystem system("answers", groupedSystem(t, [bytes](sapsim::SystemWriter &w) {
                                w.setSystem("max_answer_bytes", std::to_string(bytes));
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, parallelReads, QStringLiteral("100"));
    action.reader->maxCharOneRow = maxCharOneRow;
    const RunResult r = run(action);
    if (warning.isEmpty()) {
        QCOMPARE(r.outcome, ActionRunner::Failed);
        QCOMPARE(r.logTexts(1).size(), 1);
        QVERIFY2(r.logTexts(1).constFirst().contains(u"TSV_TNEW_PAGE_ALLOC_FAILED"),
                 qPrintable(r.logTexts(1).constFirst()));
        return;
    }
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.logTexts(2), QStringList{warning});
    QCOMPARE(countContaining(r.logTexts(), settled), 1);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), kRows);
}

// The server takes 7 conversations: of 4 reads of 3 groups, some are refused their logons and
// given up; the others read the table exactly.
void TestLiveTableRun::refusedLogonsGiveUpParallelReads()
{
    const Table t = groupedTable(kRows);
    const TestSystem system("refused", groupedSystem(t, [](sapsim::SystemWriter &w) {
                                w.setSystem("max_connections", "7");
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, 4, QStringLiteral("7"));
    action.reader->sleepTime = 1;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(
        countContaining(r.logTexts(2), QStringLiteral("has no room for another parallel read")), 1);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), kRows);
}

// A read loses its connection, and while it waits to log on again another client takes every
// conversation the server has left. With another read going, the refused read is given up at
// once and its range read by the others; the last read tries its logon again, as after a lost
// connection, until the client lets go.
void TestLiveTableRun::refusedReconnectionGivesUpARead_data()
{
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::newRow("two reads, one group") << 2 << 512;
    QTest::newRow("two reads, three groups") << 2 << 60;
    QTest::newRow("the last read") << 1 << 512;
}

void TestLiveTableRun::refusedReconnectionGivesUpARead()
{
    QFETCH(int, parallelReads);
    QFETCH(int, maxCharOneRow);
    const Table t = groupedTable(kRows);
    const TestSystem system("reconnect", groupedSystem(t, [](sapsim::SystemWriter &w) {
                                w.setSystem("max_connections", "12");
                                w.addFault("invoke", std::nullopt, 8, 1, RFC_COMMUNICATION_FAILURE,
                                           COMMUNICATION_FAILURE, "COMMUNICATION_FAILURE",
                                           "connection reset by peer");
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, parallelReads, QStringLiteral("5"));
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->sleepTime = 2;
    ConversationThief thief;
    bool broke = false;
    const RunResult r = run(action, [&](ActionRunner &, const RunProbe &probe) {
        broke =
            waitForLogged(probe, {QStringLiteral("Warning: SAP COMMUNICATION_FAILURE calling")});
        if (!broke)
            return;
        thief.takeAll(std::chrono::milliseconds(300));
        waitForLogged(probe, {gaveUpWarning, QStringLiteral("conversations exceeded")});
        thief.letGo();
    });
    QVERIFY(broke);
    QVERIFY(thief.serverFull);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(countContaining(r.logTexts(2), QStringLiteral("Warning: SAP COMMUNICATION_FAILURE")),
             1);
    const int refusedLogons =
        countContaining(r.logTexts(2), QStringLiteral("max no of 12 conversations exceeded"));
    if (parallelReads > 1) {
        QCOMPARE(countContaining(r.logTexts(2), gaveUpWarning), 1);
        QVERIFY(r.logged(QStringLiteral("Warning: the SAP server has no room for another parallel "
                                        "read of table ZLIVE (no free work process or no more "
                                        "connections): reading 1 key ranges at once from now "
                                        "on.")));
        QCOMPARE(refusedLogons, 0);
    } else {
        QCOMPARE(countContaining(r.logTexts(2), gaveUpWarning), 0);
        QVERIFY(refusedLogons >= 1);
    }
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), kRows);
}

// One work process, a queue of 20 ms and calls of 60 ms: reads whose calls find no work process
// in time are given up, with one warning and no retry, and the one left reads their ranges.
void TestLiveTableRun::noFreeWorkProcessGivesUpReads_data()
{
    QTest::addColumn<int>("maxCharOneRow");
    QTest::newRow("one group") << 512;
    QTest::newRow("three groups") << 60;
}

void TestLiveTableRun::noFreeWorkProcessGivesUpReads()
{
    QFETCH(int, maxCharOneRow);
    const Table t = groupedTable(kRows);
    const TestSystem system("workprocess", groupedSystem(t, [](sapsim::SystemWriter &w) {
                                w.setSystem("work_processes", "1");
                                w.setSystem("queue_seconds", "0.02");
                                w.addLatency("invoke", std::nullopt, 60, 0);
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, 3, QStringLiteral("10"));
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->sleepTime = 1;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.logTexts(2).filter(gaveUpWarning),
             QStringList{QStringLiteral(
                 "Warning: the SAP server has no room for another parallel read of table ZLIVE "
                 "(no free work process or no more connections): reading 2 key ranges at once "
                 "from now on.")});
    QCOMPARE(countContaining(r.logTexts(2), QStringLiteral("WP_QUEUE_TIME_OUT")), 0);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), kRows);
}

// 2 ms a row and a limit of 0.15 s a call: a call of 101 rows times out, is retried as it was,
// times out again, and the next retry asks half as many rows; the run goes on with that size.
void TestLiveTableRun::callTimeLimitHalvesFromTheSecondTimeOut()
{
    constexpr int rows = 300;
    const Table t = groupedTable(rows);
    const TestSystem system("calltime", groupedSystem(t, [](sapsim::SystemWriter &w) {
                                w.setSystem("max_call_seconds", "0.15");
                                w.addLatency("invoke", std::nullopt, 0, 2000);
                            }));
    TestAction action(QStringLiteral("ZLIVE"));
    readByKeyRanges(action, 1, QStringLiteral("100"));
    action.reader->maxCharOneRow = 512;
    action.reader->sleepTime = 1;
    action.reader->nRetry = 3;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(countContaining(r.logTexts(2), QStringLiteral("Warning: SAP TIME_OUT calling")), 2);
    QCOMPARE(countContaining(r.logTexts(2),
                             QStringLiteral("The SAP server aborted a call of 100 rows (TIME_OUT); "
                                            "reading blocks of 49 rows from now on.")),
             1);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
    QCOMPARE(r.rows.size(), rows);
}

void readByRowNumbers(TestAction &action, int maxCharOneRow, const QString &blockSize)
{
    action.reader->keyRanges = false;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxExtractSize = blockSize;
    action.reader->nRetry = 3;
    action.reader->sleepTime = 1;
}

// The server aborts a call whose DATA would hold more than `lines` lines: every connection of
// the row-number mode reads the smaller window from then on, at once and without a retry.
void TestLiveTableRun::rowNumberAnswerLimitHalvesTheWindow_data()
{
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("lines"); // 0: not even one line
    const char *none = "not even one row, ";
    for (const int width : {512, 60}) {
        const QByteArray connections = width == 512 ? "one connection" : "three connections";
        QTest::newRow(connections.constData()) << width << 25;
        QTest::newRow((none + connections).constData()) << width << 0;
    }
}

void TestLiveTableRun::rowNumberAnswerLimitHalvesTheWindow()
{
    QFETCH(int, maxCharOneRow);
    QFETCH(int, lines);
    const Table t = groupedTable(kRows);
    const int bytes = lines > 0 ? lines * 1024 : 100;
    const TestSystem system("rowanswers", groupedSystem(
                                              t,
                                              [bytes](sapsim::SystemWriter &w) {
                                                  w.setSystem("max_answer_bytes",
                                                              std::to_string(bytes));
                                              },
                                              "stable"));
    TestAction action(QStringLiteral("ZLIVE"));
    readByRowNumbers(action, maxCharOneRow, QStringLiteral("100"));
    const RunResult r = run(action);
    if (lines == 0) {
        QCOMPARE(r.outcome, ActionRunner::Failed);
        QCOMPARE(r.logTexts(1).size(), 1);
        const QString failure = r.logTexts(1).constFirst();
        QVERIFY2(failure.contains(u"TSV_TNEW_PAGE_ALLOC_FAILED"), qPrintable(failure));
        QVERIFY2(failure.contains(BlockSizePolicy::rowNumberModeHint()), qPrintable(failure));
        return;
    }
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.logTexts(2),
             QStringList{QStringLiteral("The SAP server aborted a call of 100 rows "
                                        "(TSV_TNEW_PAGE_ALLOC_FAILED); reading blocks of 50 rows "
                                        "from now on.")});
    QCOMPARE(countContaining(r.logTexts(), QStringLiteral("settled on blocks of 25 rows")), 1);
    QCOMPARE(r.rows.size(), kRows);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
}

// Time-outs of the row-number mode: a call that times out twice is retried in half its rows
// (the retries wait and count as ever), and the run goes on with that size; a server that
// times out even a call of one row ends the run with the advice to read by key ranges.
void TestLiveTableRun::rowNumberTimeOutsHalveFromTheSecond_data()
{
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("timeOuts"); // 0: a time limit that not even one row meets
    // The first call reads the table's description; each connection's first block then times
    // out twice.
    QTest::newRow("one connection") << 512 << 2;
    QTest::newRow("three connections") << 60 << 6;
    QTest::newRow("one row times out, one connection") << 512 << 0;
    QTest::newRow("one row times out, three connections") << 60 << 0;
}

void TestLiveTableRun::rowNumberTimeOutsHalveFromTheSecond()
{
    QFETCH(int, maxCharOneRow);
    QFETCH(int, timeOuts);
    const Table t = groupedTable(kRows);
    // A limit on the call time cannot be met by a smaller window alone, since the server's time
    // grows with the skipped rows: a loaded server times out the first calls instead.
    const TestSystem system("rowtimeouts",
                            groupedSystem(
                                t,
                                [timeOuts](sapsim::SystemWriter &w) {
                                    if (timeOuts == 0) {
                                        w.setSystem("max_call_seconds", "0.001");
                                        w.addLatency("invoke", std::nullopt, 0, 2000);
                                    } else {
                                        w.addFault("invoke", std::string("BBP_RFC_READ_TABLE"), 2,
                                                   timeOuts, RFC_ABAP_RUNTIME_FAILURE, 2,
                                                   "TIME_OUT", "Time limit exceeded.");
                                    }
                                },
                                "stable"));
    TestAction action(QStringLiteral("ZLIVE"));
    readByRowNumbers(action, maxCharOneRow, QString::number(timeOuts == 0 ? 4 : 20));
    // Each connection's first block takes two of the faults only while no connection lags a
    // whole retry wait behind the others: a longer wait keeps that true on a loaded machine.
    if (timeOuts > 0)
        action.reader->sleepTime = 3;
    const RunResult r = run(action);
    const QStringList warnings = r.logTexts(2);
    if (timeOuts == 0) {
        // Four rows, four rows again, two, one: three retries.
        QCOMPARE(r.outcome, ActionRunner::Failed);
        QCOMPARE(r.logTexts(1).size(), 1);
        const QString failure = r.logTexts(1).constFirst();
        QVERIFY2(failure.contains(u"Too many TIME_OUT errors"), qPrintable(failure));
        QVERIFY2(failure.contains(BlockSizePolicy::rowNumberModeHint()), qPrintable(failure));
        return;
    }
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(countContaining(warnings, QStringLiteral("Warning: SAP TIME_OUT calling")), timeOuts);
    QCOMPARE(countContaining(warnings,
                             QStringLiteral("The SAP server aborted a call of 20 rows (TIME_OUT); "
                                            "reading blocks of 10 rows from now on.")),
             1);
    QCOMPARE(countContaining(r.logTexts(), QStringLiteral("settled on blocks of 10 rows")), 1);
    QCOMPARE(r.rows.size(), kRows);
    QCOMPARE(firstDifference(r.rows, expectedRows(t, allColumns(t), false)), -1);
}

QTEST_GUILESS_MAIN(TestLiveTableRun)
#include "tst_livetablerun.moc"
