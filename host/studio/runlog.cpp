/*
 * Sifts the log lines and the action's own reports between begin() and end(), and ignores them
 * outside that span. The methods that touch the state hold the one mutex, so lines may come from
 * one thread while another asks for the cause or the pending retry. The errors outlast end() and
 * are cleared by the next begin(). Times count from begin().
 */
#include "runlog.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

QString withoutLevelWord(QString text)
{
    static const QRegularExpression levelWord(
        QStringLiteral("^(WARNING|Warning|ERROR|Error):\\s*"));
    return text.remove(levelWord).trimmed();
}

} // namespace

void RunLog::begin(int retryCount, qint64 wait)
{
    QMutexLocker lock(&mutex);
    collecting = true;
    error.clear();
    sapError.clear();
    retries = retryCount;
    waitMs = wait;
    connectionFailures = 0;
    callRetries = 0;
    structuredRetries = false;
    retry.reset();
    clock.start();
}

void RunLog::end()
{
    QMutexLocker lock(&mutex);
    collecting = false;
    retry.reset();
}

bool RunLog::namesSapError(const QString &text)
{
    // The key needs at least two characters: "(AB:" matches, "(A:" and "(Note:" do not.
    static const QRegularExpression keyed(QStringLiteral("\\([A-Z][A-Z0-9_/]+:"));
    return text.contains(keyed);
}

// The caller holds the mutex; it is not recursive, so locking it again here would deadlock.
void RunLog::startRetry(int number, int of, qint64 wait)
{
    retry = Retry{number, of, wait, clock.elapsed()};
}

void RunLog::note(int level, const QString &text)
{
    QMutexLocker lock(&mutex);
    if (!collecting || (level != 1 && level != 2))
        return;
    // The first error wins; later ones are often just its consequences.
    if (level == 1 && error.isEmpty())
        error = text;
    if (sapError.isEmpty() && namesSapError(text))
        sapError = withoutLevelWord(text.split(u'\n').value(0));
    // Once noteRetry() has been heard, counting the lines as well would count a retry twice.
    if (structuredRetries || level != 2)
        return;
    // Without the engine's word on its retries, its warnings tell them: a failed logon is
    // followed by the wait, a failed call by the wait of its reconnection.
    if (text.startsWith(QLatin1String("WARNING: SAP connection error ("))) {
        // The number may pass the limit: with 3 retries the fourth failure gives 4, which
        // countdown() shows as no retry left.
        startRetry(++connectionFailures, retries, waitMs);
    } else if (text.startsWith(QLatin1String("Warning: SAP CONNECTION Error. Waiting"))) {
        // Tested before the next branch, whose shorter prefix "Warning: SAP " fits this line too.
        retry.reset();
    } else if (text.startsWith(QLatin1String("Warning: SAP ")) &&
               text.contains(QLatin1String("before attempting again"))) {
        startRetry(++callRetries, retries, waitMs);
    }
}

void RunLog::noteRetry(int number, int of, qint64 wait)
{
    QMutexLocker lock(&mutex);
    if (!collecting)
        return;
    structuredRetries = true;
    startRetry(number, of, wait);
}

void RunLog::noteFailure(const QString &text)
{
    QMutexLocker lock(&mutex);
    if (!collecting)
        return;
    if (sapError.isEmpty() && namesSapError(text))
        sapError = withoutLevelWord(text.split(u'\n').value(0));
    if (error.isEmpty())
        error = text;
}

QString RunLog::firstError() const
{
    QMutexLocker lock(&mutex);
    return error;
}

QString RunLog::cause() const
{
    QMutexLocker lock(&mutex);
    return sapError.isEmpty() ? error : sapError;
}

std::optional<RunLog::Retry> RunLog::pendingRetry(qint64 nowMs) const
{
    QMutexLocker lock(&mutex);
    // The wait is over at its exact end: begun at 1000 ms for 5000 ms, it is pending at 5999 and
    // gone at 6000.
    if (!retry || nowMs >= retry->startedMs + retry->waitMs)
        return std::nullopt;
    return retry;
}

qint64 RunLog::elapsedMs() const
{
    QMutexLocker lock(&mutex);
    return clock.isValid() ? clock.elapsed() : 0;
}

QString RunLog::countdown(const Retry &r, qint64 nowMs)
{
    const qint64 leftMs = r.startedMs + r.waitMs - nowMs;
    if (leftMs <= 0)
        return QString();
    // Rounded up, so 4001 ms reads 5 s and the last moment reads 1 s, not 0.
    const qint64 seconds = (leftMs + 999) / 1000;
    if (r.number > r.of)
        return QCoreApplication::translate("RunLog", "no retry left; ending in %1 s…").arg(seconds);
    return QCoreApplication::translate("RunLog", "retry %1 of %2 in %3 s…")
        .arg(r.number)
        .arg(r.of)
        .arg(seconds);
}
