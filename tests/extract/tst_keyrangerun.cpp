// Runs that read by key ranges, against a simulated system that answers in a fresh order at
// every call: every row once, in key order, in the requested columns, whatever the order,
// the block size, the number of connections and parallel reads, the window and the faults.
#include "engine/keyrangerun.h"
#include "extracttestsystem.h"
#include "runharness.h"

#include <QTest>
#include <processstate.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

struct KeyedTable
{
    Table table;
    QList<int> keyColumns; // in key order, the client left out
};

// Key values with quotes, blanks and non-ASCII characters; the numeric key field is stored
// as a number in some rows and as padded text in others.
KeyedTable keyedTable(int rows)
{
    KeyedTable t;
    t.table.name = "ZKEYS";
    t.table.columns = {{"MANDT", 'C', 3, "Client"},    {"BUKRS", 'C', 4, "Company"},
                       {"DOCNR", 'N', 6, "Document"},  {"ITEM", 'C', 6, "Item"},
                       {"F1", 'C', 40, "Field one"},   {"F2", 'C', 50, "Field two"},
                       {"F3", 'C', 60, "Field three"}, {"F4", 'C', 30, "Field four"}};
    t.keyColumns = {1, 2, 3};
    const char *const companies[] = {"1000", "2000", " 10", "O'N"};
    const char *const items[] = {"",    "'",  "a b",         "\xc3\xa9t\xc3\xa9",
                                 "''x", " z", "\xc3\x9c\x31"}; // "Ü1"
    int made = 0;
    for (int d = 0; made < rows; ++d) {
        for (const char *item : items) {
            if (made == rows)
                break;
            const char *company = companies[(d + made) % 4];
            const int doc = 1 + (d * 37) % 997;
            std::vector<sapsim::Value> row = {"800", company};
            if (made % 2)
                row.emplace_back(doc);
            else
                row.emplace_back(std::string(6 - std::to_string(doc).size(), '0') +
                                 std::to_string(doc));
            row.emplace_back(item);
            const std::string n = std::to_string(made);
            row.emplace_back("one " + n);
            row.emplace_back("two '" + n + "' \xc3\xa4");
            row.emplace_back(made % 5 ? "three " + n : std::string());
            row.emplace_back("four " + n);
            t.table.rows.push_back(row);
            ++made;
        }
    }
    return t;
}

void writeKeyedSystem(sapsim::SystemWriter &w, const KeyedTable &t, bool shuffled)
{
    sapsim::addStandardLogon(w);
    sapsim::addStandardReaders(w);
    if (shuffled)
        w.setSystem("row_order", "shuffled");
    std::vector<sapsim::FieldSpec> fields;
    for (size_t c = 0; c < t.table.columns.size(); ++c) {
        const Column &column = t.table.columns[c];
        const bool key = c == 0 || t.keyColumns.contains(int(c));
        fields.emplace_back(column.name, column.type, column.leng, 0, column.text, key);
    }
    w.addTable(t.table.name, fields);
    for (const auto &row : t.table.rows)
        w.addRow(t.table.name, row);
}

