// The pages that hold a table's answer lines.
#include "sap/pagebuffer.h"

#include <QTest>

#include <cstdint>
#include <utility>

// The steps of the first test share one set of pages: each line works on the state the line before
// it left, so their order matters.
class TestPageBuffer : public QObject
{
    Q_OBJECT

private slots:
    void holdsWhatIsWrittenThroughMovesAndShrinking()
    {
        PageBuffer buffer;
        QVERIFY(buffer.resize(100000));
        QCOMPARE(buffer.size(), std::size_t(100000));
        // Makes any unit predictable from its index: 99999 % 26 is 3, so the last one is a 'd'.
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer.data()[i] = char16_t(u'a' + i % 26);

        PageBuffer moved(std::move(buffer));
        QCOMPARE(buffer.size(), std::size_t(0));
        QVERIFY(!buffer.constData());
        QCOMPARE(moved.constData()[99999], char16_t(u'a' + 99999 % 26));

        // A smaller answer reuses the pages it has.
        const char16_t *pages = moved.constData();
        QVERIFY(moved.resize(10));
        QCOMPARE(moved.constData(), pages);
        QCOMPARE(moved.size(), std::size_t(10));

        PageBuffer other;
        QVERIFY(other.resize(3));
        // The assignment replaces the three units held so far with the pages of the moved buffer.
        other = std::move(moved);
        QCOMPARE(other.constData(), pages);
        QCOMPARE(other.constData()[7], char16_t(u'h'));
        QVERIFY(other.resize(0));
        QCOMPARE(other.size(), std::size_t(0));
    }

    void refusesWhatCannotBeHeld_data()
    {
        QTest::addColumn<quint64>("units");
        // At two bytes a unit this comes to SIZE_MAX + 1 bytes, which wraps to 0 in a size_t.
        QTest::newRow("more bytes than an address holds") << quint64(SIZE_MAX / 2 + 1);
        // These bytes still fit a size_t, so here the allocation itself has to fail.
        QTest::newRow("more than the system gives") << (quint64(1) << 60);
    }
    void refusesWhatCannotBeHeld()
    {
        QFETCH(quint64, units);
        PageBuffer buffer;
        QVERIFY(buffer.resize(16));
        // A refused size also gives up the 16 units held before, yet the buffer can be used again.
        QVERIFY(!buffer.resize(std::size_t(units)));
        QCOMPARE(buffer.size(), std::size_t(0));
        QVERIFY(!buffer.constData());
        QVERIFY(buffer.resize(16));
        buffer.data()[15] = u'z';
        QCOMPARE(buffer.constData()[15], u'z');
    }
};

QTEST_APPLESS_MAIN(TestPageBuffer)
#include "tst_pagebuffer.moc"
