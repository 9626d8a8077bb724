// Key ranges as pure logic: literals, conditions and their OPTIONS rows, key texts and their
// order, splitting a range from the keys that came back, and ordering rows by key.
#include "engine/keyrange.h"
#include "sap/abapliteral.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace KeyRanges;

// Checks the key range functions against expected texts and against a second, simpler model of
// what a range selects. Most checks are data-driven: a `_data` slot lists the cases and its
// partner runs once for each. The largest one builds random tables, splits ranges until each part
// fits a block and uses `inRange()` to prove that no key is lost, repeated or out of order.
// Nothing here needs a server. This declaration lets Qt Test carry a `KeyRange` in a data column.
Q_DECLARE_METATYPE(KeyRange)

namespace {

// Names the fields K1, K2 and so on by position, so the expected conditions can be written by
// hand; only the types differ between tests.
QVector<KeyField> keyFields(const QStringList &types)
{
    QVector<KeyField> keys;
    for (qsizetype i = 0; i < types.size(); ++i)
        keys.append({QStringLiteral("K%1").arg(i + 1), types[i], 10});
    return keys;
}

// What the range selects, written out from its definition, independently of condition().
bool inRange(const KeyValues &key, const KeyRange &range, const QVector<KeyField> &keys)
{
    // The prefix fixes the leading fields to single values, and the bounds apply to the field
    // right after it. Field p is therefore both the number of fixed fields and the index of the
    // bounded one.
    const qsizetype p = range.prefix.size();
    for (qsizetype i = 0; i < p; ++i) {
        if (compareValues(key[i], range.prefix[i], keys[i].type) != 0)
            return false;
    }
    // A prefix that covers the whole key leaves no field to bound, so the bounds are ignored.
    // Without this return, `key[p]` would be read past the end.
    if (p >= keys.size())
        return true;
    // The lower bound can be inclusive or exclusive, the upper bound is always exclusive.
    // Neighbours can so share a cut: a part below 'M' and one from 'M' on have no key in common
    // and leave none out.
    if (range.lower) {
        const int c = compareValues(key[p], range.lower->value, keys[p].type);
        if (c < 0 || (c == 0 && !range.lower->inclusive))
            return false;
    }
    return !range.upper || compareValues(key[p], *range.upper, keys[p].type) < 0;
}

// Draws from small sets on purpose: 40 values for N, 40 for P and at most 49 for text. Equal
// values in the leading fields are then common, which makes splits go down to the next field.
QString randomValue(QRandomGenerator &random, const QString &type)
{
    // Padded to three digits, such as 7 to "007", so that all values of the field have the same
    // width.
    if (type == u"N")
        return QString::number(random.bounded(40)).rightJustified(3, u'0');
    // Gives -20.5 to 19.5, so negative and positive numbers of different lengths meet in one
    // column.
    if (type == u"P")
        return QString::number(random.bounded(-20, 20)) + QStringLiteral(".5");
    // Quotes, inner and leading blanks and characters outside ASCII. U+FFFD and U+1F600 are both
    // present because they sort differently by code point and by UTF-16 code unit.
    static const QStringList letters = {QStringLiteral("A"),      QStringLiteral("B"),
                                        QStringLiteral("'"),      QStringLiteral(" x"),
                                        QStringLiteral("\u00e9"), QStringLiteral("\U0001F600"),
                                        QStringLiteral("\uFFFD")};
    return letters[random.bounded(int(letters.size()))] +
           letters[random.bounded(int(letters.size()))];
}

} // namespace

// Qt Test calls the private slots as tests, in the order declared. A slot ending in `_data` is no
// test itself: it fills the table that the slot of the same name without the ending reads with
// QFETCH.
class TestKeyRange : public QObject
{
    Q_OBJECT

private slots:
    void literals_data();
    void literals();
    void conditions_data();
    void conditions();
    void optionRowsAreCutOutsideLiterals();
    void keyTexts_data();
    void keyTexts();
    void valueOrder_data();
    void valueOrder();
    void splitsCoverTheRangeExactlyInOrder_data();
    void splitsCoverTheRangeExactlyInOrder();
    void partsFollowTheDensityTheSampleShows_data();
    void partsFollowTheDensityTheSampleShows();
    void splitOfOneValueGoesOneFieldDeeper();
    void duplicateKeysAreNoKey();
    void rowsSortedByKey();
};

