/*
 * Sorts the server's abort keys and keeps a block size that can only shrink during a run. halve
 * goes through shrinkTo, which lowers `current` under the mutex; rows and settledNotice read it
 * under the same lock.
 */
#include "blocksizepolicy.h"

#include <algorithm>

BlockSizePolicy::Abort BlockSizePolicy::abortOf(const QString &key)
{
    if (key.contains(QLatin1String("TSV_TNEW_PAGE_ALLOC_FAILED"), Qt::CaseInsensitive))
        return Abort::TooLarge;
    // The whole key must match: WP_QUEUE_TIME_OUT contains this text but does not blame the block
    // size.
    if (key.compare(QLatin1String("TIME_OUT"), Qt::CaseInsensitive) == 0)
        return Abort::TooLong;
    return Abort::None;
}

BlockSizePolicy::BlockSizePolicy(int configuredRows)
    : configured(std::max(1, configuredRows)), current(configured)
{}

int BlockSizePolicy::rows() const
{
    std::lock_guard lock(mutex);
    return current;
}

BlockSizePolicy::Halving BlockSizePolicy::halve(int callRows, const QString &key)
{
    return shrinkTo(callRows, callRows / 2, key);
}

BlockSizePolicy::Halving BlockSizePolicy::shrinkTo(int callRows, int rows, const QString &key)
{
    Halving result;
    // Halving one row gives 0, so the result keeps rows 0 and `current` stays as it was.
    if (callRows <= 1 || rows < 1)
        return result;
    std::lock_guard lock(mutex);
    // A late abort cannot raise the size: if a call of 1000 rows fails when `current` is 250, its
    // half of 500 is ignored.
    current = std::min(current, rows);
    result.rows = current;
    if (!warned) {
        warned = true;
        result.warning = QStringLiteral("The SAP server aborted a call of %1 rows (%2); reading "
                                        "blocks of %3 rows from now on.")
                             .arg(callRows)
                             .arg(key)
                             .arg(current);
    }
    return result;
}

QString BlockSizePolicy::settledNotice() const
{
    std::lock_guard lock(mutex);
    if (current == configured)
        return QString();
    return QStringLiteral("SAP Extraction: the run settled on blocks of %1 rows, the most the "
                          "SAP server answered (maxExtractSize asks for %2). Setting it to %1 "
                          "saves the aborted calls.")
        .arg(current)
        .arg(configured);
}

QString BlockSizePolicy::rowNumberModeHint()
{
    return QStringLiteral(" Even a call of one row was aborted: in the row-number mode the server "
                          "reads every skipped row again at each call, so its time grows with "
                          "the rows already read. Switch on \"Read by key ranges\" to read the "
                          "table by its key instead.");
}
