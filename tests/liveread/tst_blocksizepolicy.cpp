// How the rows of a call follow the SAP server's limits: halved when a call is aborted for its
// size, never below one row, the smaller size kept, and one warning for the whole run.
#include "engine/blocksizepolicy.h"

#include <QTest>

#include <thread>
#include <vector>

class TestBlockSizePolicy : public QObject
{
    Q_OBJECT

private slots:
    void abortCauses_data();
    void abortCauses();
    void timeOutRetriesHalveFromTheSecond();
    void halving_data();
    void halving();
    void settledNotice();
    void connectionsHalvingAtOnceWarnOnce();
};

void TestBlockSizePolicy::abortCauses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("abort");
    using A = BlockSizePolicy::Abort;
    QTest::newRow("memory") << "TSV_TNEW_PAGE_ALLOC_FAILED" << int(A::TooLarge);
    QTest::newRow("memory, lower case") << "tsv_tnew_page_alloc_failed" << int(A::TooLarge);
    QTest::newRow("time") << "TIME_OUT" << int(A::TooLong);
    // Waiting for a work process says nothing about the size of the call.
    QTest::newRow("queue") << "WP_QUEUE_TIME_OUT" << int(A::None);
    QTest::newRow("connection") << "COMMUNICATION_FAILURE" << int(A::None);
    QTest::newRow("filter") << "OPTION_NOT_VALID" << int(A::None);
    QTest::newRow("none") << "" << int(A::None);
}

void TestBlockSizePolicy::abortCauses()
{
    QFETCH(QString, key);
    QFETCH(int, abort);
    QCOMPARE(int(BlockSizePolicy::abortOf(key)), abort);
}

void TestBlockSizePolicy::timeOutRetriesHalveFromTheSecond()
{
    QVERIFY(!BlockSizePolicy::retryHalvesAfter(1));
    QVERIFY(BlockSizePolicy::retryHalvesAfter(2));
    QVERIFY(BlockSizePolicy::retryHalvesAfter(3));
}

void TestBlockSizePolicy::halving_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<QList<int>>("abortedCalls");
    QTest::addColumn<QList<int>>("sizes"); // after each aborted call; 0: the run fails

    QTest::newRow("down to one row") << 1000 << QList<int>{1000, 500, 250, 125, 62, 31, 15, 7, 3, 1}
                                     << QList<int>{500, 250, 125, 62, 31, 15, 7, 3, 1, 0};
    QTest::newRow("odd") << 1001 << QList<int>{1001} << QList<int>{500};
    QTest::newRow("one row fails at once") << 1 << QList<int>{1} << QList<int>{0};
    // Another connection's call of the old size comes back after the size was halved.
    QTest::newRow("a late call of the old size")
        << 1000 << QList<int>{1000, 1000, 500} << QList<int>{500, 500, 250};
    // A call asks for fewer rows than the block holds (the end of a row limit).
    QTest::newRow("a short call") << 1000 << QList<int>{300} << QList<int>{150};
    QTest::newRow("zero configured reads one row") << 0 << QList<int>{1} << QList<int>{0};
}

void TestBlockSizePolicy::halving()
{
    QFETCH(int, configured);
    QFETCH(QList<int>, abortedCalls);
    QFETCH(QList<int>, sizes);
    BlockSizePolicy policy(configured);
    QCOMPARE(policy.rows(), qMax(1, configured));
    int warnings = 0;
    for (qsizetype i = 0; i < abortedCalls.size(); ++i) {
        const auto halving = policy.halve(abortedCalls[i], QStringLiteral("TIME_OUT"));
        QCOMPARE(halving.rows, sizes[i]);
        if (!halving.warning.isEmpty()) {
            ++warnings;
            QCOMPARE(halving.warning,
                     QStringLiteral("The SAP server aborted a call of %1 rows (TIME_OUT); "
                                    "reading blocks of %2 rows from now on.")
                         .arg(abortedCalls[i])
                         .arg(sizes[i]));
        }
        if (halving.rows > 0)
            QCOMPARE(policy.rows(), halving.rows);
    }
    QCOMPARE(warnings, sizes.constFirst() > 0 ? 1 : 0);
}

void TestBlockSizePolicy::settledNotice()
{
    BlockSizePolicy policy(1000);
    QVERIFY(policy.settledNotice().isEmpty());
    policy.halve(1000, QStringLiteral("TSV_TNEW_PAGE_ALLOC_FAILED"));
    policy.halve(500, QStringLiteral("TSV_TNEW_PAGE_ALLOC_FAILED"));
    const QString notice = policy.settledNotice();
    QVERIFY2(notice.contains(u"blocks of 250 rows") && notice.contains(u"1000"),
             qPrintable(notice));
}

void TestBlockSizePolicy::connectionsHalvingAtOnceWarnOnce()
{
    BlockSizePolicy policy(1 << 20);
    std::atomic<int> warnings{0};
    std::vector<std::thread> connections;
    for (int t = 0; t < 8; ++t) {
        connections.emplace_back([&] {
            for (int rows = 1 << 20; rows > 1;) {
                const auto halving = policy.halve(rows, QStringLiteral("TIME_OUT"));
                if (!halving.warning.isEmpty())
                    ++warnings;
                rows = halving.rows;
            }
        });
    }
    for (auto &c : connections)
        c.join();
    QCOMPARE(warnings.load(), 1);
    QCOMPARE(policy.rows(), 1);
}

QTEST_GUILESS_MAIN(TestBlockSizePolicy)
#include "tst_blocksizepolicy.moc"
