/*
 * Packs the fields into lines widest first, each into the first group with room, then puts every
 * group back into field order.
 */
#include "columngroups.h"

#include <hosthelpers.h>

#include <algorithm>
#include <vector>

QList<QList<int>> groupColumns(const QVector<SAPField> &fields, int maxCharOneRow)
{
    const int n = int(fields.size());
    std::vector<int> keys(static_cast<size_t>(n)), indices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        indices[size_t(i)] = i;
        // Negated, so that ascending keys put the widest field first.
        keys[size_t(i)] = -fields[i].length;
    }
    if (n > 0)
        sortIntInt(keys.data(), indices.data(), 0, n);

    QList<QList<int>> groups(1);
    QList<qint64> widths(1, 0);
    for (int i : indices) {
        const qint64 length = fields[i].length;
        qsizetype g = 0;
        // With 512 characters, lengths 300, 250 and 200 give the groups {0, 2} and {1}.
        while (g < groups.size() && widths[g] + length > maxCharOneRow)
            ++g;
        if (g == groups.size()) {
            groups.append(QList<int>());
            widths.append(0);
        }
        groups[g].append(i);
        widths[g] += length;
    }
    // Only group 0 can be empty, as later groups start with a field.
    if (groups.size() > 1 && groups[0].isEmpty())
        groups.removeFirst();
    for (QList<int> &group : groups)
        std::sort(group.begin(), group.end());
    return groups;
}
