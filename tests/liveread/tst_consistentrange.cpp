// One key range read over several column groups while a writer changes the table between the
// calls: the rows delivered, the rows left out, the rows named as torn, and the calls it takes.
#include "engine/consistentrange.h"

#include <QMap>
#include <QTest>

#include <deque>
#include <numeric>

using namespace ConsistentRange;

namespace {

using Keys = QVector<QStringList>;

// A table of one-field keys whose row holds one cell per column group, "K3 :v02:1" for key K3,
// version 2, group 1. A change writes a new version into every group of the row, so the
// version is also a watermark that every group's line carries after its key.
struct Table
{
    int groups = 3;
    int blockRows = 100;
    QMap<QString, int> versions;       // key -> version
    std::deque<QVector<QString>> kept; // the lines of every answer, for the views
    int calls = 0;
    // The groups' answers say where the key and the watermark end, for the check by watermark.
    bool carried = false;
    static constexpr int carriedUnits = 7;
    // Called before each call, with the number of calls made so far.
    std::function<void(Table &, int)> writer;

    static QString cell(const QString &key, int group, int version)
    {
        return QStringLiteral("%1:v%2:%3").arg(key, -3).arg(version, 2, 10, QChar(u'0')).arg(group);
    }

    std::optional<GroupAnswer> answer(int group, const Keys *keys)
    {
        if (writer)
            writer(*this, calls);
        ++calls;
        GroupAnswer answer;
        answer.answer = int(kept.size());
        kept.emplace_back();
        // Lines come back in reverse key order, as an index read backwards would give them.
        for (auto it = versions.constEnd(); it != versions.constBegin();) {
            --it;
            if (keys && !keys->contains(QStringList{it.key()}))
                continue;
            kept.back().append(cell(it.key(), group, it.value()));
            answer.keys.append({it.key()});
        }
        answer.full = !keys && answer.keys.size() > blockRows;
        answer.carriedUnits = carried ? carriedUnits : 0;
        for (const QString &line : kept.back())
            answer.lines.append(line);
        return answer;
    }

    // The version of each group's cell of a delivered row.
    QList<int> versionsOf(const Result &r, qsizetype row) const
    {
        QList<int> v;
        for (int g = 0; g < groups; ++g) {
            const Line &line = r.rows[g][row];
            const QString &text = kept[size_t(line.answer)][line.line];
            QTest::qVerify(text.startsWith(r.keys[row].constFirst().leftJustified(3) + u':'),
                           "a row's key", "", __FILE__, __LINE__);
            v.append(text.section(u':', 1, 1).mid(1).toInt());
        }
        return v;
    }
};

std::optional<QVector<int>> byKey(const Keys &keys)
{
    QVector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&keys](int a, int b) { return keys[a].constFirst() < keys[b].constFirst(); });
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (keys[order[i - 1]] == keys[order[i]])
            return std::nullopt;
    }
    return order;
}

enum class Writer
{
    Quiet,
    ChangeAfterFirstGroup,  // K5 changes between the calls of group 0 and group 1
    ChangeAfterSecondGroup, // K5 changes between groups 1 and 2: group 0's columns stay old
    Hot,                    // K3 changes before every call
    DeleteAfterFirstGroup,  // K2
    InsertAfterFirstGroup,  // K99
    ChangeAndDelete,        // K5 changes after group 0, and is deleted before its re-read
};

void write(Writer writer, Table &t, int calls)
{
    switch (writer) {
    case Writer::Quiet:
        break;
    case Writer::ChangeAfterFirstGroup:
        if (calls == 1)
            t.versions[QStringLiteral("K5")] = 2;
        break;
    case Writer::ChangeAfterSecondGroup:
        if (calls == 2)
            t.versions[QStringLiteral("K5")] = 2;
        break;
    case Writer::Hot:
        ++t.versions[QStringLiteral("K3")];
        break;
    case Writer::DeleteAfterFirstGroup:
        if (calls == 1)
            t.versions.remove(QStringLiteral("K2"));
        break;
    case Writer::InsertAfterFirstGroup:
        if (calls == 1)
            t.versions[QStringLiteral("K99")] = 1;
        break;
    case Writer::ChangeAndDelete:
        if (calls == 1)
            t.versions[QStringLiteral("K5")] = 2;
        if (calls == 5)
            t.versions.remove(QStringLiteral("K5"));
        break;
    }
}

} // namespace