// The table's rows in the columns `which`, sorted by key: text by code points, numeric text
// as shown (zero-padded, so by value).
QList<QStringList> sortedRows(const KeyedTable &t, const QList<int> &which, int skip, int count)
{
    struct Row
    {
        std::vector<std::u32string> key;
        QStringList cells;
    };
    std::vector<Row> rows;
    const Table all{t.table.name, t.table.columns, t.table.rows};
    const QList<QStringList> keyCells = expectedRows(all, t.keyColumns, false);
    const QList<QStringList> cells = expectedRows(all, which, false);
    for (qsizetype r = 0; r < cells.size(); ++r) {
        Row row;
        for (qsizetype k = 0; k < t.keyColumns.size(); ++k) {
            // Leading blanks of a text key count; trimming for the cell does not apply here.
            const auto &stored = t.table.rows[size_t(r)][size_t(t.keyColumns[k])];
            QString text = keyCells[r][k];
            if (stored.kind == sapsim::Value::Kind::Text &&
                t.table.columns[size_t(t.keyColumns[k])].type == 'C') {
                text = QString::fromStdString(stored.text);
                while (text.endsWith(u' '))
                    text.chop(1);
            }
            row.key.push_back(text.toStdU32String());
        }
        row.cells = cells[r];
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
    QList<QStringList> out;
    for (size_t r = size_t(skip); r < rows.size() && (count == 0 || out.size() < count); ++r)
        out.append(rows[r].cells);
    return out;
}

QStringList columnNames(const Table &table, const QList<int> &which)
{
    QStringList names;
    for (int c : which)
        names.append(QString::fromStdString(table.columns[size_t(c)].text));
    return names;
}

// ZCHG: key ID and three fields of 40 characters, 40 rows stored out of key order. In lines
// of 60 characters each field needs a connection of its own: three calls a range.
constexpr int kChangingRows = 40;

Table changingTable()
{
    Table t;
    t.name = "ZCHG";
    t.columns = {{"ID", 'N', 6, "Number"},
                 {"A", 'C', 40, "Field A"},
                 {"B", 'C', 40, "Field B"},
                 {"C", 'C', 40, "Field C"}};
    for (int i = 0; i < kChangingRows; ++i) {
        const int id = 1 + (i * 17) % kChangingRows;
        const std::string n = std::to_string(id);
        t.rows.push_back({id, "a " + n, "b '" + n + "'", "c " + n + std::string(30, '.')});
    }
    return t;
}

void writeChangingSystem(sapsim::SystemWriter &w, const Table &t, bool shuffled)
{
    sapsim::addStandardLogon(w);
    sapsim::addStandardReaders(w);
    if (shuffled)
        w.setSystem("row_order", "shuffled");
    std::vector<sapsim::FieldSpec> fields;
    for (const Column &column : t.columns)
        fields.emplace_back(column.name, column.type, column.leng, 0, column.text,
                            column.name == "ID");
    w.addTable(t.name, fields);
    for (const auto &row : t.rows)
        w.addRow(t.name, row);
}

// The rows of ZCHG by key, all columns, without the row of `leftOut` (0: none).
QList<QStringList> changingRowsByKey(const Table &t, int leftOut = 0)
{
    Table sorted = t;
    sorted.rows.clear();
    for (int id = 1; id <= kChangingRows; ++id) {
        for (const auto &row : t.rows)
            if (row[0].integer == id && id != leftOut)
                sorted.rows.push_back(row);
    }
    return expectedRows(sorted, allColumns(sorted), false);
}

void readByKeyRanges(TestAction &action, int parallelReads, const QString &blockSize, int nRetry)
{
    action.reader->keyRanges = true;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = 60;
    action.reader->maxExtractSize = blockSize;
    action.reader->nRetry = nRetry;
}

// Calls of a run that goes round in circles fail from this one on, with a text no other
// failure has: a run that ends with its own message made fewer calls.
constexpr int kCallBound = 150;

// A DD03L of the system's own: the dictionary tells the client the key is `keyType`.
void addDictionary(sapsim::SystemWriter &w, const std::string &table, const std::string &key,
                   char keyType, int keyLength)
{
    w.addTable("DD03L", {{"TABNAME", 'C', 30, 0, "", true},
                         {"FIELDNAME", 'C', 30, 0, "", true},
                         {"AS4LOCAL", 'C', 1, 0, "", true},
                         {"AS4VERS", 'N', 4, 0, "", true},
                         {"POSITION", 'N', 4},
                         {"KEYFLAG", 'C', 1},
                         {"INTTYPE", 'C', 1},
                         {"INTLEN", 'N', 6},
                         {"LENG", 'N', 6},
                         {"DECIMALS", 'N', 6},
                         {"DATATYPE", 'C', 4}});
    w.addRow("DD03L", {table, key, "A", "0000", "0001", "X", std::string(1, keyType), keyLength * 2,
                       keyLength, 0, "CHAR"});
}

} // namespace

class TestKeyRangeRun : public QObject
{
    Q_OBJECT

private:
    void newSystem(const TestSystem::Build &write);
    std::optional<TestSystem> system;

private slots:
    void cleanup() { system.reset(); }

    void everyRowOnceInKeyOrder_data();
    void everyRowOnceInKeyOrder();
    void faultsAreRetriedWithoutLosingRows_data();
    void faultsAreRetriedWithoutLosingRows();
    void failingReader_data();
    void failingReader();
    void keyFailuresEndTheRunWithOneMessage_data();
    void keyFailuresEndTheRunWithOneMessage();
    void stopEndsEveryWait_data();
    void stopEndsEveryWait();
    void rowMissingFromACallIsAtMostOnce_data();
    void rowMissingFromACallIsAtMostOnce();
    void rowMissingFromEveryOtherCallNeverFailsTheRun_data();
    void rowMissingFromEveryOtherCallNeverFailsTheRun();
    void keysNotSelectedAsAskedEndTheRun_data();
    void keysNotSelectedAsAskedEndTheRun();
    void longTextKeysWithoutAFilter_data();
    void longTextKeysWithoutAFilter();
};

