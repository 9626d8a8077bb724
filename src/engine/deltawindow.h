#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The rows a run that reads changed rows only asks for, fixed before its first row: from lo to
// hi, both included, in the server's local time (date and time fields) and in UTC (timestamp
// fields). Times are whole seconds, kept as UTC QDateTimes in either frame.
struct DeltaWindow
{
    // No lo: every row up to hi (a first run, or no mark kept).
    bool fromStart = true;
    QDateTime loLocal;
    QDateTime hiLocal;
    QDateTime loUtc;
    QDateTime hiUtc;
    // The server's offset from UTC when the window was fixed.
    qint32 offsetSeconds = 0;
};

// What fixes a window: the client's UTC clock, the server's offset from UTC and the overlap.
struct DeltaClock
{
    QDateTime utcNow;
    qint32 offsetSeconds = 0;
    qint32 overlapMinutes = 60;
    // The server's offset is known: watermarks in its local time. Without it (timestamps
    // only) the local times stay null.
    bool serverZone = true;
};

// The delay kept behind the clock for commits still under way: a quarter of the overlap, at
// least a minute.
qint32 deltaSafetyMinutes(qint32 overlapMinutes);

// The window after the previous mark (empty: from the start). A mark that cannot be used (not
// one getIncrementalMark gave, or a hi in the future of the clock) gives no window and the
// reason in error, naming it.
std::optional<DeltaWindow> deltaWindow(const DeltaClock &clock, const QJsonObject &previousMark,
                                       QString &error);

// The mark that the next run's lo is taken from: "lo" and "hi" to show (in UTC, with " UTC",
// when utcShown), "hiLocal" (with the server's zone) and "hiUtc" as YYYYMMDDHHMMSS, and the
// offset in minutes.
QJsonObject deltaMark(const DeltaWindow &window, bool utcShown);

// "2026-12-26 03:15:00".
QString deltaTimeText(const QDateTime &time);