class TestConsistentRange : public QObject
{
    Q_OBJECT

private slots:
    void snapshotRules_data();
    void snapshotRules();
    void aFullAnswerSplits();
    void aKeyTwiceIsNoKey();
    void changedKeysAreReadInLots();
};

void TestConsistentRange::snapshotRules_data()
{
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("writer");
    QTest::addColumn<QStringList>("missing"); // keys of K1..K9 (and K99) not delivered
    QTest::addColumn<QStringList>("torn");
    QTest::addColumn<bool>("mixedAllowed"); // a row of two versions may be delivered
    QTest::addColumn<int>("calls");
    QTest::addColumn<bool>("carried"); // the groups carry the watermark, compared across them

    auto row = [](const char *name, int groups, bool check, int retries, Writer writer,
                  QStringList missing, QStringList torn, bool mixed, int calls,
                  bool carried = false) {
        QTest::newRow(name) << groups << check << retries << int(writer) << missing << torn << mixed
                            << calls << carried;
    };
    const QStringList none;
    // The check costs groups - 1 calls on a quiet table.
    row("quiet, three groups", 3, true, 5, Writer::Quiet, {"K99"}, none, false, 5);
    row("quiet, one group", 1, true, 5, Writer::Quiet, {"K99"}, none, false, 1);
    row("quiet, check off", 3, false, 5, Writer::Quiet, {"K99"}, none, false, 3);
    // Found by the second reading of group 0, read again by key: 5 + 5 calls.
    row("a change between groups 0 and 1", 3, true, 5, Writer::ChangeAfterFirstGroup, {"K99"}, none,
        false, 10);
    // Group 0 holds the old columns, which only its second reading can tell.
    row("a change between groups 1 and 2", 3, true, 5, Writer::ChangeAfterSecondGroup, {"K99"},
        none, false, 10);
    row("a change, two groups", 2, true, 5, Writer::ChangeAfterFirstGroup, {"K99"}, none, false, 6);
    row("a change, no retry: named", 3, true, 0, Writer::ChangeAfterFirstGroup, {"K99"}, {"K5"},
        true, 5);
    row("a change, check off: not seen", 3, false, 5, Writer::ChangeAfterFirstGroup, {"K99"}, none,
        true, 3);
    row("a hot row is named after the retries", 3, true, 2, Writer::Hot, {"K99"}, {"K3"}, true, 15);
    row("a row deleted between the groups is left out", 3, true, 5, Writer::DeleteAfterFirstGroup,
        {"K2", "K99"}, none, false, 5);
    row("a row inserted between the groups is left out", 3, true, 5, Writer::InsertAfterFirstGroup,
        {"K99"}, none, false, 5);
    row("a changed row deleted before its re-read is left out", 3, true, 5, Writer::ChangeAndDelete,
        {"K5", "K99"}, none, false, 10);
    // With the watermark, no group is read twice: only the changed rows are read again by key.
    row("quiet, watermark", 3, true, 5, Writer::Quiet, {"K99"}, none, false, 3, true);
    row("a change between groups 0 and 1, watermark", 3, true, 5, Writer::ChangeAfterFirstGroup,
        {"K99"}, none, false, 8, true);
    row("a change between groups 1 and 2, watermark", 3, true, 5, Writer::ChangeAfterSecondGroup,
        {"K99"}, none, false, 8, true);
    row("a hot row, watermark", 3, true, 2, Writer::Hot, {"K99"}, {"K3"}, true, 13, true);
    row("a row deleted between the groups, watermark", 3, true, 5, Writer::DeleteAfterFirstGroup,
        {"K2", "K99"}, none, false, 3, true);
    row("a changed row deleted before its re-read, watermark", 3, true, 5, Writer::ChangeAndDelete,
        {"K5", "K99"}, none, false, 8, true);
    row("a change, check off, watermark: not seen", 3, false, 5, Writer::ChangeAfterFirstGroup,
        {"K99"}, none, true, 3, true);
}