void TestKeyRangeRun::newSystem(const TestSystem::Build &write)
{
    system.reset();
    system.emplace("keys", write);
}

void TestKeyRangeRun::everyRowOnceInKeyOrder_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<int>("maxCharOneRow"); // 60: four connections a range, 512: one
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<QString>("blockSize");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("columns"); // empty: all

    const QStringList all;
    QTest::newRow("stable, one connection") << false << 512 << 1 << "7" << 0 << 0 << all;
    QTest::newRow("shuffled, one connection") << true << 512 << 1 << "7" << 0 << 0 << all;
    QTest::newRow("shuffled, four connections") << true << 60 << 1 << "7" << 0 << 0 << all;
    QTest::newRow("shuffled, four connections, four reads")
        << true << 60 << 4 << "7" << 0 << 0 << all;
    QTest::newRow("stable, four connections, four reads")
        << false << 60 << 4 << "7" << 0 << 0 << all;
    QTest::newRow("shuffled, window") << true << 60 << 4 << "7" << 30 << 100 << all;
    QTest::newRow("shuffled, window past the end") << true << 512 << 2 << "7" << 250 << 100 << all;
    QTest::newRow("shuffled, one block for all") << true << 60 << 1 << "1000" << 0 << 0 << all;
    QTest::newRow("shuffled, columns in the requested order, some keys left out")
        << true << 60 << 4 << "7" << 0 << 0 << QStringList{"F2", "DOCNR", "F4", "BUKRS"};
}

void TestKeyRangeRun::everyRowOnceInKeyOrder()
{
    QFETCH(bool, shuffled);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, parallelReads);
    QFETCH(QString, blockSize);
    QFETCH(int, skip);
    QFETCH(int, count);
    QFETCH(QStringList, columns);
    const KeyedTable t = keyedTable(260);
    newSystem([&](sapsim::SystemWriter &w) { writeKeyedSystem(w, t, shuffled); });
    TestAction action(QStringLiteral("zkeys"));
    action.reader->keyRanges = true;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxExtractSize = blockSize;
    action.reader->rowSkips = QString::number(skip);
    action.reader->rowCount = QString::number(count);
    action.reader->nRetry = 3;
    QList<int> which = allColumns(t.table);
    if (!columns.isEmpty()) {
        action.reader->readModeColumns = 1;
        action.reader->columns = columns;
        which.clear();
        for (const QString &name : std::as_const(columns)) {
            for (size_t c = 0; c < t.table.columns.size(); ++c)
                if (t.table.columns[c].name == name.toStdString())
                    which.append(int(c));
        }
    }
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.names, columnNames(t.table, which));
    const QList<QStringList> want = sortedRows(t, which, skip, count);
    QCOMPARE(r.rows.size(), want.size());
    QCOMPARE(firstDifference(r.rows, want), -1);
}

void TestKeyRangeRun::faultsAreRetriedWithoutLosingRows_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::addColumn<int>("maxCharOneRow"); // row numbers: 512 one connection, 200 three
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<QString>("key"); // of the time-outs
    QTest::addColumn<bool>("reconnectionFails");
    QTest::newRow("row numbers, one connection, time-out")
        << false << 512 << 1 << "RFC_TIME_OUT" << false;
    QTest::newRow("row numbers, one connection, communication failure")
        << false << 512 << 1 << "RFC_COMMUNICATION_FAILURE" << false;
    QTest::newRow("row numbers, three connections, time-out")
        << false << 200 << 1 << "RFC_TIME_OUT" << false;
    QTest::newRow("row numbers, key in lower case") << false << 200 << 1 << "rfc_time_out" << false;
    QTest::newRow("key ranges, shuffled, time-outs and communication failures")
        << true << 60 << 4 << "RFC_TIME_OUT" << false;
    QTest::newRow("key ranges, shuffled, a time-out and a failed reconnection")
        << true << 60 << 1 << "RFC_TIME_OUT" << true;
}

