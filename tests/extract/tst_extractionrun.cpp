#include "engine/engineprobe.h"
#include "engine/extractionrun.h"
#include "engine/runsettings.h"
#include "extracttestsystem.h"
#include "runharness.h"
#include "sap/syncpoints.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTest>
#include <processstate.h>
#include <testseed.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

const char *const notFound = "no such row";

QStringList names(const Table &table, const QList<int> &which, bool texts)
{
    QStringList out;
    for (int c : which) {
        const Column &column = table.columns[size_t(c)];
        out.append(QString::fromStdString(texts ? column.text : column.name));
    }
    return out;
}

// ZKEY: key ID, stored out of key order, and two texts; in lines of 30 characters each text
// needs a connection of its own.
Table keyedTable(const std::string &name, int rows)
{
    Table t;
    t.name = name;
    t.columns = {{"ID", 'N', 6, "Number"}, {"A", 'C', 20, "Text A"}, {"B", 'C', 20, "Text B"}};
    for (int i = 0; i < rows; ++i) {
        const int id = 1 + (i * 37) % rows;
        t.rows.push_back({id, "a '" + std::to_string(id) + "'", "b " + std::to_string(id)});
    }
    return t;
}

// The table with ID as its key.
void addKeyedTable(sapsim::SystemWriter &w, const Table &t)
{
    std::vector<sapsim::FieldSpec> fields;
    for (const Column &column : t.columns)
        fields.emplace_back(column.name, column.type, column.leng, 0, column.text,
                            column.name == "ID");
    w.addTable(t.name, fields);
    for (const auto &row : t.rows)
        w.addRow(t.name, row);
}

Table byKey(Table t)
{
    std::sort(t.rows.begin(), t.rows.end(),
              [](const auto &a, const auto &b) { return a[0].integer < b[0].integer; });
    return t;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

class TestExtractionRun : public QObject
{
    Q_OBJECT

private:
    // A fresh system file per test: the simulator counts faults per process and file.
    void newSystem(const std::vector<Table> &tables, const TestSystem::Build &extra = {});
    std::optional<TestSystem> system;

private slots:
    void cleanup() { system.reset(); }

    void blockSizeZeroFailsBeforeConnecting_data();
    void blockSizeZeroFailsBeforeConnecting();
    void awkwardValues_data();
    void awkwardValues();
    void remoteCalls_data();
    void remoteCalls();
    void rowWindows_data();
    void rowWindows();
    void runningSkipNeverWraps_data();
    void runningSkipNeverWraps();
    void expectedRowCount_data();
    void expectedRowCount();
    void columnChoiceAndNames_data();
    void columnChoiceAndNames();
    void noColumns();
    void severalConnections_data();
    void severalConnections();
    void throttleWaitsAndStopCutsIt();
    void stopAtRandomMoments_data();
    void stopAtRandomMoments();
    void stopInsideABlockKeepsItsRows();
    void misalignedBlocksFailTheRun();
    void smallerCallsShortenTheBlock_data();
    void smallerCallsShortenTheBlock();
    void stopEndsWaitForSilentReaders();
    void destroyingTheActionEndsItsRun();
    void stopCancelsCallsInFlight_data();
    void stopCancelsCallsInFlight();
};

void TestExtractionRun::newSystem(const std::vector<Table> &tables, const TestSystem::Build &extra)
{
    system.reset();
    system.emplace("extract", withTables(tables, extra));
}

void TestExtractionRun::blockSizeZeroFailsBeforeConnecting_data()
{
    QTest::addColumn<QString>("maxExtractSize");
    QTest::newRow("0") << "0";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("2^32") << "4294967296";
    QTest::newRow("variable giving 0") << "${SIZE}";
}

void TestExtractionRun::blockSizeZeroFailsBeforeConnecting()
{
    QFETCH(QString, maxExtractSize);
    newSystem({awkwardTable("ZAWK", 3)});
    TestAction action(QStringLiteral("ZAWK"));
    action.globals.setVariable(QStringLiteral("SIZE"), QStringLiteral("0"));
    action.reader->maxExtractSize = maxExtractSize;
    action.reader->password = QStringLiteral("wrong"); // any connection attempt would be logged
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.logTexts(), QStringList{QStringLiteral("Error: MaxExtract size is zero?")});
    QCOMPARE(r.log.first().level, 2);
    QVERIFY(r.errorFlag);
}