void TestConsistentRange::snapshotRules()
{
    QFETCH(int, groups);
    QFETCH(bool, check);
    QFETCH(int, retries);
    QFETCH(int, writer);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, torn);
    QFETCH(bool, mixedAllowed);
    QFETCH(int, calls);
    QFETCH(bool, carried);

    Table table;
    table.groups = groups;
    table.carried = carried;
    for (int k = 1; k <= 9; ++k)
        table.versions[QStringLiteral("K%1").arg(k)] = 1;
    table.writer = [writer](Table &t, int n) { write(Writer(writer), t, n); };
    const Settings settings{groups, check, retries, 100, carried};
    const Result r = read(
        settings, [&table](int g, const Keys *keys) { return table.answer(g, keys); }, byKey);

    QCOMPARE(r.outcome, Result::Outcome::Read);
    QStringList expected;
    for (int k = 1; k <= 9; ++k)
        expected.append(QStringLiteral("K%1").arg(k));
    expected.append(QStringLiteral("K99"));
    for (const QString &m : missing)
        expected.removeAll(m);
    QStringList delivered;
    for (const QStringList &key : r.keys)
        delivered.append(key.constFirst());
    QCOMPARE(delivered, expected); // in key order, each once
    QStringList named;
    for (const QStringList &key : r.torn)
        named.append(key.constFirst());
    QCOMPARE(named, torn);
    QCOMPARE(table.calls, calls);

    bool mixed = false;
    for (qsizetype i = 0; i < r.keys.size(); ++i) {
        const QList<int> v = table.versionsOf(r, i);
        const bool oneVersion = std::all_of(v.begin(), v.end(), [&v](int x) { return x == v[0]; });
        mixed = mixed || !oneVersion;
        if (!oneVersion)
            QVERIFY2(mixedAllowed, qPrintable(r.keys[i].constFirst()));
        // An untouched row is the database's.
        if (r.keys[i].constFirst() != u"K3" && r.keys[i].constFirst() != u"K5")
            QCOMPARE(v.constFirst(), 1);
        else if (oneVersion && r.keys[i].constFirst() == u"K5")
            QCOMPARE(v.constFirst(), table.versions.value(QStringLiteral("K5"), 2));
    }
}

void TestConsistentRange::aFullAnswerSplits()
{
    Table table;
    table.blockRows = 5;
    for (int k = 1; k <= 5; ++k)
        table.versions[QStringLiteral("K%1").arg(k)] = 1;
    // Inserts make the second group's answer full.
    table.writer = [](Table &t, int n) {
        if (n == 1)
            t.versions[QStringLiteral("K6")] = 1;
    };
    const Result r = read(
        {3, true, 5, 100}, [&table](int g, const Keys *keys) { return table.answer(g, keys); },
        byKey);
    QCOMPARE(r.outcome, Result::Outcome::Full);
    QCOMPARE(r.fullGroup, 1);
    QCOMPARE(r.fullKeys.size(), 6);
    QCOMPARE(table.calls, 2);
}

void TestConsistentRange::aKeyTwiceIsNoKey()
{
    auto twice = [](int, const Keys *) {
        GroupAnswer a;
        a.answer = 0;
        a.keys = {{"A"}, {"A"}};
        a.lines = {u"A x", u"A y"};
        return std::optional<GroupAnswer>(a);
    };
    QCOMPARE(read({2, true, 5, 100}, twice, byKey).outcome, Result::Outcome::DuplicateKey);
    int calls = 0;
    auto ended = [&calls](int, const Keys *) {
        ++calls;
        return std::optional<GroupAnswer>();
    };
    QCOMPARE(read({2, true, 5, 100}, ended, byKey).outcome, Result::Outcome::Ended);
    QCOMPARE(calls, 1);
}

void TestConsistentRange::changedKeysAreReadInLots()
{
    Table table;
    table.groups = 2;
    for (int k = 1; k <= 9; ++k)
        table.versions[QStringLiteral("K%1").arg(k)] = 1;
    int largestLot = 0;
    // Every row changes between the two groups' first calls.
    table.writer = [](Table &t, int n) {
        if (n == 1) {
            for (auto &v : t.versions)
                v = 2;
        }
    };
    const Result r = read(
        {2, true, 5, 4},
        [&](int g, const Keys *keys) {
            if (keys)
                largestLot = std::max(largestLot, int(keys->size()));
            return table.answer(g, keys);
        },
        byKey);
    QCOMPARE(r.outcome, Result::Outcome::Read);
    QCOMPARE(r.keys.size(), 9);
    QVERIFY(r.torn.isEmpty());
    QCOMPARE(largestLot, 4);
    // 3 calls over the range, then 3 lots (4, 4, 1) of 3 calls each.
    QCOMPARE(table.calls, 3 + 9);
    for (qsizetype i = 0; i < r.keys.size(); ++i)
        QCOMPARE(table.versionsOf(r, i), (QList<int>{2, 2}));
}

QTEST_GUILESS_MAIN(TestConsistentRange)
#include "tst_consistentrange.moc"
