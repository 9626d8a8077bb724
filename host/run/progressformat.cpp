/*
 * Turns row counts and milliseconds into the texts of a terminal progress line. line and summary
 * build on grouped, duration and one shared rate, which is the mean since the start and not the
 * current speed. Nothing is kept between calls.
 */
#include "progressformat.h"

#include <algorithm>

namespace progressformat {

namespace {

constexpr int barMinimum = 10;
constexpr int barMaximum = 30;

// Times below a millisecond count as one, which keeps the division defined: 500 rows at 0 ms give
// 500,000 rows/s.
quint64 ratePerSecond(quint64 rows, qint64 elapsedMs)
{
    const double seconds = double(std::max<qint64>(elapsedMs, 1)) / 1000.0;
    return quint64(double(rows) / seconds);
}

} // namespace

QString grouped(quint64 value)
{
    QString digits = QString::number(value);
    // Works from the right so that the positions still to come stay valid: 1234567 becomes
    // 1234,567 and then 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

QString duration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s));
    return QStringLiteral("%1:%2").arg(m).arg(two(s));
}

QString line(quint64 rows, qint64 total, qint64 elapsedMs, int width)
{
    const quint64 rate = ratePerSecond(rows, elapsedMs);
    if (total < 0)
        return QStringLiteral("%1 rows, %2 rows/s, %3")
            .arg(grouped(rows), grouped(rate), duration(elapsedMs / 1000));

    // A table that grew while it was read has at least the rows that came.
    const quint64 expected = std::max(quint64(total), rows);
    // An empty table counts as complete, which avoids dividing zero by zero.
    const double share = expected == 0 ? 1.0 : double(rows) / double(expected);
    // Rounding must not show 100% before the last row.
    const int percent = rows < expected ? std::min(99, int(share * 100.0)) : 100;
    QString text =
        QStringLiteral("%1 of %2 rows (%3%), %4 rows/s")
            .arg(grouped(rows), grouped(expected), QString::number(percent), grouped(rate));
    // With rows outstanding and a rate of 0 there is nothing to estimate from, so the time left is
    // omitted.
    if (rate > 0 || rows == expected) {
        // Capped so that the figure stays a number of seconds whatever the total.
        const double left = rate > 0 ? std::min(double(expected - rows) / double(rate), 1e15) : 0;
        text += QStringLiteral(", %1 left").arg(duration(qint64(left)));
    }

    const int room = width - 1 - int(text.size()) - 3; // " [" and "]", and the last column
    if (room >= barMinimum) {
        const int bar = std::min(room, barMaximum);
        // At 250 of 1,000 rows a bar of 30 gets int(7.5) = 7 marks; one dot remains until the last
        // row.
        const int filled = rows < expected ? std::min(bar - 1, int(share * bar)) : bar;
        text += QStringLiteral(" [") + QString(filled, u'#') + QString(bar - filled, u'.') +
                QStringLiteral("]");
    }
    return text;
}

QString summary(quint64 rows, qint64 elapsedMs, const QString &outcome)
{
    // Tenths are cut, not rounded: 12,345 ms is shown as 12.3 s, while 75,000 ms reaches the
    // minute and becomes 1:15.
    const qint64 tenths = std::max<qint64>(elapsedMs, 0) / 100;
    const QString time = tenths < 600 ? QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10)
                                      : duration(tenths / 10);
    return QStringLiteral("%1 rows in %2, %3 rows/s (%4)")
        .arg(grouped(rows), time, grouped(ratePerSecond(rows, elapsedMs)), outcome);
}

} // namespace progressformat
