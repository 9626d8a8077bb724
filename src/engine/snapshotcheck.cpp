/*
 * Matches the rows of separately read column groups by key, finds the rows that differ between two
 * readings, and builds the conditions and lots that select keys again. Keys are compared as one
 * joined text, looked up in hash tables that lead to line numbers, so the row results are indexes
 * into the caller's readings and not copies. TornRows alone keeps state: it sums the rows given to
 * it and words the warning from that sum.
 */
#include "snapshotcheck.h"

#include "sap/abapliteral.h"

#include <QHash>

#include <algorithm>

namespace SnapshotCheck {

namespace {

// Within one table reading a value has one text, so keys can be matched by their texts.
QString keyId(const QStringList &key)
{
    // The NUL between the values keeps the keys ("AB", "C") and ("A", "BC") apart, which a plain
    // join would make equal.
    return key.join(QChar(0));
}

// Gives up on a repeated key, since one line number cannot stand for two rows.
std::optional<QHash<QString, int>> lineOfKey(const QVector<QStringList> &keys)
{
    QHash<QString, int> lines;
    lines.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (lines.contains(keyId(keys[i])))
            return std::nullopt;
        lines.insert(keyId(keys[i]), int(i));
    }
    return lines;
}

QString oneKey(const QStringList &fieldNames, const QStringList &key)
{
    QStringList parts;
    // Names and values pair up by position, and the shorter list ends the condition.
    for (qsizetype f = 0; f < fieldNames.size() && f < key.size(); ++f)
        parts.append(fieldNames[f] + QStringLiteral(" = ") + abapLiteral(key[f]));
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

std::optional<QVector<QVector<int>>> commonRows(const QVector<QVector<QStringList>> &groupKeys,
                                                const QVector<int> &firstOrder)
{
    const qsizetype groups = groupKeys.size();
    QVector<QHash<QString, int>> lines(groups);
    // Group 0 needs no table, because firstOrder names its lines directly. With a single group the
    // result is firstOrder itself.
    for (qsizetype g = 1; g < groups; ++g) {
        std::optional<QHash<QString, int>> found = lineOfKey(groupKeys[g]);
        if (!found)
            return std::nullopt;
        lines[g] = std::move(*found);
    }
    QVector<QVector<int>> result(groups);
    QVector<int> row(groups);
    for (const int first : firstOrder) {
        const QString id = keyId(groupKeys[0][first]);
        row[0] = first;
        bool everywhere = true;
        for (qsizetype g = 1; g < groups && everywhere; ++g) {
            const auto at = lines[g].constFind(id);
            everywhere = at != lines[g].constEnd();
            if (everywhere)
                row[g] = *at;
        }
        if (!everywhere)
            continue;
        // Appended for all groups or for none, so index i means the same row in every list. With
        // keys A, B, C in group 0, keys C, A in group 1 and the order 0, 1, 2, B drops out and the
        // lists are {0, 2} and {1, 0}.
        for (qsizetype g = 0; g < groups; ++g)
            result[g].append(row[g]);
    }
    return result;
}

QVector<int> changedRows(const Reading &before, const Reading &after)
{
    QHash<QString, int> later;
    later.reserve(after.keys.size());
    for (qsizetype i = 0; i < after.keys.size(); ++i)
        later.insert(keyId(after.keys[i]), int(i));
    QVector<int> changed;
    for (qsizetype i = 0; i < before.keys.size(); ++i) {
        const auto at = later.constFind(keyId(before.keys[i]));
        // The missing key is tested first, as *at may not be read at the end. A key found in
        // `after` alone is not reported.
        if (at == later.constEnd() || before.lines[i] != after.lines[*at])
            changed.append(int(i));
    }
    return changed;
}

QString keySetCondition(const QStringList &fieldNames, const QVector<QStringList> &keys)
{
    if (keys.isEmpty() || fieldNames.isEmpty())
        return QString();
    QStringList terms;
    terms.reserve(keys.size());
    // One key field gives the short form ( F IN ( a , b ) ); several need a term per key, as in (
    // ( F = a AND G = b ) OR ( F = c AND G = d ) ).
    if (fieldNames.size() == 1) {
        for (const QStringList &key : keys)
            terms.append(abapLiteral(key.value(0)));
        return QStringLiteral("( ") + fieldNames[0] + QStringLiteral(" IN ( ") +
               terms.join(QStringLiteral(" , ")) + QStringLiteral(" ) )");
    }
    for (const QStringList &key : keys)
        terms.append(QStringLiteral("( ") + oneKey(fieldNames, key) + QStringLiteral(" )"));
    return QStringLiteral("( ") + terms.join(QStringLiteral(" OR ")) + QStringLiteral(" )");
}

QVector<QVector<QStringList>> inLots(const QVector<QStringList> &keys, int perCall)
{
    // A lot of 0 keys would keep the loop from advancing, so the least is 1. Seven keys at 3 per
    // call make lots of 3, 3 and 1.
    const qsizetype size = std::max(1, perCall);
    QVector<QVector<QStringList>> lots;
    for (qsizetype i = 0; i < keys.size(); i += size)
        lots.append(keys.mid(i, size));
    return lots;
}

QString withThousands(qint64 count)
{
    const bool negative = count < 0;
    // The sign is put back at the end; counted as a digit, it would turn -123 into "-,123".
    QString digits = QString::number(count).remove(u'-');
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return negative ? QStringLiteral("-") + digits : digits;
}

void TornRows::add(const QVector<QStringList> &keysInKeyOrder)
{
    if (keysInKeyOrder.isEmpty())
        return;
    // Taken from the first batch that is not empty, so batches must arrive in key order.
    if (rows == 0)
        first = keysInKeyOrder.constFirst();
    rows += keysInKeyOrder.size();
}

QString TornRows::warning(const QString &table) const
{
    if (rows == 0)
        return QString();
    if (rows == 1)
        return QStringLiteral("1 row of table %1 changed while its columns were read and may "
                              "combine two moments; it has the key %2.")
            .arg(table, first.join(u' '));
    // One arg() call with all the texts fills the places in a single pass, so a percent sign in a
    // key is not taken for a placeholder.
    return QStringLiteral("%1 rows of table %2 changed while their columns were read and may "
                          "combine two moments; the first has the key %3.")
        .arg(withThousands(rows), table, first.join(u' '));
}

} // namespace SnapshotCheck
