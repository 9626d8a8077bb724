/*
 * Computes how many key ranges fit into the connection budget, words the messages for plans that
 * do not fit, and lowers the number of parallel reads when the server is full. rangesAtOnce works
 * from the plan's numbers alone, while ParallelReads keeps count during the run.
 */
#include "connectionbudget.h"

#include <algorithm>

namespace ConnectionBudget {

// With a budget of 10, 1 held and 3 groups, 9 connections are left, so up to 3 ranges run at once;
// parallelReads 2 would make it 2. A budget outside the limits is clamped first.
int rangesAtOnce(int budget, int held, int groups, int parallelReads)
{
    const int room = std::clamp(budget, minConnections, maxConnections) - std::max(0, held);
    const int perRange = std::max(1, groups);
    if (room < perRange)
        return 0;
    // The inner max keeps the upper bound from falling below 1, which std::clamp requires.
    return std::clamp(room / perRange, 1, std::max(1, parallelReads));
}

QString groupsExceedBudget(int groups, int budget)
{
    return QStringLiteral("Error: the columns of one row need %1 connections at once, one per "
                          "column group, and at most %2 are allowed (\"At most N connections\"). "
                          "Allow more connections, extract fewer columns, or set maxCharOneRow "
                          "to the DATA line width of the function so that fewer groups are "
                          "needed.")
        .arg(groups)
        .arg(budget);
}

QString tooManyGroups(int groups, int fields, qint64 rowWidth, int maxCharOneRow,
                      const QString &function)
{
    return QStringLiteral("Error: the %1 columns (%2 characters a row) would need %3 connections "
                          "with maxCharOneRow %4; at most %5 are opened. Set maxCharOneRow to the "
                          "DATA line width of the function '%6' (512 for the standard readers, up "
                          "to 4096), or extract fewer columns.")
        .arg(fields)
        .arg(rowWidth)
        .arg(groups)
        .arg(maxCharOneRow)
        .arg(maxColumnGroups)
        .arg(function);
}

QString fewerRangesNotice(int ranges, int parallelReads, int groups, int budget)
{
    return QStringLiteral("SAP Extraction: reading %1 key ranges at once instead of %2: each "
                          "takes %3 connections, and at most %4 are allowed.")
        .arg(ranges)
        .arg(parallelReads)
        .arg(groups)
        .arg(budget);
}

bool serverIsFull(const QString &key, const QString &message)
{
    return key.contains(QLatin1String("WP_QUEUE_TIME_OUT"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("conversations exceeded"), Qt::CaseInsensitive);
}

bool ParallelReads::giveUpOne()
{
    // The last read is never given up, and a refusal leaves givenUp alone, so it causes no
    // warning.
    if (active <= 1)
        return false;
    --active;
    ++givenUp;
    return true;
}

// Reports the count at the time of the call: if 4 reads lost two before the first call, it names
// 2. Reads given up later are not reported.
QString ParallelReads::takeWarning(const QString &table)
{
    if (warned || givenUp == 0)
        return QString();
    warned = true;
    return QStringLiteral("Warning: the SAP server has no room for another parallel read of "
                          "table %1 (no free work process or no more connections): reading %2 "
                          "key ranges at once from now on.")
        .arg(table)
        .arg(active);
}

} // namespace ConnectionBudget