void TestExtractionRun::awkwardValues_data()
{
    QTest::addColumn<bool>("emptyToNull");
    QTest::addColumn<QString>("blockSize");
    QTest::newRow("empty texts, one block") << false << "200000";
    QTest::newRow("NULLs, blocks of 100") << true << "100";
    QTest::newRow("empty texts, blocks of 7") << false << "7";
}

// Blanks, NUL, tabs and line feeds, values of 126, 127 and 200 characters, over 250 rows.
void TestExtractionRun::awkwardValues()
{
    QFETCH(bool, emptyToNull);
    QFETCH(QString, blockSize);
    const Table table = awkwardTable("ZAWK", 250);
    newSystem({table});
    TestAction action(QStringLiteral("ZAWK"));
    action.reader->emptyToNull = emptyToNull;
    action.reader->maxExtractSize = blockSize;
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    QCOMPARE(r.logTexts(), QStringList());
    QCOMPARE(r.names, names(table, allColumns(table), true));
    const auto want = expectedRows(table, allColumns(table), emptyToNull);
    QCOMPARE(firstDifference(r.rows, want), -1);
    // Both kinds of blank cell really occur.
    QCOMPARE(r.rows[0][1].isNull(), emptyToNull);
    QCOMPARE(r.rows[5][1].isNull(), emptyToNull);
    QCOMPARE(r.rows[0][1].isEmpty(), true);
}

void TestExtractionRun::remoteCalls_data()
{
    QTest::addColumn<QString>("rowCount");
    QTest::addColumn<int>("calls"); // invokes, the describe and count calls included
    QTest::addColumn<int>("rows");
    // Without a row limit the run also counts the table's rows.
    QTest::newRow("250 rows in blocks of 100, then one empty call") << "0" << 6 << 250;
    QTest::newRow("150 rows: blocks of 100 and 50, no third block") << "150" << 3 << 150;
    QTest::newRow("200 rows: the limit ends at the block's end") << "200" << 3 << 200;
}

// Counts the remote calls with a fault on the call after the last one expected: the run only
// succeeds when that call is never made, and fails when the fault is put on the last call.
void TestExtractionRun::remoteCalls()
{
    QFETCH(QString, rowCount);
    QFETCH(int, calls);
    QFETCH(int, rows);
    const Table table = awkwardTable("ZAWK", 250);
    for (int nth : {calls + 1, calls}) {
        newSystem({table}, [&](sapsim::SystemWriter &w) {
            w.addFault("invoke", std::nullopt, nth, 1, 5, 1, "COUNTED_CALL", "counted");
        });
        TestAction action(QStringLiteral("ZAWK"));
        action.reader->maxExtractSize = QStringLiteral("100");
        action.reader->rowCount = rowCount;
        const RunResult r = run(action);
        if (nth > calls) {
            QCOMPARE(r.outcome, ActionRunner::Finished);
            QCOMPARE(r.rows.size(), rows);
        } else {
            QCOMPARE(r.outcome, ActionRunner::Failed);
            QVERIFY(r.logged(QStringLiteral("COUNTED_CALL")));
        }
    }
}