// Time-outs and broken connections, in either read mode: retried, and every row comes once in
// the run's order. Row numbers read ZAWK in blocks of 40, key ranges a shuffled ZKEYS in
// blocks of 7.
void TestKeyRangeRun::faultsAreRetriedWithoutLosingRows()
{
    QFETCH(bool, keyRanges);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, parallelReads);
    QFETCH(QString, key);
    QFETCH(bool, reconnectionFails);
    const Table awkward = awkwardTable("ZAWK", 250);
    const KeyedTable t = keyedTable(260);
    newSystem([&](sapsim::SystemWriter &w) {
        if (keyRanges) {
            writeKeyedSystem(w, t, true);
            w.addFault("invoke", std::nullopt, 6, 2, 1, 4, key.toStdString(), "timed out");
            w.addFault("invoke", std::nullopt, 30, 1, 1, 1, "RFC_COMMUNICATION_FAILURE",
                       "connection reset by peer");
        } else {
            writeSystem(w, {awkward});
            w.addFault("invoke", std::nullopt, 3, 2, 1, 4, key.toStdString(), "timed out");
            w.addFault("invoke", std::nullopt, 8, 1, 1, 4, key.toStdString(), "timed out");
        }
        // Opens: the primary connection and one per column group; the next is a reconnection.
        if (reconnectionFails)
            w.addFault("open", std::nullopt, 6, 1, 1, 1, "RFC_COMMUNICATION_FAILURE",
                       "partner not reached");
    });
    TestAction action(keyRanges ? QStringLiteral("zkeys") : QStringLiteral("ZAWK"));
    action.reader->keyRanges = keyRanges;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxExtractSize = keyRanges ? QStringLiteral("7") : QStringLiteral("40");
    action.reader->nRetry = keyRanges ? 3 : 2;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    if (keyRanges)
        QCOMPARE(r.logTexts(1), QStringList());
    QVERIFY(r.logged(QStringLiteral("Waiting 0 seconds before attempting again")));
    if (reconnectionFails)
        QVERIFY(r.logged(QStringLiteral("WARNING: SAP connection error")));
    QList<int> order = keyRanges ? allColumns(t.table) : allColumns(awkward);
    if (!keyRanges && maxCharOneRow == 200) // 200 | 6 + 8 + 12 + 127 + 3 | 126
        order = QList<int>{5, 0, 1, 2, 4, 6, 3};
    QCOMPARE(r.names, columnNames(keyRanges ? t.table : awkward, order));
    const QList<QStringList> want =
        keyRanges ? sortedRows(t, order, 0, 0) : expectedRows(awkward, order, false);
    QCOMPARE(r.rows.size(), want.size());
    QCOMPARE(firstDifference(r.rows, want), -1);
}

void TestKeyRangeRun::failingReader_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("nth");
    QTest::newRow("row numbers, a reader cannot log on") << false << "open" << 2;
    QTest::newRow("row numbers, a first block fails") << false << "invoke" << 3;
    QTest::newRow("row numbers, a later block fails") << false << "invoke" << 9;
    QTest::newRow("key ranges, a range reader cannot log on") << true << "open" << 2;
    QTest::newRow("key ranges, a first range call fails") << true << "invoke" << 4;
    QTest::newRow("key ranges, a later range call fails") << true << "invoke" << 60;
}

// Whichever connection fails, in either read mode, the run fails once: no hang, no row out of
// its order, close returns. Row numbers read ZAWK over three connections in blocks of 50, key
// ranges a shuffled ZKEYS over four connections a range in blocks of 7.
void TestKeyRangeRun::failingReader()
{
    QFETCH(bool, keyRanges);
    QFETCH(QString, op);
    QFETCH(int, nth);
    const Table awkward = awkwardTable("ZAWK", 250);
    const KeyedTable t = keyedTable(250);
    newSystem([&](sapsim::SystemWriter &w) {
        if (keyRanges)
            writeKeyedSystem(w, t, true);
        else
            writeSystem(w, {awkward});
        if (op == u"open")
            w.addFault("open", std::nullopt, nth, 1, 2, 3, "RFC_LOGON_FAILURE", "wrong");
        else
            w.addFault("invoke", std::nullopt, nth, 1, 5, 1, "BROKEN_BLOCK", "broken");
    });
    TestAction action(keyRanges ? QStringLiteral("ZKEYS") : QStringLiteral("ZAWK"));
    if (keyRanges) {
        readByKeyRanges(action, 2, QStringLiteral("7"), 0);
    } else {
        action.reader->maxExtractSize = QStringLiteral("50");
        action.reader->maxCharOneRow = 200;
    }
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QVERIFY(r.errorFlag);
    // The call of a block or a range, not the describe, count or dictionary call before it.
    QVERIFY2(r.logged(op == u"open" ? QStringLiteral("SAP connection error (RFC_LOGON_FAILURE")
                                    : QStringLiteral("SAP error calling function "
                                                     "'BBP_RFC_READ_TABLE' (BROKEN_BLOCK")),
             qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1).size(), 1);
    const QList<QStringList> want =
        keyRanges ? sortedRows(t, allColumns(t.table), 0, 0)
                  : expectedRows(awkward, QList<int>{5, 0, 1, 2, 4, 6, 3}, false);
    QVERIFY2(r.rows.size() < want.size(), qPrintable(QString::number(r.rows.size())));
    if (!keyRanges)
        QCOMPARE(r.rows.size() % 50, 0);
    QCOMPARE(firstDifference(r.rows, want.mid(0, r.rows.size())), -1);
}

