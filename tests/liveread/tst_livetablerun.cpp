// Runs by key ranges against a simulated server with limits and a table that is written while it
// is read: what the run delivers, what it says, and the connections it holds.
#include "extracttestsystem.h"
#include "runharness.h"
#include "testsystem.h"

#include <QTest>

#include <string>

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

TestSystem::Build groupedSystem(const Table &t, const TestSystem::Build &extra = {})
{
    return [t, extra](sapsim::SystemWriter &w) {
        sapsim::addStandardLogon(w);
        sapsim::addStandardReaders(w);
        w.setSystem("row_order", "shuffled");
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

int countContaining(const QStringList &texts, const QString &part)
{
    return int(std::count_if(texts.begin(), texts.end(),
                             [&part](const QString &t) { return t.contains(part); }));
}

} // namespace

class TestLiveTableRun : public QObject
{
    Q_OBJECT

private slots:
    void budgetBelowReadsTimesGroups_data();
    void budgetBelowReadsTimesGroups();
    void groupsAloneExceedingTheBudgetFailBeforeLogons_data();
    void groupsAloneExceedingTheBudgetFailBeforeLogons();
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

QTEST_GUILESS_MAIN(TestLiveTableRun)
#include "tst_livetablerun.moc"