void TestExtractionRun::rowWindows_data()
{
    QTest::addColumn<QString>("rowSkips");
    QTest::addColumn<QString>("rowCount");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("count");
    QTest::newRow("all") << "0"
                         << "0" << 0 << 0;
    QTest::newRow("skip 30") << "30"
                             << "" << 30 << 0;
    QTest::newRow("first 150") << "0"
                               << "150" << 0 << 150;
    QTest::newRow("30 to 180") << "30"
                               << "150" << 30 << 150;
    QTest::newRow("window past the end") << "240"
                                         << "50" << 240 << 0;
    QTest::newRow("count not a number") << "5"
                                        << "abc" << 5 << 0;
    QTest::newRow("count 00") << "0"
                              << "00" << 0 << 0;
    QTest::newRow("skip everything") << "260"
                                     << "0" << 260 << 0;
    QTest::newRow("from variables") << "${SKIP}"
                                    << "${COUNT}" << 99 << 101;
}

void TestExtractionRun::rowWindows()
{
    QFETCH(QString, rowSkips);
    QFETCH(QString, rowCount);
    QFETCH(int, skip);
    QFETCH(int, count);
    const Table table = awkwardTable("ZAWK", 250);
    newSystem({table});
    TestAction action(QStringLiteral("zawk")); // sent in upper case
    action.globals.setVariable(QStringLiteral("SKIP"), QStringLiteral("99"));
    action.globals.setVariable(QStringLiteral("COUNT"), QStringLiteral("101"));
    action.reader->maxExtractSize = QStringLiteral("100");
    action.reader->rowSkips = rowSkips;
    action.reader->rowCount = rowCount;
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    QVERIFY(!r.errorFlag);
    const auto want = expectedRows(table, allColumns(table), false, skip, count);
    QCOMPARE(r.rows.size(), want.size());
    QCOMPARE(firstDifference(r.rows, want), -1);
}

enum class CountFault
{
    None,
    NoCountFunction,
    CountBreaksConnection
};
Q_DECLARE_METATYPE(CountFault)

void TestExtractionRun::runningSkipNeverWraps_data()
{
    QTest::addColumn<quint32>("skip");
    QTest::addColumn<quint32>("rows");
    QTest::addColumn<bool>("expressible");
    QTest::newRow("a usual block") << 400000u << 200000u << true;
    QTest::newRow("up to the last skip") << 2147483000u << 647u << true;
    QTest::newRow("one beyond") << 2147483000u << 648u << false;
    QTest::newRow("a block that would wrap 32 bits") << 2147483647u << 4294967295u << false;
}

void TestExtractionRun::runningSkipNeverWraps()
{
    QFETCH(quint32, skip);
    QFETCH(quint32, rows);
    QFETCH(bool, expressible);
    quint32 next = 7;
    QCOMPARE(RunSettings::nextRowSkip(skip, rows, &next), expressible);
    QCOMPARE(next, expressible ? skip + rows : 7u);
}

void TestExtractionRun::expectedRowCount_data()
{
    QTest::addColumn<QString>("rowSkips");
    QTest::addColumn<QString>("rowCount");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<CountFault>("fault");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<int>("rows");
    const auto none = CountFault::None;
    QTest::newRow("row limit") << "0"
                               << "150"
                               << "" << none << qint64(150) << 150;
    QTest::newRow("row limit with a filter") << "0"
                                             << "40"
                                             << "ID < 100" << none << qint64(40) << 40;
    QTest::newRow("whole table") << "0"
                                 << "0"
                                 << "" << none << qint64(250) << 250;
    QTest::newRow("table less skipped rows") << "30"
                                             << ""
                                             << "" << none << qint64(220) << 220;
    QTest::newRow("skipping past the end") << "300"
                                           << "0"
                                           << "" << none << qint64(0) << 0;
    QTest::newRow("filter: unknown") << "0"
                                     << "0"
                                     << "ID < 100" << none << qint64(-1) << 99;
    QTest::newRow("blank filter counts") << "0"
                                         << "0"
                                         << "  " << none << qint64(250) << 250;
    QTest::newRow("no count function: unknown")
        << "0"
        << "0"
        << "" << CountFault::NoCountFunction << qint64(-1) << 250;
    QTest::newRow("count broke the connection: unknown")
        << "10"
        << "0"
        << "" << CountFault::CountBreaksConnection << qint64(-1) << 240;
}

