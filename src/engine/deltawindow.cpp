/*
 * Computes the time window of a run from the clock and the previous run's mark, and writes the
 * mark for the next one. The upper end stays a safety delay behind the clock; the lower end goes
 * back from the previous upper end by the overlap, so neighbouring windows share rows. Local times
 * are the server's wall clock stored in UTC QDateTimes, which keeps the client's own time zone out
 * of the arithmetic.
 */
#include "deltawindow.h"

#include <QJsonValue>

namespace {

const QString stampFormat = QStringLiteral("yyyyMMddHHmmss");

// A mark stores seconds, so milliseconds are dropped before anything is derived or compared.
QDateTime wholeSeconds(const QDateTime &time)
{
    QDateTime utc = time.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc;
}

QDateTime parseStamp(const QJsonValue &value)
{
    const QString text = value.toString();
    // A value that is missing or is no JSON string arrives here as an empty text and ends as a
    // null time too, which the caller tests with isValid.
    if (text.size() != 14)
        return {};
    // Apart, and as UTC: a local time that the client's zone skips would not parse.
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

// Whole-number division: an overlap of 60 gives 15 minutes, one of 7 gives 1, and 0 is still
// raised to 1.
qint32 deltaSafetyMinutes(qint32 overlapMinutes)
{
    return qMax(1, overlapMinutes / 4);
}

std::optional<DeltaWindow> deltaWindow(const DeltaClock &clock, const QJsonObject &previousMark,
                                       QString &error)
{
    DeltaWindow window;
    window.offsetSeconds = clock.offsetSeconds;
    const qint64 safety = qint64(deltaSafetyMinutes(clock.overlapMinutes)) * 60;
    const QDateTime now = wholeSeconds(clock.utcNow);
    window.hiUtc = now.addSecs(-safety);
    // With 02:15 UTC, an offset of 3600 seconds and an overlap of 60 minutes, hiUtc is 02:00 and
    // hiLocal 03:00 of the same day.
    if (clock.serverZone)
        window.hiLocal = now.addSecs(clock.offsetSeconds - safety);
    if (previousMark.isEmpty())
        return window;

    const QDateTime prevLocal = parseStamp(previousMark.value(QLatin1String("hiLocal")));
    const QDateTime prevUtc = parseStamp(previousMark.value(QLatin1String("hiUtc")));
    const QString utcText = previousMark.value(QLatin1String("hiUtc")).toVariant().toString();
    if (!clock.serverZone && !prevUtc.isValid()) {
        error = QStringLiteral("the mark of the previous run cannot be used: it holds no hiUtc "
                               "as YYYYMMDDHHMMSS (hiUtc '%1')")
                    .arg(utcText);
        return std::nullopt;
    }
    // The distance between the two times is the server's offset when the mark was made, so a day
    // or more means that they do not belong together.
    if (clock.serverZone && (!prevLocal.isValid() || !prevUtc.isValid() ||
                             qAbs(prevUtc.secsTo(prevLocal)) >= 24 * 3600)) {
        error =
            QStringLiteral("the mark of the previous run cannot be used: it holds no hiLocal "
                           "and hiUtc as YYYYMMDDHHMMSS less than a day apart (hiLocal '%1', "
                           "hiUtc '%2')")
                .arg(previousMark.value(QLatin1String("hiLocal")).toVariant().toString(), utcText);
        return std::nullopt;
    }
    // Compared with the clock itself, not with the new hi: a run started soon after the last one
    // may find the previous hi inside the safety delay, and that is accepted.
    if (prevUtc > now) {
        error = QStringLiteral("the mark of the previous run cannot be used: its hi %1 UTC is in "
                               "the future of the server's clock (%2 UTC)")
                    .arg(deltaTimeText(prevUtc), deltaTimeText(now));
        return std::nullopt;
    }
    const qint64 overlap = qint64(clock.overlapMinutes) * 60;
    window.fromStart = false;
    // Counted from the mark's own local time, not from its UTC time and today's offset, which may
    // have changed since the previous run.
    if (clock.serverZone)
        window.loLocal = prevLocal.addSecs(-overlap);
    window.loUtc = prevUtc.addSecs(-overlap);
    return window;
}

QJsonObject deltaMark(const DeltaWindow &window, bool utcShown)
{
    const QString suffix = utcShown ? QStringLiteral(" UTC") : QString();
    const QDateTime &lo = utcShown ? window.loUtc : window.loLocal;
    const QDateTime &hi = utcShown ? window.hiUtc : window.hiLocal;
    QJsonObject mark;
    mark.insert(QLatin1String("lo"), window.fromStart ? QString() : deltaTimeText(lo) + suffix);
    mark.insert(QLatin1String("hi"), deltaTimeText(hi) + suffix);
    // A window fixed without the server's zone leaves both keys out. deltaWindow refuses such a
    // mark once the server's zone is in use, because it then needs hiLocal.
    if (window.hiLocal.isValid()) {
        mark.insert(QLatin1String("hiLocal"), window.hiLocal.toString(stampFormat));
        mark.insert(QLatin1String("serverOffsetMinutes"), window.offsetSeconds / 60);
    }
    mark.insert(QLatin1String("hiUtc"), window.hiUtc.toString(stampFormat));
    return mark;
}

QString deltaTimeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
