// Matching the column groups' answers of a key range by key, finding the rows that changed
// between two readings of a group, and selecting exactly those rows again.
#include "engine/snapshotcheck.h"
#include "sap/filteroptionrows.h"

#include <QTest>

using namespace SnapshotCheck;

namespace {

// "1000|0042" is a key of two fields.
QVector<QStringList> keysOf(const QStringList &texts)
{
    QVector<QStringList> keys;
    for (const QString &t : texts)
        keys.append(t.split(u'|'));
    return keys;
}

// Lines in the given order are taken to be in key order when none is given.
QVector<int> keyOrderOf(const QVector<QStringList> &keys)
{
    // Holds line numbers, not keys: it starts as 0, 1, 2 and so on, and the sort below rearranges
    // the numbers while the keys stay where they are. Keys {"B", "A"} give {1, 0}.
    QVector<int> order(keys.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(),
              [&keys](int a, int b) { return keys[a].join(u'|') < keys[b].join(u'|'); });
    return order;
}

} // namespace

// Qt Test runs each private slot as a test. One ending in _data runs before the slot of the same
// name and fills its table, and that slot then runs once per row, so the two names must stay in
// step.
class TestSnapshotCheck : public QObject
{
    Q_OBJECT

private slots:
    void commonRowsAreTheKeysEveryGroupReturned_data();
    void commonRowsAreTheKeysEveryGroupReturned();
    void aKeyTwiceInOneGroupIsNoMatch();
    void changedRows_data();
    void changedRows();
    void keySetConditionSelectsExactlyTheKeys_data();
    void keySetConditionSelectsExactlyTheKeys();
    void keySetConditionIsCutIntoOptionRows();
    void lots();
    void thousands_data();
    void thousands();
    void tornRowsWarning();
};

void TestSnapshotCheck::commonRowsAreTheKeysEveryGroupReturned_data()
{
    // QFETCH finds a column by its name and needs the same type, so a change here must be repeated
    // in the test function.
    QTest::addColumn<QList<QStringList>>("groups");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("same keys, other line orders")
        << QList<QStringList>{{"A", "B", "C"}, {"C", "A", "B"}, {"B", "C", "A"}}
        << QStringList{"A", "B", "C"};
    // B is missing from the first group's answer, so it has no complete row and drops out,
    // although the two later groups agree on it.
    QTest::newRow("inserted after the first group's call")
        << QList<QStringList>{{"A", "C"}, {"A", "B", "C"}, {"A", "B", "C"}}
        << QStringList{"A", "C"};
    QTest::newRow("deleted between the second and third call")
        << QList<QStringList>{{"A", "B", "C"}, {"A", "B", "C"}, {"A", "C"}}
        << QStringList{"A", "C"};
    QTest::newRow("inserted at the top and deleted meanwhile")
        << QList<QStringList>{{"A", "B"}, {"B", "C", "D"}, {"D", "B"}} << QStringList{"B"};
    QTest::newRow("nothing in common") << QList<QStringList>{{"A"}, {"B"}} << QStringList{};
    QTest::newRow("one group") << QList<QStringList>{{"B", "A"}} << QStringList{"A", "B"};
    QTest::newRow("keys of two fields")
        << QList<QStringList>{{"1000|0002", "1000|0001", "2000|0001"},
                              {"2000|0001", "1000|0001", "1000|0002"}}
        << QStringList{"1000|0001", "1000|0002", "2000|0001"};
    // Field boundaries count: run together without a separator, both 10|00 and 1|000 would read
    // 1000 and be taken for one key.
    QTest::newRow("a key field's prefix is no match")
        << QList<QStringList>{{"10|00", "1|000"}, {"1|000"}} << QStringList{"1|000"};
}