// The count is asked of the running action as the host asks it; a failure to count never
// fails the run or loses a row.
void TestExtractionRun::expectedRowCount()
{
    QFETCH(QString, rowSkips);
    QFETCH(QString, rowCount);
    QFETCH(QString, filter);
    QFETCH(CountFault, fault);
    QFETCH(qint64, expected);
    QFETCH(int, rows);
    newSystem({awkwardTable("ZAWK", 250)}, [&](sapsim::SystemWriter &w) {
        if (fault == CountFault::NoCountFunction)
            w.exec("DELETE FROM sim_functions WHERE name = 'EM_GET_NUMBER_OF_ENTRIES'");
        if (fault == CountFault::CountBreaksConnection)
            w.addFault("invoke", std::string("EM_GET_NUMBER_OF_ENTRIES"), 1, 1, 1, 4,
                       "RFC_COMMUNICATION_FAILURE", "lost");
    });
    TestAction action(QStringLiteral("ZAWK"));
    action.reader->maxExtractSize = QStringLiteral("100");
    action.reader->rowSkips = rowSkips;
    action.reader->rowCount = rowCount;
    action.reader->filter = filter;
    ActionItem *host = action.reader.get();
    QCOMPARE(host->getExpectedRowCount(), qint64(-1));
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    QVERIFY(!r.errorFlag);
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.rows.size(), rows);
    QCOMPARE(host->getExpectedRowCount(), expected);
    QCOMPARE(r.logged(QStringLiteral("could not be counted")), fault != CountFault::None);
}

void TestExtractionRun::columnChoiceAndNames_data()
{
    QTest::addColumn<int>("readModeColumns");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("inputRows");
    QTest::addColumn<int>("outputColumnName");
    QTest::addColumn<QList<int>>("which");
    const QList<int> all{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("all, texts") << 0 << QStringList{"L200"} << QStringList{} << 1 << all;
    QTest::newRow("all, technical names") << 0 << QStringList{} << QStringList{} << 0 << all;
    QTest::newRow("listed, in request order")
        << 1 << QStringList{"L200", "ID", "SHORT"} << QStringList{} << 0 << QList<int>{5, 0, 6};
    QTest::newRow("from the input pin")
        << 2 << QStringList{"ID"} << QStringList{"PADDED", "BLANKS"} << 1 << QList<int>{2, 1};
    QTest::newRow("input pin without rows: all")
        << 2 << QStringList{"ID"} << QStringList{} << 0 << all;
    QTest::newRow("unknown mode: all") << 7 << QStringList{"ID"} << QStringList{} << 0 << all;
}

void TestExtractionRun::columnChoiceAndNames()
{
    QFETCH(int, readModeColumns);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, inputRows);
    QFETCH(int, outputColumnName);
    QFETCH(QList<int>, which);
    const Table table = awkwardTable("ZAWK", 20);
    newSystem({table});
    TestAction action(QStringLiteral("ZAWK"));
    action.reader->readModeColumns = readModeColumns;
    action.reader->columns = columns;
    action.reader->outputColumnName = outputColumnName;
    QList<QStringList> input;
    for (const QString &name : inputRows)
        input.append(QStringList{name, QStringLiteral("ignored")});
    action.reader->setInputRows(0, input);
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    QCOMPARE(r.names, names(table, which, outputColumnName != 0));
    QCOMPARE(firstDifference(r.rows, expectedRows(table, which, false)), -1);
}

void TestExtractionRun::noColumns()
{
    Table table = awkwardTable("ZAWK", 2);
    newSystem({table});
    TestAction action(QStringLiteral("ZAWK"));
    action.reader->readModeColumns = 1;
    action.reader->columns = QStringList{QStringLiteral("NOPE")};
    RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QVERIFY(r.logged(QStringLiteral("FIELD_NOT_VALID")));
}

