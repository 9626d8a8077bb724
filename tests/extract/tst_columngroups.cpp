/*
 * Checks how groupColumns spreads a table's fields over groups whose lengths add up to no more
 * than a limit, over-long fields apart. Each data row gives the field lengths, the limit and the
 * expected groups, as indexes into the lengths. The test builds fields from the lengths and
 * compares the whole result, so the order of the groups and of the indexes counts too.
 */
#include "engine/columngroups.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<QList<int>>)

class TestColumnGroups : public QObject
{
    Q_OBJECT

private slots:
    void firstFit_data();
    void firstFit();
};

void TestColumnGroups::firstFit_data()
{
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<QList<QList<int>>>("groups");

    QTest::newRow("300 200 200 100 in 512")
        << QList<int>{300, 200, 200, 100} << 512 << QList<QList<int>>{{0, 1}, {2, 3}};
    QTest::newRow("groups keep the table order")
        << QList<int>{100, 200, 300, 200} << 512 << QList<QList<int>>{{1, 2}, {0, 3}};
    // Longest first, 400 and 400 open two groups; 100 brings the first to 500, so 50 no longer
    // fits there (550) and goes to the second.
    QTest::newRow("a short field fills an earlier gap")
        << QList<int>{400, 400, 100, 50} << 512 << QList<QList<int>>{{0, 2}, {1, 3}};
    QTest::newRow("exactly full") << QList<int>{256, 256, 1} << 512
                                  << QList<QList<int>>{{0, 1}, {2}};
    QTest::newRow("an over-long field gets a reader of its own")
        << QList<int>{600, 100, 100} << 512 << QList<QList<int>>{{1, 2}, {0}};
    // Over-long fields come after the group that fits, the longer one first: 700, then 600.
    QTest::newRow("two over-long fields")
        << QList<int>{600, 100, 700} << 512 << QList<QList<int>>{{1}, {2}, {0}};
    // The primary reader would otherwise get no field and ask for every field of the table.
    QTest::newRow("every field over-long: the primary reader takes the first group")
        << QList<int>{600, 700} << 512 << QList<QList<int>>{{1}, {0}};
    QTest::newRow("a single over-long field") << QList<int>{600} << 512 << QList<QList<int>>{{0}};
    QTest::newRow("equal lengths keep their order")
        << QList<int>{200, 200, 200, 200, 200} << 512 << QList<QList<int>>{{0, 1}, {2, 3}, {4}};
    // No fields still give one group, an empty one.
    QTest::newRow("no fields") << QList<int>{} << 512 << QList<QList<int>>{{}};
}

void TestColumnGroups::firstFit()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, maxCharOneRow);
    QFETCH(QList<QList<int>>, groups);
    QVector<SAPField> fields;
    int offset = 0;
    for (int length : lengths) {
        SAPField field;
        field.fieldName = QStringLiteral("F%1").arg(fields.size());
        field.length = length;
        field.offset = offset;
        offset += length;
        fields.append(field);
    }
    QCOMPARE(groupColumns(fields, maxCharOneRow), groups);
}

QTEST_APPLESS_MAIN(TestColumnGroups)
#include "tst_columngroups.moc"
