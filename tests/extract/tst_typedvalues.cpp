/*
 * Runs the table reader against a simulated SAP system and compares what it delivers, cell by
 * cell, with values written out by hand. The system is filled once by addTypedSystem before the
 * tests and dropped after them, so the four cases of conversion share its six rows. Each case
 * switches type conversion, the number of connections and the block size, then brings the result
 * into a fixed column order with byName. The expected table and the expected warnings both depend
 * on whether conversion is on.
 */
#include "extracttestsystem.h"
#include "runharness.h"

#include <QTest>

using namespace extracttest;
using sapsim::Value;
using sapsim::fixture::TestSystem;

namespace {

// Stands for a NULL cell in the expected tables. QString compares a null string equal to an empty
// one, so without this mark a NULL delivered as "" would pass.
const QString null = QStringLiteral("<NULL>");

// Signs, overflow, initial and invalid dates and times as the table reader renders them; PAD
// makes the row wider than a 512-character line.
void addTypedSystem(sapsim::SystemWriter &w)
{
    sapsim::fixture::addStandard(w);
    // The declared lengths add up to 539 characters, 480 of them from PAD.
    w.addTable("ZTYPED", {{"ID", 'N', 4, 0, "Row", true},
                          {"AMOUNT", 'P', 9, 2, "Amount"},
                          {"QTY", 'I', 6, 0, "Quantity"},
                          {"DAY", 'D', 8, 0, "Day"},
                          {"CLOCK", 'T', 6, 0, "Time"},
                          {"CODE", 'N', 6, 0, "Code"},
                          {"NOTE", 'C', 20, 0, "Note"},
                          {"PAD", 'C', 480, 0, "Padding"}});
    // Row 2 overflows AMOUNT and QTY and holds 31 February and hour 25; row 3 has no values before
    // CODE; row 4 has month 13; row 5 has letters in the time; row 6 has a real leap day. The NOTE
    // of row 1 looks like a number with a trailing sign but is text, so it must come through
    // unchanged.
    const std::vector<std::vector<Value>> rows = {
        {1, "-59033.99", -17, "20240131", "134502", 42, "59033.99-", "x"},
        {2, "291847608.00", 1234567, "20230231", "250000", Value::null(), "", "x"},
        {3, Value::null(), Value::null(), Value::null(), Value::null(), 7, "a", "x"},
        {4, "0.5", 5, "99991399", "235959", 0, "b", "x"},
        {5, "12.30", -5, "99991231", "12ab00", 1, "c", "x"},
        {6, "-0.01", 0, "20240229", "000000", 2, "d", "x"},
    };
    for (const auto &row : rows)
        w.addRow("ZTYPED", row);
}

// The cells of both expected tables follow this order.
const QStringList columnNames = {"ID", "AMOUNT", "QTY", "DAY", "CLOCK", "CODE", "NOTE", "PAD"};

// Rows by column name, so that the order in which several connections deliver them does not
// matter.
QList<QStringList> byName(const RunResult &r)
{
    // Only the cells are rearranged; the rows stay in the order they arrived, and the test
    // compares them by position.
    QList<QStringList> out;
    for (const QStringList &row : r.rows) {
        QStringList cells;
        for (const QString &name : columnNames) {
            // A column that was not delivered gives index -1, for which value() returns a null
            // string, so it shows up as a NULL cell instead of reading out of range.
            const QString cell = row.value(r.names.indexOf(name));
            cells.append(cell.isNull() ? null : cell);
        }
        out.append(cells);
    }
    return out;
}

} // namespace

class TestTypedValues : public QObject
{
    Q_OBJECT

private:
    // Optional so that the system starts and ends with the test case functions and not with the
    // test object.
    std::optional<TestSystem> system;

private slots:
    void initTestCase() { system.emplace("typed", addTypedSystem); }
    void cleanupTestCase() { system.reset(); }

    void conversion_data();
    void conversion();
};

void TestTypedValues::conversion_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("severalConnections");
    QTest::addColumn<QString>("blockSize");
    // 200000 takes all six rows in one block. Blocks of 2 put the bad dates of rows 2 and 4, and
    // the bad times of rows 2 and 5, into different blocks, so the counts in the warnings must add
    // up across blocks.
    QTest::newRow("typed, one connection") << true << false << "200000";
    QTest::newRow("typed, two connections, blocks of 2") << true << true << "2";
    QTest::newRow("as SAP writes them, one connection") << false << false << "200000";
    QTest::newRow("as SAP writes them, two connections") << false << true << "4";
}