void TestKeyRangeRun::keyFailuresEndTheRunWithOneMessage_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("dictionaryAllowed");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<QString>("cause");
    QTest::newRow("dictionary not readable")
        << "ZKEYS" << false << 512
        << "cannot read the key of table ZKEYS (DD03L cannot be read: "
           "NOT_AUTHORIZED";
    QTest::newRow("no key field") << "ZNOKEY" << true << 512
                                  << "cannot read the key of table ZNOKEY (the table has no key "
                                     "field)";
    QTest::newRow("key wider than a line") << "ZKEYS" << true << 12
                                           << "the key of table ZKEYS takes 16 characters, more "
                                              "than the 12 characters of one line";
}

void TestKeyRangeRun::keyFailuresEndTheRunWithOneMessage()
{
    QFETCH(QString, table);
    QFETCH(bool, dictionaryAllowed);
    QFETCH(int, maxCharOneRow);
    QFETCH(QString, cause);
    const KeyedTable t = keyedTable(20);
    newSystem([&](sapsim::SystemWriter &w) {
        sapsim::addStandardReaders(w);
        w.addUser("800", "user", "demo");
        w.authorize("user", dictionaryAllowed ? "*" : "ZKEYS");
        w.setSystem("ashost", "127.0.0.1").setSystem("sysnr", "50");
        std::vector<sapsim::FieldSpec> fields;
        for (const Column &column : t.table.columns)
            fields.emplace_back(column.name, column.type, column.leng, 0, column.text,
                                column.name == "BUKRS" || column.name == "DOCNR" ||
                                    column.name == "ITEM");
        w.addTable("ZKEYS", fields);
        w.addTable("ZNOKEY", {{"A", 'C', 3}, {"B", 'C', 3}});
        w.addRow("ZNOKEY", {"a", "b"});
    });
    TestAction action(table);
    action.reader->keyRanges = true;
    action.reader->maxCharOneRow = maxCharOneRow;
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QVERIFY(r.rows.isEmpty());
    const QStringList errors = r.logTexts(1);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(cause), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("Switch off \"Read by key ranges\" to read "
                                                    "the table by row numbers")),
             qPrintable(errors.first()));
}

void TestKeyRangeRun::stopEndsEveryWait_data()
{
    QTest::addColumn<bool>("keyRanges");
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("maxCharOneRow"); // row numbers: 512 one connection, 200 several
    QTest::addColumn<int>("parallelReads");
    QTest::newRow("row numbers, throttle, one connection") << false << "throttle" << 512 << 1;
    QTest::newRow("row numbers, throttle, several connections") << false << "throttle" << 200 << 1;
    QTest::newRow("row numbers, retry, one connection") << false << "retry" << 512 << 1;
    QTest::newRow("row numbers, retry, several connections") << false << "retry" << 200 << 1;
    QTest::newRow("key ranges, throttle, one read") << true << "throttle" << 60 << 1;
    QTest::newRow("key ranges, throttle, four reads") << true << "throttle" << 60 << 4;
    QTest::newRow("key ranges, retry, four reads") << true << "retry" << 60 << 4;
    QTest::newRow("key ranges, reconnection, one read") << true << "reconnect" << 60 << 1;
}

