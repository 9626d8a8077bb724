#pragma once

#include <QString>

// The texts of orvanto-run's progress line, as pure functions of the figures.
namespace progressformat {

// 1234567 as "1,234,567".
QString grouped(quint64 value);
// Seconds as "m:ss", or "h:mm:ss" from an hour on.
QString duration(qint64 seconds);

// The line while the run goes. total is -1 when unknown; with a known total the line shows the
// share, the time left and, when `width` columns leave room, a bar.
QString line(quint64 rows, qint64 total, qint64 elapsedMs, int width);
// The last line: the rows, the time, the mean rate and how the run ended.
QString summary(quint64 rows, qint64 elapsedMs, const QString &outcome);

} // namespace progressformat
