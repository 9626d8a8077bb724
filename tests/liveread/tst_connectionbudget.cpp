// The ranges a key-range run reads at once within the connections it may hold, and the reads
// it gives up when the server is full.
#include "engine/connectionbudget.h"

#include <QTest>

using namespace ConnectionBudget;

class TestConnectionBudget : public QObject
{
    Q_OBJECT

private slots:
    void rangesAtOnce_data();
    void rangesAtOnce();
    void serverIsFull_data();
    void serverIsFull();
    void parallelReadsAreGivenUpDownToOne();
};

// A range holds one connection per column group, so the expected value is (budget - held) /
// groups, rounded down and at most parallelReads.
void TestConnectionBudget::rangesAtOnce_data()
{
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<int>("ranges");

    QTest::newRow("the default budget holds every read") << 200 << 0 << 3 << 4 << 4;
    QTest::newRow("a budget below reads times groups") << 10 << 0 << 3 << 4 << 3;
    // 9 - 1 leaves 8 connections, and 8 / 3 gives 2 ranges; without the held one it would be 3.
    QTest::newRow("the primary connection counts") << 9 << 1 << 3 << 4 << 2;
    QTest::newRow("room for exactly one range") << 3 << 0 << 3 << 16 << 1;
    // The result is 0, not raised to 1, so a caller can tell that not even one range fits.
    QTest::newRow("groups alone exceed the budget") << 2 << 0 << 3 << 4 << 0;
    QTest::newRow("groups and the primary exceed it") << 3 << 1 << 3 << 4 << 0;
    QTest::newRow("64 groups") << 200 << 0 << 64 << 16 << 3;
    QTest::newRow("one connection, one group") << 1 << 0 << 1 << 4 << 1;
    // 1000 / 20 would allow 50 ranges and leave the 16 reads as the limit; the expected 10 ranges
    // use only 200 connections.
    QTest::newRow("a budget beyond the cap") << 1000 << 0 << 20 << 16 << 10;
    // Zero groups must not divide by zero: 5 / 1 gives 5, below the 8 reads.
    QTest::newRow("no group counts as one") << 5 << 0 << 0 << 8 << 5;
}

void TestConnectionBudget::rangesAtOnce()
{
    QFETCH(int, budget);
    QFETCH(int, held);
    QFETCH(int, groups);
    QFETCH(int, parallelReads);
    QFETCH(int, ranges);
    QCOMPARE(ConnectionBudget::rangesAtOnce(budget, held, groups, parallelReads), ranges);
}

// COMMUNICATION_FAILURE appears with both results, so its message has to decide.
void TestConnectionBudget::serverIsFull_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("full");
    QTest::newRow("no work process") << "WP_QUEUE_TIME_OUT"
                                     << "" << true;
    QTest::newRow("no conversation") << "COMMUNICATION_FAILURE"
                                     << "max no of 12 conversations exceeded" << true;
    QTest::newRow("a lost connection") << "COMMUNICATION_FAILURE"
                                       << "connection reset" << false;
    // A key that merely ends like WP_QUEUE_TIME_OUT must not count as a full server.
    QTest::newRow("a long call") << "TIME_OUT"
                                 << "Time limit exceeded." << false;
}

void TestConnectionBudget::serverIsFull()
{
    QFETCH(QString, key);
    QFETCH(QString, message);
    QFETCH(bool, full);
    QCOMPARE(ConnectionBudget::serverIsFull(key, message), full);
}

void TestConnectionBudget::parallelReadsAreGivenUpDownToOne()
{
    ParallelReads reads(3);
    // Nothing has been given up yet, so there is nothing to warn about.
    QVERIFY(reads.takeWarning(QStringLiteral("ZKEYW")).isEmpty());
    QVERIFY(reads.giveUpOne());
    QCOMPARE(reads.count(), 2);
    const QString warning = reads.takeWarning(QStringLiteral("ZKEYW"));
    QVERIFY2(warning.contains(u"ZKEYW") && warning.contains(u"reading 2 key ranges"),
             qPrintable(warning));
    // Goes from 2 reads to 1; the next call is refused and the count stays at 1, so the run keeps
    // one read.
    QVERIFY(reads.giveUpOne());
    QVERIFY(!reads.giveUpOne());
    QCOMPARE(reads.count(), 1);
    // Stays empty although another read was given up since the first warning: one warning covers
    // the whole object.
    QVERIFY(reads.takeWarning(QStringLiteral("ZKEYW")).isEmpty());
}

QTEST_GUILESS_MAIN(TestConnectionBudget)
#include "tst_connectionbudget.moc"