// Waits of a minute or more, in either read mode: the run ends at once after the stop, with
// no row lost before it. Row numbers read ZAWK in blocks of 10, key ranges ZKEYS in blocks
// of 7; the time-outs begin after the first block.
void TestKeyRangeRun::stopEndsEveryWait()
{
    QFETCH(bool, keyRanges);
    QFETCH(QString, wait);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, parallelReads);
    const Table awkward = awkwardTable("ZAWK", 30);
    const KeyedTable t = keyedTable(60);
    newSystem([&](sapsim::SystemWriter &w) {
        if (keyRanges)
            writeKeyedSystem(w, t, true);
        else
            writeSystem(w, {awkward});
        if (wait == u"retry")
            w.addFault("invoke", std::nullopt, keyRanges ? 4 : 3, keyRanges ? 1000 : 100, 1, 4,
                       "RFC_TIME_OUT", "timed out");
        // Every logon after the first: the connection of the first column group waits to log
        // on again.
        if (wait == u"reconnect")
            w.addFault("open", std::nullopt, 2, 1000, 1, 1, "RFC_COMMUNICATION_FAILURE",
                       "partner not reached");
    });
    const int blockRows = keyRanges ? 7 : 10;
    TestAction action(keyRanges ? QStringLiteral("ZKEYS") : QStringLiteral("ZAWK"));
    action.reader->keyRanges = keyRanges;
    action.reader->parallelReads = parallelReads;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxExtractSize = QString::number(blockRows);
    if (keyRanges)
        action.reader->nRetry = 100;
    action.reader->sleepTime = keyRanges ? 60 : 9999;
    if (wait == u"throttle")
        action.reader->sleepTime2 = QStringLiteral("60");
    // The state the stop waits for: the warning that begins a retry or reconnection wait; the
    // first block delivered, after which a throttle wait of row numbers follows. Key ranges
    // deliver no row before their throttle waits and tell nothing of them: there the producer
    // and the range readers all sleep, in their waits for rows, for ranges and in throttles.
    const QString waitText =
        wait == u"retry"       ? QStringLiteral("Waiting %1 seconds").arg(action.reader->sleepTime)
        : wait == u"reconnect" ? QStringLiteral("WARNING: SAP connection error")
                               : QString();
    const RunResult r = run(action, [&](ActionRunner &runner, const RunProbe &probe) {
        // A run that fails before it gets there must not leave this thread waiting.
        const QDeadlineTimer giveUp(60000);
        if (keyRanges && waitText.isEmpty()) {
            processstate::waitUntilOthersAsleep(2, int(giveUp.remainingTime()));
            runner.interrupt();
            return;
        }
        auto reached = [&] {
            return waitText.isEmpty() ? probe.delivered.load(std::memory_order_acquire) >= blockRows
                                      : probe.logged(waitText);
        };
        while (!reached() && !giveUp.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runner.interrupt();
    });
    QCOMPARE(r.outcome, ActionRunner::Interrupted);
    QVERIFY2(r.elapsedMs < 5000, qPrintable(QString::number(r.elapsedMs)));
    if (!waitText.isEmpty())
        QVERIFY(r.logged(waitText));
    // Row numbers stop in the wait after the first block: that block whole, nothing after it.
    if (!keyRanges && wait == u"throttle")
        QCOMPARE(r.rows.size(), blockRows);
    // What came before the stop is a start of the right rows.
    const QList<QStringList> want =
        keyRanges ? sortedRows(t, allColumns(t.table), 0, 0)
                  : expectedRows(awkward,
                                 maxCharOneRow < 512 ? QList<int>{5, 0, 1, 2, 4, 6, 3}
                                                     : allColumns(awkward),
                                 false);
    QCOMPARE(firstDifference(r.rows, want.mid(0, r.rows.size())), -1);
}

// The table changes between the calls of one range: a row is missing from some of its calls,
// as a row deleted or inserted meanwhile. The calls of ZCHG are counted from 1; with blocks of
// 1000 the whole table is one range, read in calls 1 to 3 and its first two groups again in 4
// and 5. With blocks of 7 and one read at a time, call 1 splits the table and the next calls
// read the first part, which holds ID 1. The run never fails and never reads a range again for
// it: a row that one group's call missed was not there for the whole run and is left out, a
// row the second reading of a group misses is read again by its key.
void TestKeyRangeRun::rowMissingFromACallIsAtMostOnce_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<QString>("blockSize");
    QTest::addColumn<int>("id");    // the row that is missing from some calls
    QTest::addColumn<int>("nth");   // from this call of ZCHG
    QTest::addColumn<int>("calls"); // for so many calls
    QTest::addColumn<int>("kept");  // 1: the row is delivered, 0: it is not, -1: either

    QTest::newRow("stable, missing from the second connection")
        << false << 1 << "1000" << 17 << 2 << 1 << 0;
    QTest::newRow("shuffled, missing from the second connection")
        << true << 1 << "1000" << 17 << 2 << 1 << 0;
    QTest::newRow("stable, four reads, missing from the third connection")
        << false << 4 << "1000" << 17 << 3 << 1 << 0;
    QTest::newRow("shuffled, four reads, missing from the third connection")
        << true << 4 << "1000" << 17 << 3 << 1 << 0;
    QTest::newRow("stable, missing from the second reading of the first group")
        << false << 1 << "1000" << 17 << 4 << 1 << 1;
    QTest::newRow("stable, ranges of 7, missing from a part")
        << false << 1 << "7" << 1 << 3 << 1 << -1;
    QTest::newRow("shuffled, ranges of 7, missing from a part")
        << true << 1 << "7" << 1 << 3 << 1 << -1;
    QTest::newRow("stable, inserted before the third connection")
        << false << 1 << "1000" << 17 << 1 << 2 << 0;
    QTest::newRow("shuffled, deleted after the first connection")
        << true << 1 << "1000" << 17 << 2 << 1000 << 0;
    QTest::newRow("shuffled, four reads, deleted after the first connection")
        << true << 4 << "1000" << 40 << 2 << 1000 << 0;
    QTest::newRow("stable, ranges of 7, deleted from a part")
        << false << 1 << "7" << 1 << 3 << 1000 << 0;
}