void TestKeyRange::literals_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "ABC"
                           << "'ABC'";
    QTest::newRow("empty") << ""
                           << "''";
    QTest::newRow("quote") << "O'Neil"
                           << "'O''Neil'";
    // Two quotes become four, and the enclosing pair makes six.
    QTest::newRow("only quotes") << "''"
                                 << "''''''";
    QTest::newRow("closing attempt") << "x' OR 'a' = 'a"
                                     << "'x'' OR ''a'' = ''a'";
    QTest::newRow("blanks kept") << "  a  "
                                 << "'  a  '";
    QTest::newRow("non-ASCII") << QStringLiteral("Stra\u00dfe \U0001F600")
                               << QStringLiteral("'Stra\u00dfe \U0001F600'");
}

void TestKeyRange::literals()
{
    QFETCH(QString, value);
    QFETCH(QString, literal);
    QCOMPARE(abapLiteral(value), literal);
    // Outside the doubled quotes, only the two ends are quotes: the value cannot end it early.
    QString inner = literal.mid(1, literal.size() - 2);
    // Removing the pairs must leave no quote. For O''Neil the rest is ONeil; a quote that had not
    // been doubled would remain and be counted.
    QCOMPARE(inner.replace(QStringLiteral("''"), QString()).count(u'\''), 0);
}

void TestKeyRange::conditions_data()
{
    QTest::addColumn<KeyRange>("range");
    QTest::addColumn<QString>("condition");
    KeyRange whole;
    QTest::newRow("whole table") << whole << "";
    KeyRange below;
    below.upper = QStringLiteral("M");
    QTest::newRow("below") << below << "K1 < 'M'";
    KeyRange from;
    from.lower = KeyRange::Lower{QStringLiteral("M"), true};
    QTest::newRow("from") << from << "K1 >= 'M'";
    KeyRange above;
    above.lower = KeyRange::Lower{QStringLiteral("M"), false};
    QTest::newRow("above") << above << "K1 > 'M'";
    KeyRange between;
    between.lower = KeyRange::Lower{QStringLiteral("A'B"), true};
    between.upper = QStringLiteral("C D");
    QTest::newRow("between, quote and blank") << between << "K1 >= 'A''B' AND K1 < 'C D'";
    KeyRange deeper;
    deeper.prefix = {QStringLiteral("1000"), QStringLiteral("O'")};
    // The value of an N field is expected in quotes too, with its leading zeros.
    deeper.lower = KeyRange::Lower{QStringLiteral("007"), true};
    QTest::newRow("prefix and interval") << deeper << "K1 = '1000' AND K2 = 'O''' AND K3 >= '007'";
    KeyRange full;
    full.prefix = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // With all three fields fixed, the bound has no field to apply to and must not show up in the
    // condition.
    full.upper = QStringLiteral("ignored");
    QTest::newRow("whole key") << full << "K1 = 'a' AND K2 = 'b' AND K3 = 'c'";
}

void TestKeyRange::conditions()
{
    QFETCH(KeyRange, range);
    QFETCH(QString, condition);
    // The qualified name is needed: the local string `condition` hides the function.
    QCOMPARE(KeyRanges::condition(range, keyFields({"C", "C", "N"})), condition);
}

void TestKeyRange::optionRowsAreCutOutsideLiterals()
{
    // Runs of blanks inside the literals are part of the values, while those at both ends of the
    // filter are to be trimmed.
    const QString filter = QStringLiteral("  NAME1 LIKE 'A  B%' OR ORT01 = 'Long  city  name  "
                                          "with  blanks'  ");
    KeyRange range;
    // The quote is doubled in the condition, so a search for places to cut meets '' in the middle
    // of a literal, with blanks on both sides.
    range.prefix = {QStringLiteral("X Y Z ' Q")};
    range.lower = KeyRange::Lower{QStringLiteral("a b c d e f g h i j k l m n o p"), true};
    range.upper = QStringLiteral("z y x w v u t s r q p o n");
    const QString condition = KeyRanges::condition(range, keyFields({"C", "C"}));
    const QStringList rows = optionRows(filter, condition);
    // Makes sure the text was really cut, or the checks below would prove little.
    QVERIFY(rows.size() > 2);
    for (const QString &row : rows)
        QVERIFY2(row.size() <= 72, qPrintable(row));
    // Joined with one blank, as the server reads them, the rows give back the whole condition.
    QCOMPARE(rows.join(u' '),
             QStringLiteral("( ") + filter.trimmed() + QStringLiteral(" ) AND ") + condition);
    // A filter of blanks counts as none: no brackets and no AND before the range condition.
    QCOMPARE(optionRows(QStringLiteral("  "), condition).join(u' '), condition);
    // With no range condition the filter stands alone, trimmed and without brackets.
    QCOMPARE(optionRows(QStringLiteral(" A = 1 "), QString()), QStringList{"A = 1"});
    QVERIFY(optionRows(QString(), QString()).isEmpty());
}

