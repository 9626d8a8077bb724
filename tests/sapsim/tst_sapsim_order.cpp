// The order in which table readers return rows: rowid order by default, a fresh order at
// every call in `shuffled`, and what that does to a table read window by window.
#include "test_systems.h"

#include <QSet>

using namespace testsystems;

class TestSapSimOrder : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 500;
    std::optional<TestSystem> stable_;
    std::optional<TestSystem> shuffled_;

    // ZORD: IDs 1..kRows in rowid order; `order` empty writes no row_order at all. Each read
    // selects the system it reads.
    static TestSystem::Build orderSystem(const std::string &order)
    {
        return [order](SystemWriter &w) {
            addStandard(w);
            if (!order.empty())
                w.setSystem("row_order", order);
            w.addTable("ZORD", {{"ID", 'N', 3, 0, "Number", true}, {"NAME", 'C', 10, 0, "Name"}});
            for (int id = 1; id <= kRows; ++id)
                w.addRow("ZORD", {id, "Row " + std::to_string(id)});
        };
    }
    static constexpr TestSystem::Select onUse = TestSystem::Select::OnUse;

    static QList<int> read(const TestSystem &system, int skip, int count,
                           const std::vector<std::string> &options = {})
    {
        const UseSystem use = system.use();
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        if (!c) {
            qWarning("logon failed: %s", u8(error.message).c_str());
            return {};
        }
        ReaderCall call;
        call.table = "ZORD";
        call.fields = {"ID", "NAME"};
        call.rowSkips = skip;
        call.rowCount = count;
        call.options = options;
        const ReaderResult result = callReader(c, call);
        rfcApi().RfcCloseConnection(c, nullptr);
        if (result.rc != RFC_OK)
            qWarning("read failed: %s %s", result.key.c_str(), result.message.c_str());
        return ids(result);
    }

    // Reads the table in windows of `block` rows, one call after another, as a client pages.
    static QList<int> readPaged(const TestSystem &system, int block)
    {
        QList<int> all;
        for (int skip = 0;; skip += block) {
            const QList<int> window = read(system, skip, block);
            all += window;
            if (window.size() < block)
                return all;
        }
    }

private slots:
    void initTestCase()
    {
        stable_.emplace("stable", orderSystem("stable"), onUse);
        shuffled_.emplace("shuffled", orderSystem("shuffled"), onUse);
    }

    void stableReadsInRowidOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("no setting") << QString();
        QTest::newRow("stable") << "stable";
        QTest::newRow("unknown value") << "sideways";
    }

    void stableReadsInRowidOrder()
    {
        QFETCH(QString, order);
        std::optional<TestSystem> own;
        if (order != "stable")
            own.emplace("order", orderSystem(order.toStdString()), onUse);
        const TestSystem &system = own ? *own : *stable_;
        QList<int> expected;
        for (int id = 1; id <= kRows; ++id)
            expected << id;
        QCOMPARE(readPaged(system, 64), expected);
        QCOMPARE(read(system, 10, 5), expected.mid(10, 5));
        QCOMPARE(read(system, 10, 5), read(system, 10, 5));
    }

    void shuffledCallsSeeDifferentOrders()
    {
        const QList<int> first = read(*shuffled_, 0, 50);
        const QList<int> second = read(*shuffled_, 0, 50);
        QCOMPARE(first.size(), 50);
        QCOMPARE(second.size(), 50);
        QVERIFY(first != second);
        QList<int> rowidOrder;
        for (int id = 1; id <= 50; ++id)
            rowidOrder << id;
        QVERIFY(first != rowidOrder);
    }

    // One call that takes the whole selection returns each of its rows exactly once.
    void shuffledCallReturnsTheSelectionOnce_data()
    {
        QTest::addColumn<std::vector<std::string>>("options");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole table") << std::vector<std::string>{} << 0 << 0 << kRows;
        QTest::newRow("count above the rows") << std::vector<std::string>{} << 0 << 100000 << kRows;
        QTest::newRow("filtered") << std::vector<std::string>{"ID <= 100 OR ID > 490"} << 0 << 0
                                  << 110;
        QTest::newRow("skip to the end") << std::vector<std::string>{} << 450 << 0 << 50;
        QTest::newRow("skip past the end") << std::vector<std::string>{} << kRows << 10 << 0;
    }

    void shuffledCallReturnsTheSelectionOnce()
    {
        QFETCH(std::vector<std::string>, options);
        QFETCH(int, skip);
        QFETCH(int, count);
        QFETCH(int, expected);
        const QList<int> got = read(*shuffled_, skip, count, options);
        QCOMPARE(got.size(), expected);
        const QSet<int> distinct(got.begin(), got.end());
        QCOMPARE(distinct.size(), expected);
        if (options.empty())
            return;
        for (int id : got)
            QVERIFY2(id <= 100 || id > 490, qPrintable(QString::number(id)));
    }

    // The danger: read window by window, some rows never come and others come twice, while
    // every window is full and the total looks right.
    void shuffledWindowsLoseAndDoubleRows()
    {
        const QList<int> all = readPaged(*shuffled_, 50);
        QCOMPARE(all.size(), kRows);
        QHash<int, int> seen;
        for (int id : all)
            ++seen[id];
        int doubled = 0;
        for (int times : seen)
            doubled += times > 1 ? 1 : 0;
        const int lost = kRows - int(seen.size());
        QVERIFY2(lost > 0, "no row was lost");
        QVERIFY2(doubled > 0, "no row came twice");
    }

    // The order a system shows depends on the calls made on it, not on how many a process
    // made on other systems before: a test case on a fresh file reads what it would alone,
    // however the threads of an earlier case were timed.
    void shuffledOrderIsTheSystemsOwn()
    {
        const TestSystem before("alone", orderSystem("shuffled"), onUse);
        const QList<int> alone = readPaged(before, 50);
        const TestSystem other("other", orderSystem("shuffled"), onUse);
        for (int calls = 0; calls < 3; ++calls)
            QCOMPARE(read(other, 0, 10).size(), 10);
        const TestSystem after("after others", orderSystem("shuffled"), onUse);
        QCOMPARE(readPaged(after, 50), alone);
    }
};

QTEST_APPLESS_MAIN(TestSapSimOrder)
#include "tst_sapsim_order.moc"