void TestKeyRangeRun::rowMissingFromACallIsAtMostOnce()
{
    QFETCH(bool, shuffled);
    QFETCH(int, parallelReads);
    QFETCH(QString, blockSize);
    QFETCH(int, id);
    QFETCH(int, nth);
    QFETCH(int, calls);
    QFETCH(int, kept);
    const Table t = changingTable();
    newSystem([&](sapsim::SystemWriter &w) {
        writeChangingSystem(w, t, shuffled);
        w.addChange(std::nullopt, "ZCHG", nth, calls, "ID = " + std::to_string(id));
    });
    TestAction action(QStringLiteral("ZCHG"));
    readByKeyRanges(action, parallelReads, blockSize, 3);
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    QCOMPARE(r.logTexts(2), QStringList());
    QVERIFY(r.logged(QStringLiteral("We will thus use 3 connections per key range")));
    const QList<QStringList> with = changingRowsByKey(t), without = changingRowsByKey(t, id);
    if (kept == 1 || (kept == -1 && r.rows.size() == with.size()))
        QCOMPARE(firstDifference(r.rows, with), -1);
    else
        QCOMPARE(firstDifference(r.rows, without), -1);
    QCOMPARE(r.rows.size(), (kept == 1 || (kept == -1 && r.rows.size() == with.size()))
                                ? with.size()
                                : without.size());
}

// The row of ID 20 is missing from every odd call of ZCHG: whatever its calls see, the busy
// table does not fail the run, every other row comes once and ID 20 at most once.
void TestKeyRangeRun::rowMissingFromEveryOtherCallNeverFailsTheRun_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<QString>("blockSize");
    QTest::newRow("stable, one range") << false << 1 << "1000";
    QTest::newRow("shuffled, one range, four reads") << true << 4 << "1000";
    QTest::newRow("stable, ranges of 7") << false << 1 << "7";
    QTest::newRow("shuffled, ranges of 7") << true << 1 << "7";
}

void TestKeyRangeRun::rowMissingFromEveryOtherCallNeverFailsTheRun()
{
    QFETCH(bool, shuffled);
    QFETCH(int, parallelReads);
    QFETCH(QString, blockSize);
    constexpr int id = 20;
    const Table t = changingTable();
    newSystem([&](sapsim::SystemWriter &w) {
        writeChangingSystem(w, t, shuffled);
        for (int call = 1; call < 400; call += 2)
            w.addChange(std::nullopt, "ZCHG", call, 1, "ID = " + std::to_string(id));
    });
    TestAction action(QStringLiteral("ZCHG"));
    readByKeyRanges(action, parallelReads, blockSize, 2);
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    const QList<QStringList> with = changingRowsByKey(t), without = changingRowsByKey(t, id);
    QCOMPARE(firstDifference(r.rows, r.rows.size() == with.size() ? with : without), -1);
    QVERIFY(r.rows.size() == with.size() || r.rows.size() == without.size());
}

// A range condition the server reads otherwise than the client selects other rows than asked:
// the run ends, long before kCallBound calls, with one message naming the table and the key.
void TestKeyRangeRun::keysNotSelectedAsAskedEndTheRun_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("cause");
    // 38 quotes and a letter: the doubled literal takes 79 characters.
    QTest::newRow("quotes") << "quotes"
                            << "a value of key field K makes a literal of 79 characters";
    // -100000001 in an I field of 9 characters shows as *0000001-.
    QTest::newRow("INT4 overflow") << "int4"
                                   << "returned the key K = '-*00000";
    // The dictionary says INT4; the data are text.
    QTest::newRow("INTTYPE") << "inttype"
                             << "returned the key K = 'k";
    // Shown in hexadecimal, compared as stored.
    QTest::newRow("X key") << "hex"
                           << "which the range asked for does not hold";
}