void TestExtractionRun::severalConnections_data()
{
    QTest::addColumn<std::vector<int>>("widths");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<int>("connections");
    QTest::addColumn<QString>("blockSize");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::newRow("two readers") << std::vector<int>{100, 200, 300, 200, 60}
                                 << QList<int>{1, 2, 0, 3, 4} << 2 << "100" << 512;
    QTest::newRow("three readers, one block")
        << std::vector<int>{400, 400, 400, 100} << QList<int>{0, 3, 1, 2} << 3 << "200000" << 512;
    QTest::newRow("three readers, blocks of 33")
        << std::vector<int>{400, 400, 400, 100} << QList<int>{0, 3, 1, 2} << 3 << "33" << 512;
    // The primary reader takes a field of its own instead of asking for every field.
    QTest::newRow("every field wider than a line")
        << std::vector<int>{300, 300, 250} << QList<int>{0, 1, 2} << 3 << "100" << 200;
}

// The wide table through the 512-character reader: columns ordered by reader, each reader's in
// the table's order; the rows of all readers put together.
void TestExtractionRun::severalConnections()
{
    QFETCH(std::vector<int>, widths);
    QFETCH(QList<int>, order);
    QFETCH(int, connections);
    QFETCH(QString, blockSize);
    QFETCH(int, maxCharOneRow);
    const Table table = wideTable("ZWIDE", widths, 250);
    newSystem({table});
    TestAction action(QStringLiteral("ZWIDE"));
    action.reader->maxCharOneRow = maxCharOneRow;
    if (maxCharOneRow != 512) // a line wider than the split, so that any field fits the server
        action.reader->abapFunction = QStringLiteral("ZRFC_READ_TABLE");
    action.reader->outputColumnName = 0;
    action.reader->maxExtractSize = blockSize;
    action.reader->rowSkips = QStringLiteral("3");
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    int width = 0;
    for (int w : widths)
        width += w;
    QCOMPARE(r.logTexts(4),
             QStringList{QStringLiteral(
                             "WARNING in SAP Extraction: The current row-length is greater than "
                             "the maximum admissible length (%1>%3 characters): We will thus use "
                             "%2 connections to perform the extraction (to avoid this situation, "
                             "you should extract less columns).")
                             .arg(width)
                             .arg(connections)
                             .arg(maxCharOneRow)});
    QCOMPARE(r.names, names(table, order, false));
    const auto want = expectedRows(table, order, false, 3);
    QCOMPARE(r.rows.size(), want.size());
    QCOMPARE(firstDifference(r.rows, want), -1);
}

void TestExtractionRun::throttleWaitsAndStopCutsIt()
{
    const Table table = awkwardTable("ZAWK", 15);
    newSystem({table});
    {
        TestAction action(QStringLiteral("ZAWK"));
        action.reader->maxExtractSize = QStringLiteral("10");
        action.reader->rowCount = QStringLiteral("15"); // one wait, after the first block
        action.reader->sleepTime2 = QStringLiteral("1");
        const RunResult r = run(action);
        QCOMPARE(r.outcome, ActionRunner::Finished);
        QCOMPARE(r.rows.size(), 15);
        QVERIFY2(r.elapsedMs >= 950, qPrintable(QString::number(r.elapsedMs)));
    }
    // Negative, and too many milliseconds for 32 bits: no wait rather than an endless one.
    for (const char *seconds : {"-1", "2147484", "4294967295"}) {
        TestAction action(QStringLiteral("ZAWK"));
        action.reader->maxExtractSize = QStringLiteral("10");
        action.reader->sleepTime2 = QLatin1String(seconds);
        const RunResult r = run(action);
        QCOMPARE(r.outcome, ActionRunner::Finished);
        QCOMPARE(r.rows.size(), 15);
        QVERIFY2(r.elapsedMs < 900, qPrintable(QString::number(r.elapsedMs)));
    }
}

void TestExtractionRun::stopAtRandomMoments_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::newRow("row numbers") << false;
    QTest::newRow("key ranges") << true;
}