void TestKeyRange::keyTexts_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::newRow("text keeps leading blanks") << "  ab  |"
                                               << "C"
                                               << "  ab";
    // Trailing blanks are not part of a text key, so a field of blanks gives the empty string.
    QTest::newRow("blank text") << "      |"
                                << "C"
                                << "";
    QTest::newRow("numeric text") << "000042|"
                                  << "N"
                                  << "000042";
    QTest::newRow("packed") << " 12.50|"
                            << "P"
                            << "12.50";
    // The sign stands behind the digits in the line and in front of them in the key text.
    QTest::newRow("negative packed") << "12.50-|"
                                     << "P"
                                     << "-12.50";
    QTest::newRow("integer") << "    -7|"
                             << "I"
                             << "-7";
}

void TestKeyRange::keyTexts()
{
    QFETCH(QString, line);
    QFETCH(QString, type);
    QFETCH(QString, key);
    // The field is the first six characters, so the delimiter in the seventh must not reach the
    // key. The pointer refers to the buffer of `line`, which outlives the call.
    QCOMPARE(keyText(reinterpret_cast<const char16_t *>(line.utf16()), 0, 6, type), key);
}

void TestKeyRange::valueOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("order");
    QTest::newRow("text") << "A"
                          << "B"
                          << "C" << -1;
    QTest::newRow("prefix first") << "AB"
                                  << "ABC"
                                  << "C" << -1;
    QTest::newRow("blank before letters") << " Z"
                                          << "A"
                                          << "C" << -1;
    QTest::newRow("equal") << "x'y"
                           << "x'y"
                           << "C" << 0;
    // U+1F600 is stored as a surrogate pair starting with D83D, which is less than FFFD. Comparing
    // code units would turn this order around.
    QTest::newRow("code points, not code units")
        << QStringLiteral("\uFFFD") << QStringLiteral("\U0001F600") << "C" << -1;
    QTest::newRow("numeric text by its digits") << "009"
                                                << "010"
                                                << "N" << -1;
    // As text, "10" would come before "9.5".
    QTest::newRow("numbers by value") << "9.5"
                                      << "10"
                                      << "P" << -1;
    QTest::newRow("negative below positive") << "-20"
                                             << "3"
                                             << "P" << -1;
    QTest::newRow("more negative first") << "-20.5"
                                         << "-3"
                                         << "P" << -1;
    QTest::newRow("zeros are equal") << "-0.00"
                                     << "0"
                                     << "P" << 0;
    QTest::newRow("trailing fraction zeros") << "1.50"
                                             << "1.5"
                                             << "P" << 0;
}

void TestKeyRange::valueOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, type);
    QFETCH(int, order);
    // The result must be exactly -1, 0 or 1, not just have the right sign. The next check swaps
    // the arguments, as an order that depends on their position would break sorting.
    QCOMPARE(compareValues(a, b, type), order);
    QCOMPARE(compareValues(b, a, type), -order);
}

void TestKeyRange::splitsCoverTheRangeExactlyInOrder_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<double>("expectedRows");
    QTest::addColumn<bool>("sampleIsSmallestKeys");
    QTest::newRow("texts, random sample") << QStringList{"C"} << 20 << 400.0 << false;
    QTest::newRow("texts, smallest keys") << QStringList{"C"} << 20 << 400.0 << true;
    // A table holds at most 300 rows, so the expected count is wrong by a factor of thousands. The
    // estimate may affect the size of the parts but not which keys they cover.
    QTest::newRow("two fields, count far too high") << QStringList{"N", "C"} << 7 << 1e6 << false;
    QTest::newRow("three fields, count too low") << QStringList{"C", "N", "C"} << 7 << 8.0 << false;
    QTest::newRow("packed and text, smallest keys") << QStringList{"P", "C"} << 5 << 50.0 << true;
}

