#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <optional>

// What keeps the rows of a key range from mixing two moments of a table that is written while
// it is read over one connection per column group. A key is the values of the key fields, in
// key order, as the DATA lines carry them.
namespace SnapshotCheck {

// The rows every group returned, in the order of firstOrder (group 0's lines in key order):
// result[g][i] is the line of group g that holds the i-th such row. A key that one group did not
// return was not there for the whole run, so its row is left out. Empty when a group returned
// one key twice.
std::optional<QVector<QVector<int>>> commonRows(const QVector<QVector<QStringList>> &groupKeys,
                                                const QVector<int> &firstOrder);

// One reading of a column group: each line's key and the line itself (key and columns).
struct Reading
{
    QVector<QStringList> keys;
    QVector<QStringView> lines;
};

// The lines of `before` whose row changed by the time of `after`: its line differs, or `after`
// no longer holds its key. Ascending.
QVector<int> changedRows(const Reading &before, const Reading &after);

// The condition that selects the rows of exactly these keys, in parentheses so that it can be
// joined to a filter with AND. fieldNames are the key fields. Empty for no key.
QString keySetCondition(const QStringList &fieldNames, const QVector<QStringList> &keys);

// The keys cut into lots of at most `perCall` keys, for one call each.
QVector<QVector<QStringList>> inLots(const QVector<QStringList> &keys, int perCall);

// A count with a comma between groups of three digits, as in 1,234.
QString withThousands(qint64 count);

// The rows that still changed after their re-reads, counted in the order the run delivers them
// (key order), so the first one added is the first by key.
class TornRows
{
public:
    void add(const QVector<QStringList> &keysInKeyOrder);
    qint64 count() const { return rows; }
    // The level-2 warning of the end of the run; empty when no row was torn.
    QString warning(const QString &table) const;

private:
    qint64 rows = 0;
    QStringList first;
};

} // namespace SnapshotCheck