// Stopped at any moment, one connection or several, throttled or not: the run ends soon, as
// stopped, with a start of its rows in the run's order (ZAWK's as stored, ZKEY's by key).
void TestExtractionRun::stopAtRandomMoments()
{
    QFETCH(bool, keyRanges);
    const Table table = keyRanges ? keyedTable("ZKEY", 120) : awkwardTable("ZAWK", 120);
    newSystem(keyRanges ? std::vector<Table>{} : std::vector<Table>{table},
              [&](sapsim::SystemWriter &w) {
                  if (keyRanges)
                      addKeyedTable(w, table);
                  w.addLatency("invoke", std::nullopt, 3, 20);
              });
    const QList<int> all = allColumns(table);
    const QList<int> split{5, 0, 1, 2, 4, 6, 3};
    // The moments come from the suite's seed, printed, so that a failing run can be repeated.
    QRandomGenerator generator(testSeed());
    QRandomGenerator *random = &generator;
    int interrupted = 0;
    for (int i = 0; i < 24; ++i) {
        const bool several = i % 2;
        TestAction action(QString::fromStdString(table.name));
        action.reader->maxExtractSize = QStringLiteral("10");
        if (keyRanges) {
            action.reader->keyRanges = true;
            action.reader->parallelReads = several ? 2 : 1;
            action.reader->maxCharOneRow = several ? 30 : 512;
        } else {
            action.reader->maxCharOneRow = several ? 200 : 512;
        }
        action.reader->sleepTime2 = i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0");
        const int delay = int(random->bounded(60));
        const RunResult r = run(action, [delay](ActionRunner &runner) {
            sleepMs(delay);
            runner.interrupt();
        });
        QVERIFY2(r.outcome != ActionRunner::Failed, qPrintable(r.logTexts().join('\n')));
        interrupted += r.outcome == ActionRunner::Interrupted;
        QVERIFY2(r.elapsedMs < 3000, qPrintable(QString::number(r.elapsedMs)));
        const auto want = expectedRows(keyRanges ? byKey(table) : table,
                                       several && !keyRanges ? split : all, false);
        QCOMPARE(firstDifference(r.rows, want.mid(0, r.rows.size())), -1);
    }
    QVERIFY(interrupted > 0);
}

// After a stop the started readers leave their loop, but their block stays valid until close:
// a host that keeps calling gets the rest of the block, then the end.
void TestExtractionRun::stopInsideABlockKeepsItsRows()
{
    const Table table = awkwardTable("ZAWK", 50);
    newSystem({table});
    for (int maxCharOneRow : {512, 200}) {
        TestAction action(QStringLiteral("ZAWK"));
        SAPReader *reader = action.reader.get();
        reader->maxExtractSize = QStringLiteral("20");
        reader->maxCharOneRow = maxCharOneRow;
        CollectingSink sink;
        reader->setRowSink(&sink);
        action.globals.runState = GlobalParameters::Running;
        reader->initRun();
        for (int i = 0; i < 3; ++i)
            QVERIFY(!reader->rowProducer(reader));
        reader->stop();
        // The started readers see the stop and leave their loop.
        QVERIFY(reader->runProbe()->readersLeft());
        int more = 0;
        while (!reader->rowProducer(reader))
            ++more;
        QCOMPARE(more, 17);
        QVERIFY(!reader->close());
        reader->setRowSink(nullptr);
        const QList<int> order =
            maxCharOneRow == 512 ? allColumns(table) : QList<int>{5, 0, 1, 2, 4, 6, 3};
        QCOMPARE(firstDifference(sink.rows, expectedRows(table, order, false, 0, 20)), -1);
    }
}