// Every key of the table lands in exactly one part, and the parts follow each other in key
// order: reading them one after another gives every row once, in order.
void TestKeyRange::splitsCoverTheRangeExactlyInOrder()
{
    QFETCH(QStringList, types);
    QFETCH(int, blockSize);
    QFETCH(double, expectedRows);
    QFETCH(bool, sampleIsSmallestKeys);
    const QVector<KeyField> keys = keyFields(types);
    // The fixed seed gives the same tables in every run. The shuffles below draw from the global
    // generator, so the samples differ from run to run.
    QRandomGenerator random(42);
    for (int round = 0; round < 30; ++round) {
        QVector<KeyValues> table;
        for (int r = 0; r < 300; ++r) {
            KeyValues key;
            for (const QString &type : types)
                key.append(randomValue(random, type));
            table.append(key);
        }
        // `std::unique` removes only neighbours that are equal, so the sort has to come first. The
        // later steps also rely on the sorted table: `selected` is filled in key order, and the
        // final loop walks the keys upwards.
        std::sort(table.begin(), table.end(), [&keys](const KeyValues &a, const KeyValues &b) {
            return compareKeys(a, b, keys) < 0;
        });
        table.erase(std::unique(table.begin(), table.end(),
                                [&keys](const KeyValues &a, const KeyValues &b) {
                                    return compareKeys(a, b, keys) == 0;
                                }),
                    table.end());

        // Split ranges until every part holds at most a block, as the run does.
        QList<KeyRange> done;
        QList<KeyRange> todo{KeyRange()};
        QList<double> todoRows{expectedRows};
        int splits = 0;
        while (!todo.isEmpty()) {
            const KeyRange range = todo.takeFirst();
            const double rows = todoRows.takeFirst();
            QVector<KeyValues> selected;
            for (const KeyValues &k : std::as_const(table))
                if (inRange(k, range, keys))
                    selected.append(k);
            // A part that fits is finished. Beyond this point there are more than `blockSize`
            // rows, so the sample below always has its full `blockSize + 1`.
            if (selected.size() <= blockSize) {
                done.append(range);
                continue;
            }
            if (!sampleIsSmallestKeys)
                std::shuffle(selected.begin(), selected.end(), *QRandomGenerator::global());
            const QVector<KeyValues> sample = selected.mid(0, blockSize + 1);
            // The count passed on is at least twice the sample. With blocks of 7 the sample has 8
            // rows, so an estimate of 8 is raised to 16.
            const Split s =
                split(range, sample, keys, std::max(rows, 2.0 * sample.size()), blockSize);
            // Equal keys were removed from the table, so a duplicate reported here would be false.
            QVERIFY(!s.duplicateKey);
            // A single part would be no progress: the same range could come back for ever.
            QVERIFY(s.parts.size() >= 2);
            QCOMPARE(s.expectedRows.size(), s.parts.size());
            // Turns a splitting that never ends into a failed test instead of a hang.
            QVERIFY(++splits < 2000);
            // Prepending from the last part to the first leaves the first in front. The lowest
            // range is thus always handled next, and `done` fills up in key order.
            for (qsizetype i = s.parts.size() - 1; i >= 0; --i) {
                todo.prepend(s.parts[i]);
                todoRows.prepend(s.expectedRows[i]);
            }
        }
        int last = -1;
        for (int r = 0; r < table.size(); ++r) {
            int in = -1;
            for (int p = 0; p < done.size(); ++p) {
                // All parts are tried, without stopping at the first match, so that an overlap is
                // found as well as a gap.
                if (inRange(table[r], done[p], keys)) {
                    QVERIFY2(in < 0, "a key in two parts");
                    in = p;
                }
            }
            QVERIFY2(in >= 0, "a key in no part");
            // Keys go upwards here, so the index of their part may stay or grow but never fall.
            QVERIFY2(in >= last, "parts out of key order");
            last = in;
        }
    }
}

// The first 1,001 of 100,000 numbered keys came back. In key order they are most likely the
// first rows of the range (a database that reads by key): every part then holds about half a
// block. In another order they are a spread over the range, each standing for about 100 rows.
void TestKeyRange::partsFollowTheDensityTheSampleShows_data()
{
    QTest::addColumn<bool>("inKeyOrder");
    QTest::addColumn<int>("keysAPart"); // key values a part spans, about
    // Half a block of 1,000 rows, with one row for each key value.
    QTest::newRow("in key order") << true << 500;
    // Each sampled key stands for about 100 rows, so half a block of 500 rows spans 5 key values.
    QTest::newRow("in another order") << false << 5;
}