void TestSnapshotCheck::commonRowsAreTheKeysEveryGroupReturned()
{
    QFETCH(QList<QStringList>, groups);
    QFETCH(QStringList, expected);
    QVector<QVector<QStringList>> groupKeys;
    for (const QStringList &g : groups)
        groupKeys.append(keysOf(g));

    // The key order passed in numbers the lines of the first group only. The result has one list
    // of line numbers per group.
    const auto rows = commonRows(groupKeys, keyOrderOf(groupKeys[0]));
    QVERIFY(rows);
    QCOMPARE(rows->size(), groupKeys.size());
    // Line numbers differ between groups, so each list is resolved through its own group's keys.
    // All must give the same sequence, which means position i names the same key in every group
    // and the columns can be put side by side.
    for (qsizetype g = 0; g < groupKeys.size(); ++g) {
        QStringList found;
        for (int line : (*rows)[g])
            found.append(groupKeys[g][line].join(u'|'));
        QCOMPARE(found, expected);
    }
}

void TestSnapshotCheck::aKeyTwiceInOneGroupIsNoMatch()
{
    const QVector<QVector<QStringList>> groups{keysOf({"A", "B"}), keysOf({"B", "A", "B"})};
    QVERIFY(!commonRows(groups, {0, 1}));
}

void TestSnapshotCheck::changedRows_data()
{
    QTest::addColumn<QStringList>("beforeKeys");
    QTest::addColumn<QStringList>("beforeLines");
    QTest::addColumn<QStringList>("afterKeys");
    QTest::addColumn<QStringList>("afterLines");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("unchanged, in another order")
        << QStringList{"A", "B"} << QStringList{"A x", "B y"} << QStringList{"B", "A"}
        << QStringList{"B y", "A x"} << QList<int>{};
    QTest::newRow("one cell changed")
        << QStringList{"A", "B", "C"} << QStringList{"A x", "B y", "C z"}
        << QStringList{"A", "B", "C"} << QStringList{"A x", "B Y", "C z"} << QList<int>{1};
    // Lines are compared without trimming, so a lost trailing blank counts as a change.
    QTest::newRow("only a trailing blank differs")
        << QStringList{"A"} << QStringList{"A x "} << QStringList{"A"} << QStringList{"A x"}
        << QList<int>{0};
    QTest::newRow("deleted since") << QStringList{"A", "B"} << QStringList{"A x", "B y"}
                                   << QStringList{"B"} << QStringList{"B y"} << QList<int>{0};
    QTest::newRow("inserted since is not a change of a row read")
        << QStringList{"B"} << QStringList{"B y"} << QStringList{"A", "B"}
        << QStringList{"A x", "B y"} << QList<int>{};
    QTest::newRow("every row changed")
        << QStringList{"A", "B"} << QStringList{"A 1", "B 1"} << QStringList{"A", "B"}
        << QStringList{"A 2", "B 2"} << QList<int>{0, 1};
}

void TestSnapshotCheck::changedRows()
{
    QFETCH(QStringList, beforeKeys);
    QFETCH(QStringList, beforeLines);
    QFETCH(QStringList, afterKeys);
    QFETCH(QStringList, afterLines);
    QFETCH(QList<int>, expected);
    // The lines are views that own no text, so the lists passed in must outlive the Reading. The
    // fetched lists last until the test function ends.
    auto reading = [](const QStringList &keys, const QStringList &lines) {
        Reading r;
        r.keys = keysOf(keys);
        for (const QString &line : lines)
            r.lines.append(QStringView(line));
        return r;
    };
    // The qualification is needed because the test slot of the same name hides the namespace's
    // function here.
    QCOMPARE(SnapshotCheck::changedRows(reading(beforeKeys, beforeLines),
                                        reading(afterKeys, afterLines)),
             expected);
}

void TestSnapshotCheck::keySetConditionSelectsExactlyTheKeys_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one field") << QStringList{"MATNR"} << QStringList{"M1", "M2"}
                               << "( MATNR IN ( 'M1' , 'M2' ) )";
    QTest::newRow("two fields")
        << QStringList{"BUKRS", "BELNR"} << QStringList{"1000|0001", "2000|0002"}
        << "( ( BUKRS = '1000' AND BELNR = '0001' ) OR ( BUKRS = '2000' AND BELNR = '0002' ) )";
    // Quotes inside a value are doubled, so a' OR 'b stays one literal and its OR never becomes an
    // operator.
    QTest::newRow("a quote cannot end the literal")
        << QStringList{"K"} << QStringList{"a' OR 'b"} << "( K IN ( 'a'' OR ''b' ) )";
    QTest::newRow("no key") << QStringList{"K"} << QStringList{} << QString();
}