// Blocks of different sizes would put lines of different table rows into one output row.
void TestExtractionRun::misalignedBlocksFailTheRun()
{
    for (quint32 otherRows : {10u, 9u, 0u}) {
        GlobalParameters globals;
        globals.runState = GlobalParameters::Running;
        SAPReader reader(XMLNode(), &globals);
        ExtractionRun *run = reader.startRun();
        QVERIFY(run);
        RecordingMainUI recorder;
        MainUI::setBackend(&recorder);
        const bool ended = EngineProbe(*run).handOver(10, {10u, otherRows}, true).ended();
        MainUI::setBackend(nullptr);
        QCOMPARE(ended, otherRows != 10);
        QCOMPARE(bool(reader.errorFlag), otherRows != 10);
        if (otherRows != 10) {
            QCOMPARE(recorder.texts(1).size(), 1);
            QVERIFY(recorder.texts(1).first().contains(
                QStringLiteral("(10 rows on connection 1, %1 rows on connection 3)")
                    .arg(otherRows)));
            QCOMPARE(globals.runState.load(), int(GlobalParameters::Failed));
        }
        reader.close();
        QVERIFY(!reader.runProbe());
    }
}

// A connection whose call the server made smaller holds the first rows of the others' window:
// the block is the rows they all have. A block that ends short of its call ends the selection,
// for every connection alike.
void TestExtractionRun::smallerCallsShortenTheBlock_data()
{
    QTest::addColumn<quint32>("primaryRows");
    QTest::addColumn<QList<quint32>>("readerRows");
    QTest::addColumn<QList<quint32>>("asked");
    QTest::addColumn<int>("block"); // -1: the run fails
    using L = QList<quint32>;
    QTest::newRow("a reader's call halved") << 10u << L{5, 10} << L{10, 5, 10} << 5;
    QTest::newRow("the primary's call halved") << 5u << L{10, 10} << L{5, 10, 10} << 5;
    QTest::newRow("halved, at the end") << 3u << L{3} << L{10, 5} << 3;
    QTest::newRow("halved, past the end of another") << 3u << L{5} << L{10, 5} << -1;
    QTest::newRow("ends apart") << 3u << L{4} << L{10, 10} << -1;
}

void TestExtractionRun::smallerCallsShortenTheBlock()
{
    QFETCH(quint32, primaryRows);
    QFETCH(QList<quint32>, readerRows);
    QFETCH(QList<quint32>, asked);
    QFETCH(int, block);
    GlobalParameters globals;
    globals.runState = GlobalParameters::Running;
    SAPReader reader(XMLNode(), &globals);
    ExtractionRun *run = reader.startRun();
    QVERIFY(run);
    RecordingMainUI recorder;
    MainUI::setBackend(&recorder);
    const EngineProbe probe(*run);
    const bool ended = probe.handOver(primaryRows, readerRows, true, asked).ended();
    MainUI::setBackend(nullptr);
    QCOMPARE(ended, block < 0);
    QCOMPARE(recorder.texts(1).size(), block < 0 ? 1 : 0);
    if (block >= 0)
        QCOMPARE(probe.rowsInBlock(), quint32(block));
    reader.close();
}