void TestKeyRangeRun::keysNotSelectedAsAskedEndTheRun()
{
    QFETCH(QString, fixture);
    QFETCH(QString, cause);
    newSystem([&](sapsim::SystemWriter &w) {
        sapsim::addStandardLogon(w);
        sapsim::addStandardReaders(w);
        char type = 'C';
        int leng = 40;
        if (fixture == u"int4") {
            type = 'I';
            leng = 9;
        } else if (fixture == u"hex") {
            type = 'X';
            leng = 8;
        }
        w.addTable("ZLOOP", {{"K", type, leng, 0, "Key", true}, {"V", 'C', 10, 0, "Value"}});
        for (int i = 0; i < 12; ++i) {
            const std::string v = "v" + std::to_string(i);
            if (fixture == u"quotes")
                w.addRow("ZLOOP", {std::string(38, '\'') + char('a' + (i * 5) % 12), v});
            else if (fixture == u"int4")
                w.addRow("ZLOOP", {-100000001 - i, v});
            else if (fixture == u"hex")
                w.addRow("ZLOOP", {std::string(1, char('a' + (i * 5) % 12)), v});
            else
                w.addRow("ZLOOP", {"k" + std::to_string(10 + (i * 5) % 12), v});
        }
        if (fixture == u"inttype")
            addDictionary(w, "ZLOOP", "K", 'I', 10);
        w.addFault("invoke", std::nullopt, kCallBound, 1000000, 5, 1, "CALL_BOUND", "too many");
    });
    TestAction action(QStringLiteral("ZLOOP"));
    readByKeyRanges(action, 1, QStringLiteral("3"), 0);
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    const QStringList errors = r.logTexts(1);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(!errors.first().contains(QStringLiteral("CALL_BOUND")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("table ZLOOP")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(cause), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("Switch off \"Read by key ranges\" to read "
                                                    "the table by row numbers")),
             qPrintable(errors.first()));
}

// Text keys around the width of an OPTIONS row, with no row filter: every row once, in key
// order. The cuts between ranges are short enough for a row even when the keys are not.
void TestKeyRangeRun::longTextKeysWithoutAFilter_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("blanksAt"); // ten blanks from there on; -1: none
    for (int length : {68, 69, 70, 71, 72, 73, 100})
        QTest::newRow(qPrintable(QString::number(length))) << length << -1;
    // A cut that would end in blanks, which the server does not see.
    QTest::newRow("100, blanks where a row ends") << 100 << 64;
}

void TestKeyRangeRun::longTextKeysWithoutAFilter()
{
    QFETCH(int, length);
    QFETCH(int, blanksAt);
    Table t;
    t.name = "ZLONG";
    t.columns = {{"K", 'C', 120, "Key"}, {"V", 'C', 6, "Value"}};
    for (int i = 0; i < 20; ++i) {
        const int n = (i * 7) % 20;
        std::string key = "key " + std::to_string(10 + n) + " ";
        key += std::string(size_t(length) - key.size(), char('a' + n % 3));
        if (blanksAt >= 0)
            key.replace(size_t(blanksAt), 10, 10, ' ');
        t.rows.push_back({key, "v" + std::to_string(n)});
    }
    newSystem([&](sapsim::SystemWriter &w) {
        sapsim::addStandardLogon(w);
        sapsim::addStandardReaders(w);
        w.addTable(t.name, {{"K", 'C', 120, 0, "Key", true}, {"V", 'C', 6, 0, "Value"}});
        for (const auto &row : t.rows)
            w.addRow(t.name, row);
    });
    TestAction action(QStringLiteral("ZLONG"));
    readByKeyRanges(action, 1, QStringLiteral("3"), 0);
    action.reader->maxCharOneRow = 512;
    const RunResult r = run(action);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.logTexts().join(u'\n')));
    QCOMPARE(r.logTexts(1), QStringList());
    Table sorted = t;
    std::sort(sorted.rows.begin(), sorted.rows.end(),
              [](const auto &a, const auto &b) { return a[0].text < b[0].text; });
    const QList<QStringList> want = expectedRows(sorted, allColumns(sorted), false);
    QCOMPARE(r.rows.size(), want.size());
    QCOMPARE(firstDifference(r.rows, want), -1);
}

QTEST_GUILESS_MAIN(TestKeyRangeRun)
#include "tst_keyrangerun.moc"
