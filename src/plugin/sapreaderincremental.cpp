// The action's side of incremental runs: the job a kept mark belongs to, the start the host
// hands over, and the mark a complete run leaves.
#include "plugin/sapreader.h"

QJsonObject SAPReader::getIncrementalJob()
{
    if (deltaFields.trimmed().isEmpty())
        return {};
    const QString system =
        loadBalancing ? expandString(sysid) : expandString(hostName) + u'/' + expandString(sysnr);
    QJsonObject job;
    job.insert(QLatin1String("system"), system);
    job.insert(QLatin1String("client"), expandString(client));
    job.insert(QLatin1String("table"), expandString(tableName).toUpper());
    job.insert(QLatin1String("filter"), expandString(filter).trimmed());
    job.insert(QLatin1String("deltaFields"), deltaFields);
    return job;
}

QJsonObject SAPReader::getIncrementalMark()
{
    // Only a complete run's window may move the mark.
    if (errorFlag)
        return {};
    return incrementalMark;
}

void SAPReader::windowFixed(const QJsonObject &mark)
{
    incrementalMark = mark;
}

QDateTime SAPReader::utcNow() const
{
    return utcClock ? utcClock() : QDateTime::currentDateTimeUtc();
}