// The whole run: every cell converted by its field's type, the values that could not be counted
// per column across blocks and reported once each at the end.
void TestTypedValues::conversion()
{
    QFETCH(bool, typed);
    QFETCH(bool, severalConnections);
    QFETCH(QString, blockSize);
    TestAction action(QStringLiteral("ZTYPED"));
    action.reader->typedValues = typed;
    // Turns the empty NOTE of row 2 into NULL, with conversion on or off.
    action.reader->emptyToNull = true;
    action.reader->outputColumnName = 0;
    action.reader->maxExtractSize = blockSize;
    if (!severalConnections) {
        // These two settings give the run over one connection; 4096 leaves room for the whole row.
        action.reader->abapFunction = QStringLiteral("ZRFC_READ_TABLE");
        action.reader->maxCharOneRow = 4096;
    }
    const RunResult r = run(action);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    // One message at this level appears with several connections and none with one, which shows
    // that the intended way of reading was taken.
    QCOMPARE(r.logTexts(4).size(), severalConnections ? 1 : 0);

    // An initial date has no value and becomes NULL, while an initial time is midnight and an
    // initial number is zero. CODE keeps its leading zeros because it is delivered as digits, not
    // as a number.
    const QList<QStringList> converted = {
        {"0001", "-59033.99", "-17", "2024-01-31", "13:45:02", "000042", "59033.99-", "x"},
        {"0002", null, null, null, null, "000000", null, "x"},
        {"0003", "0.00", "0", null, "00:00:00", "000007", "a", "x"},
        {"0004", "0.50", "5", null, "23:59:59", "000000", "b", "x"},
        {"0005", "12.30", "-5", "9999-12-31", null, "000001", "c", "x"},
        {"0006", "-0.01", "0", "2024-02-29", "00:00:00", "000002", "d", "x"},
    };
    // The sign stands behind the number, and a number too wide for its column keeps its last
    // characters behind an asterisk: 1234567 in six characters becomes *34567.
    const QList<QStringList> asWritten = {
        {"0001", "59033.99-", "17-", "20240131", "134502", "000042", "59033.99-", "x"},
        {"0002", "*847608.00", "*34567", "20230231", "250000", "000000", null, "x"},
        {"0003", "0.00", "0", "00000000", "000000", "000007", "a", "x"},
        {"0004", "0.50", "5", "99991399", "235959", "000000", "b", "x"},
        {"0005", "12.30", "5-", "99991231", "12ab00", "000001", "c", "x"},
        {"0006", "0.01-", "0", "20240229", "000000", "000002", "d", "x"},
    };
    const QList<QStringList> got = byName(r);
    const QList<QStringList> &want = typed ? converted : asWritten;
    // Ends the test on a difference, so the loop below can index both lists.
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QCOMPARE(got[i], want[i]);

    // DAY counts rows 2 and 4 but not the initial date of row 3, which is NULL without being an
    // error. CLOCK counts rows 2 and 5.
    const QStringList warnings = typed
                                     ? QStringList{"SAP Extraction: column AMOUNT: 1 value was not "
                                                   "a number and delivered as NULL (the "
                                                   "first: \"*847608.00\").",
                                                   "SAP Extraction: column QTY: 1 value was not a "
                                                   "number and delivered as NULL (the first: "
                                                   "\"*34567\").",
                                                   "SAP Extraction: column DAY: 2 values were not "
                                                   "calendar dates and delivered as NULL (the "
                                                   "first: \"20230231\").",
                                                   "SAP Extraction: column CLOCK: 2 values were "
                                                   "not times of day and delivered as NULL (the "
                                                   "first: \"250000\")."}
                                     : QStringList{};
    QStringList logged = r.logTexts(2);
    if (severalConnections) // the order of the columns follows the connections
        std::sort(logged.begin(), logged.end());
    QStringList expected = warnings;
    if (severalConnections)
        std::sort(expected.begin(), expected.end());
    QCOMPARE(logged, expected);
    QCOMPARE(r.logTexts(1), QStringList());
}

QTEST_GUILESS_MAIN(TestTypedValues)
#include "tst_typedvalues.moc"