void TestSnapshotCheck::keySetConditionSelectsExactlyTheKeys()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QCOMPARE(keySetCondition(fields, keysOf(keys)), expected);
}

void TestSnapshotCheck::keySetConditionIsCutIntoOptionRows()
{
    QVector<QStringList> keys;
    // Numbers are padded to ten digits, 7 becoming 0000000007. Forty keys of three fields make a
    // condition too long for one option row.
    for (int i = 0; i < 40; ++i)
        keys.append({QStringLiteral("1000"), QString::number(i).rightJustified(10, u'0'),
                     QStringLiteral("2026")});
    const QString condition = keySetCondition({"BUKRS", "BELNR", "GJAHR"}, keys);
    const QStringList rows = filterOptionRows(condition);
    QVERIFY(rows.size() > 1);
    for (const QString &row : rows)
        QVERIFY2(row.size() <= filterOptionRowWidth, qPrintable(row));
    // Only white space may differ after the cut. A row break inside a literal would add a blank to
    // it and fail this comparison.
    QCOMPARE(rows.join(u' ').simplified(), condition.simplified());

    // Parenthesised as a whole, so that a filter joined to it by AND binds to every key.
    int depth = 0;
    // Depth may return to 0 only at the last character. In ( a ) OR ( b ) it would do so after a,
    // and an added AND would bind to b alone. The key values contain no parentheses, so plain
    // counting is enough.
    for (qsizetype i = 0; i < condition.size(); ++i) {
        if (condition[i] == u'(')
            ++depth;
        else if (condition[i] == u')')
            --depth;
        QVERIFY2(depth > 0 || i == condition.size() - 1, "the condition is not one term");
    }
}

void TestSnapshotCheck::lots()
{
    const QVector<QStringList> keys = keysOf({"A", "B", "C", "D", "E"});
    // Five keys by two make lots of 2, 2 and 1; the last one is short, and joining them gives back
    // the keys in their order.
    const auto byTwo = inLots(keys, 2);
    QCOMPARE(byTwo.size(), 3);
    QCOMPARE(byTwo[2], keysOf({"E"}));
    QCOMPARE(byTwo[0] + byTwo[1] + byTwo[2], keys);
    // A lot size of 0 must still make progress, so five keys give five lots.
    QCOMPARE(inLots(keys, 0).size(), 5);
    QVERIFY(inLots({}, 10).isEmpty());
}

void TestSnapshotCheck::thousands_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1000") << qint64(1000) << "1,000";
    QTest::newRow("1234") << qint64(1234) << "1,234";
    QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
    // Digits are grouped from the right and the minus sign is not counted as one.
    QTest::newRow("-12345") << qint64(-12345) << "-12,345";
}

void TestSnapshotCheck::thousands()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(withThousands(count), text);
}

void TestSnapshotCheck::tornRowsWarning()
{
    TornRows torn;
    QVERIFY(torn.warning(QStringLiteral("ZKEYW")).isEmpty());
    // Adding no keys leaves the warning empty, so a caller need not check for an empty result
    // first.
    torn.add({});
    QVERIFY(torn.warning(QStringLiteral("ZKEYW")).isEmpty());

    torn.add(keysOf({"1000|0000000042"}));
    QCOMPARE(torn.warning(QStringLiteral("ZKEYW")),
             QStringLiteral("1 row of table ZKEYW changed while its columns were read and may "
                            "combine two moments; it has the key 1000 0000000042."));

    QVector<QStringList> more;
    // 1233 keys on top of the one already added make 1234, enough to need the thousands separator.
    // The key named stays the one added first, not the first of this batch.
    for (int i = 0; i < 1233; ++i)
        more.append({QStringLiteral("2000"), QString::number(i)});
    torn.add(more);
    QCOMPARE(torn.count(), 1234);
    QCOMPARE(torn.warning(QStringLiteral("ZKEYW")),
             QStringLiteral("1,234 rows of table ZKEYW changed while their columns were read and "
                            "may combine two moments; the first has the key 1000 0000000042."));
}

QTEST_GUILESS_MAIN(TestSnapshotCheck)
#include "tst_snapshotcheck.moc"
