/*
 * Writes a window's bounds as the text of a selection condition. The kind of a watermark, which
 * must be settled before, chooses between local and UTC times and the form of the literals. Both
 * ends are included, and a row counts when one of several watermarks falls inside the window; the
 * user's filter then narrows that result.
 */
#include "deltacondition.h"

#include <QStringList>

namespace {

QString quoted(const QString &value)
{
    return u'\'' + value + u'\'';
}

QString dateOf(const QDateTime &time)
{
    return time.date().toString(QStringLiteral("yyyyMMdd"));
}

QString timeOf(const QDateTime &time)
{
    return time.time().toString(QStringLiteral("HHmmss"));
}

// The pair after (lower) or before (upper) the moment, the moment included.
QString pairBound(const Watermark &mark, const QDateTime &moment, bool lower)
{
    // For CPUDT and CPUTM with a lower bound of 2026-12-26 03:15:00 this gives ( CPUDT >
    // '20261226' OR ( CPUDT = '20261226' AND CPUTM >= '031500' ) ). Two separate comparisons would
    // lose 01:00 on the 27th.
    const QString date = quoted(dateOf(moment));
    return QStringLiteral("( %1 %2 %3 OR ( %1 = %3 AND %4 %5 %6 ) )")
        .arg(mark.field, lower ? QStringLiteral(">") : QStringLiteral("<"), date, mark.timeField,
             lower ? QStringLiteral(">=") : QStringLiteral("<="), quoted(timeOf(moment)));
}

QString singleBound(const Watermark &mark, const QString &value, bool lower)
{
    return QStringLiteral("%1 %2 %3")
        .arg(mark.field, lower ? QStringLiteral(">=") : QStringLiteral("<="), value);
}

QString boundValue(const Watermark &mark, const QDateTime &moment)
{
    if (mark.kind == Watermark::Kind::Date)
        return quoted(dateOf(moment));
    const QString stamp = dateOf(moment) + timeOf(moment);
    // A packed field gets the bare number 20261226031500, a numeric text field the same digits in
    // quotes.
    return mark.numeric ? stamp : quoted(stamp);
}

QString markCondition(const Watermark &mark, const DeltaWindow &window)
{
    const bool utc = mark.kind == Watermark::Kind::Timestamp;
    const QDateTime &lo = utc ? window.loUtc : window.loLocal;
    const QDateTime &hi = utc ? window.hiUtc : window.hiLocal;
    QStringList bounds;
    if (mark.kind == Watermark::Kind::DateTime) {
        if (!window.fromStart)
            bounds.append(pairBound(mark, lo, true));
        bounds.append(pairBound(mark, hi, false));
    } else {
        // A date alone reads lo's whole day: the rows of the last day read come again.
        if (!window.fromStart)
            bounds.append(singleBound(mark, boundValue(mark, lo), true));
        bounds.append(singleBound(mark, boundValue(mark, hi), false));
    }
    return bounds.join(QStringLiteral(" AND "));
}

} // namespace

QString windowCondition(const QList<Watermark> &marks, const DeltaWindow &window)
{
    if (marks.size() == 1)
        return markCondition(marks.first(), window);
    QStringList each;
    for (const Watermark &mark : marks)
        each.append(QStringLiteral("( ") + markCondition(mark, window) + QStringLiteral(" )"));
    return each.join(QStringLiteral(" OR "));
}

QString filterWithWindow(const QString &userFilter, const QString &condition)
{
    const QString filter = userFilter.trimmed();
    if (filter.isEmpty())
        return condition;
    // Without the brackets an OR in the filter or between watermarks would bind more loosely than
    // this AND and let rows past the other side.
    return QStringLiteral("( %1 ) AND ( %2 )").arg(filter, condition);
}