void TestKeyRange::partsFollowTheDensityTheSampleShows()
{
    QFETCH(bool, inKeyOrder);
    QFETCH(int, keysAPart);
    const QVector<KeyField> keys = keyFields({"N"});
    QVector<KeyValues> sample;
    for (int i = 0; i <= 1000; ++i)
        sample.append({QString::number(i).rightJustified(10, u'0')});
    // The same keys in reverse: only their order tells the two cases apart.
    if (!inKeyOrder)
        std::reverse(sample.begin(), sample.end());
    const Split s = split(KeyRange(), sample, keys, 100000, 1000);
    // At least two parts with an upper bound are then measured below.
    QVERIFY(s.parts.size() >= 3);
    // Every bounded part spans about as many key values as expected; the last one is open.
    qint64 lower = 0;
    for (qsizetype i = 0; i + 1 < s.parts.size(); ++i) {
        QVERIFY(s.parts[i].upper);
        const qint64 upper = s.parts[i].upper->toLongLong();
        // Allows a factor of two either way: 250 to 1,000 values where 500 are expected, 3 to 10
        // where 5 are.
        QVERIFY2(2 * (upper - lower) >= keysAPart && upper - lower <= 2 * keysAPart,
                 qPrintable(QStringLiteral("part %1 spans %2").arg(i).arg(upper - lower)));
        lower = upper;
    }
    // Keys above the largest one sampled must still belong to a part.
    QVERIFY(!s.parts.constLast().upper);
}

void TestKeyRange::splitOfOneValueGoesOneFieldDeeper()
{
    const QVector<KeyField> keys = keyFields({"C", "N"});
    KeyRange range;
    range.lower = KeyRange::Lower{QStringLiteral("A"), true};
    QVector<KeyValues> sample;
    // Eight rows, one more than the block of 7, all with the same K1: no cut within that field can
    // divide them.
    for (int i = 0; i < 8; ++i)
        sample.append({QStringLiteral("B"), QString::number(i).rightJustified(3, u'0')});
    const Split s = split(range, sample, keys, 100, 7);
    // The parts are K1 from 'A' to below 'B', K1 equal to 'B' with K2 free, and K1 above 'B'. The
    // outer two matter although the sample shows no key there, since it need not show every value.
    QCOMPARE(s.parts.size(), 3);
    KeyRange below = range;
    below.upper = QStringLiteral("B");
    KeyRange deeper;
    deeper.prefix = {QStringLiteral("B")};
    KeyRange above = range;
    above.lower = KeyRange::Lower{QStringLiteral("B"), false};
    QCOMPARE(s.parts[0], below);
    QCOMPARE(s.parts[1], deeper);
    QCOMPARE(s.parts[2], above);

    // Nothing below a value the range starts at.
    range.lower = KeyRange::Lower{QStringLiteral("B"), true};
    const Split from = split(range, sample, keys, 100, 7);
    QCOMPARE(from.parts.size(), 2);
    QCOMPARE(from.parts[0], deeper);
}

void TestKeyRange::duplicateKeysAreNoKey()
{
    const QVector<KeyField> keys = keyFields({"C", "C"});
    KeyRange range;
    range.prefix = {QStringLiteral("A")};
    // Five rows, one more than the block of 4, equal in every key field. Going a field deeper
    // cannot separate them, so `split()` has to report it and `sortedByKey()` returns no order.
    const QVector<KeyValues> sample(5, KeyValues{QStringLiteral("A"), QStringLiteral("x")});
    QVERIFY(split(range, sample, keys, 100, 4).duplicateKey);
    QVERIFY(!sortedByKey(sample, keys).has_value());
}

void TestKeyRange::rowsSortedByKey()
{
    const QVector<KeyField> keys = keyFields({"C", "P"});
    const QVector<KeyValues> rows = {{"B", "-1"}, {"A", "10"}, {"B", "-20"}, {"A", "9"}};
    const std::optional<QVector<int>> order = sortedByKey(rows, keys);
    QVERIFY(order.has_value());
    // The result lists row indexes, not rows: A 9 is row 3, A 10 row 1, B -20 row 2 and B -1 row
    // 0. Sorted as text, the 10 would come before the 9.
    QCOMPARE(*order, (QVector<int>{3, 1, 2, 0}));
}

QTEST_GUILESS_MAIN(TestKeyRange)
#include "tst_keyrange.moc"