void TestExtractionRun::stopEndsWaitForSilentReaders()
{
    GlobalParameters globals;
    globals.runState = GlobalParameters::Running;
    SAPReader reader(XMLNode(), &globals);
    ExtractionRun *run = reader.startRun();
    QVERIFY(run);
    // Stopped once this thread sleeps in its wait for the readers (nothing else here sleeps).
    const pid_t producer = gettid();
    std::thread stopper([&] {
        const QDeadlineTimer giveUp(10000);
        while (processstate::threadState(producer) != 'S' && !giveUp.hasExpired())
            sleepMs(1);
        reader.stop(); // runState stays 2: the wait must still end the run
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(EngineProbe(*run).handOver(0, {0u, 0u}, false).ended());
    QVERIFY(clock.elapsed() < 2000);
    stopper.join();
    QVERIFY(!reader.close());
}

// A host that deletes the action without close: the run still ends and its readers are joined
// while the action is whole (ASan and TSan see what is left behind).
void TestExtractionRun::destroyingTheActionEndsItsRun()
{
    newSystem({awkwardTable("ZAWK", 50)});
    TestAction action(QStringLiteral("ZAWK"));
    SAPReader *reader = action.reader.get();
    reader->maxExtractSize = QStringLiteral("20");
    reader->maxCharOneRow = 200;
    CollectingSink sink;
    reader->setRowSink(&sink);
    action.globals.runState = GlobalParameters::Running;
    reader->initRun();
    QVERIFY(!reader->rowProducer(reader));
    QVERIFY(reader->runProbe());
    QVERIFY(reader->runProbe()->startedReaders() > 0);
    action.reader.reset();
    QCOMPARE(sink.rows.size(), 1);
}

void TestExtractionRun::stopCancelsCallsInFlight_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("parallelReads");
    QTest::newRow("row numbers, one connection") << false << 512 << 1;
    QTest::newRow("row numbers, several connections") << false << 200 << 1;
    QTest::newRow("key ranges, one read") << true << 30 << 1;
    QTest::newRow("key ranges, four reads") << true << 30 << 4;
}

// Every block or range call here takes the server 20 seconds (the describe call scans no row,
// the dictionary's one row of the key takes half a second): a stop must cancel the calls in
// flight on every connection of the run instead of waiting them out. Key ranges read ZKEY in
// two column groups.
void TestExtractionRun::stopCancelsCallsInFlight()
{
    QFETCH(bool, keyRanges);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, parallelReads);
    newSystem({awkwardTable("ZAWK", 40)}, [keyRanges](sapsim::SystemWriter &w) {
        if (keyRanges) {
            w.addTable("ZKEY", {{"ID", 'N', 6, 0, "Number", true},
                                {"A", 'C', 20, 0, "Text A"},
                                {"B", 'C', 20, 0, "Text B"}});
            for (int i = 1; i <= 40; ++i)
                w.addRow("ZKEY", {i, "a " + std::to_string(i), "b " + std::to_string(i)});
        }
        w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), 0, 500000);
    });
    TestAction action(keyRanges ? QStringLiteral("ZKEY") : QStringLiteral("ZAWK"));
    action.reader->keyRanges = keyRanges;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = maxCharOneRow;
    SAPReader *reader = action.reader.get();
    const int readers = keyRanges ? parallelReads : 0;
    bool inFlight = false;
    QElapsedTimer sinceStop;
    const RunResult r = run(action, [&](ActionRunner &runner, const RunProbe &probe) {
        // The calls are in flight once the producer and every started reader sleep in them.
        // A run that fails before it gets there must not leave this thread waiting; a loaded
        // machine may take a while to log every connection on.
        const QDeadlineTimer giveUp(30000);
        while (readers == 0 && maxCharOneRow < 512 && reader->startedReaders() == 0 &&
               !giveUp.hasExpired())
            sleepMs(1);
        // The range readers start once the key is read and the column groups are told; before,
        // a sleeping producer is in the dictionary call.
        while (readers > 0 && !probe.logged(QStringLiteral("connections per key range")) &&
               !giveUp.hasExpired())
            sleepMs(1);
        inFlight = processstate::waitUntilOthersAsleep(
            1 + std::max(readers, reader->startedReaders()), int(giveUp.remainingTime()));
        sinceStop.start();
        runner.interrupt();
    });
    QVERIFY2(inFlight, qPrintable(r.logTexts().join(u'\n')));
    // A call waited out would take 20 seconds from the stop.
    const qint64 stopMs = sinceStop.elapsed();
    QVERIFY2(stopMs < 10000, qPrintable(QString::number(stopMs) + u' ' + r.logTexts().join(u'\n')));
    QVERIFY2(r.outcome == ActionRunner::Interrupted, qPrintable(r.logTexts().join(u'\n')));
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.logTexts(1), QStringList());
    QVERIFY(!r.errorFlag);
}

QTEST_GUILESS_MAIN(TestExtractionRun)
#include "tst_extractionrun.moc"