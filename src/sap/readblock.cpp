#include "sapconnection.h"

#include "requestnotice.h"
#include "saperror.h"
#include "saprfclibrary.h"
#include "saptext.h"
#include "syncpoints.h"

#include <mainui.h>

#include <algorithm>
#include <climits>

Step SapConnection::readBlock(const ReadRequest &request, QString *failure)
{
    if (ensureLibrary() != Step::Ok)
        return Step::Failed;
    return callWithRetries(request.function, [&](QString &retryKey) {
        return invokeOnce(request, retryKey, failure);
    });
}

Step SapConnection::callWithRetries(const QString &function,
                                    const std::function<Attempt(QString &retryKey)> &attempt)
{
    const RetryPolicy policy = owner_->retryPolicy();
    int callRetriesLeft = policy.retries;
    for (;;) {
        QString key;
        switch (attempt(key)) {
        case Attempt::Done:
            return Step::Ok;
        case Attempt::Failed:
            return Step::Failed;
        case Attempt::Retryable:
            break;
        }
        if (--callRetriesLeft < 0) {
            MainUI::addLog(1, QStringLiteral("ReadSAP: Too many %1 errors: aborting...").arg(key));
            owner_->failRun();
            return Step::Failed;
        }
        MainUI::addLog(2, QStringLiteral("Warning: SAP %3 calling function '%1'. Waiting %2 "
                                         "seconds before attempting again...")
                              .arg(function, QString::number(policy.waitSeconds), key));
        // The connection may be broken: start again from a fresh one.
        closeConnection();
        if (reconnect(policy) != Step::Ok)
            return Step::Failed;
    }
}

SapConnection::Attempt SapConnection::invokeOnce(const ReadRequest &request, QString &retryKey,
                                                 QString *failure)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    const QString &module = request.function;
    dropFunction();
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, sapChars(module), &error);
    if (description)
        function_ = rfc.RfcCreateFunction(description, &error);
    if (!function_) {
        // A stop may have cancelled the connection under the call.
        if (!owner_->runIsGoing()) {
            closeConnection();
            return Attempt::Failed;
        }
        failConnection(
            error, QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module));
        return Attempt::Failed;
    }

    rfc.RfcSetInt(function_, u"ROWCOUNT", RFC_INT(request.rowCount), &error);
    rfc.RfcSetInt(function_, u"ROWSKIPS", RFC_INT(request.rowSkip), &error);
    rfc.RfcSetChars(function_, u"QUERY_TABLE", sapChars(request.table),
                    unsigned(request.table.size()), &error);
    if (appendTextRows(u"OPTIONS", request.options,
                       QStringLiteral("SAP error getting OPTIONS table (%1:%2)")) != Step::Ok ||
        appendTextRows(u"FIELDS", request.fieldNames,
                       QStringLiteral("SAP error getting FIELDS table (%1:%2)")) != Step::Ok)
        return Attempt::Failed;
    if (!owner_->runIsGoing())
        return Attempt::Failed;

    if (rfc.RfcInvoke(connection_, function_, &error) == RFC_OK) {
        RFC_TABLE_HANDLE data = nullptr;
        if (rfc.RfcGetTable(function_, u"DATA", &data, &error) != RFC_OK || !data) {
            failConnection(error, QStringLiteral("SAP error getting DATA table (%1:%2)"));
            return Attempt::Failed;
        }
        unsigned rows = 0;
        if (rfc.RfcGetRowCount(data, &rows, &error) != RFC_OK) {
            failConnection(error,
                           QStringLiteral("SAP error getting the Row Count of DATA table (%1:%2)"));
            return Attempt::Failed;
        }
        block = DataBlock{data, rows};
        return Attempt::Done;
    }

    // A stop cancels the call in flight: its failure says nothing of the system.
    if (!owner_->runIsGoing()) {
        closeConnection();
        return Attempt::Failed;
    }
    reportReturnTable(function_);
    const SapError callError =
        sapError(error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module));
    if (callError.retry == Retry::No) {
        if (failure) {
            *failure = callError.key + u':' + callError.message;
            dropFunction();
        } else {
            failWith(callError.text);
            noticeOfRequest(callError.key, request);
        }
        return Attempt::Failed;
    }
    retryKey = callError.key;
    return Attempt::Retryable;
}

Step SapConnection::reconnect(const RetryPolicy &policy)
{
    if (!owner_->runIsGoing())
        return Step::Failed;
    waitBeforeRetry(policy);
    if (!owner_->runIsGoing())
        return Step::Failed;
    RFC_ERROR_INFO error = {};
    if (openConnection(OnLogonFailure::Quiet, &error) == Step::Ok)
        return Step::Ok;
    return logOnAgain(policy, error);
}

Step SapConnection::logOnAgain(const RetryPolicy &policy, RFC_ERROR_INFO error)
{
    int connectionAttemptsLeft = policy.retries;
    for (;;) {
        const SapError failure =
            sapError(error, QStringLiteral("SAP connection error (%1:%2)"), ErrorSource::Logon);
        if (!owner_->runIsGoing())
            return Step::Failed;
        // A refused logon stays refused, and each try may count towards locking the user.
        if (failure.retry == Retry::No) {
            MainUI::addLog(1, failure.text);
            owner_->failRun();
            return Step::Failed;
        }
        MainUI::addLog(2, sapError(error, QStringLiteral("WARNING: SAP connection error (%1:%2)"),
                                   ErrorSource::Logon)
                              .text);
        owner_->noteWarning();
        waitBeforeRetry(policy);
        if (!owner_->runIsGoing())
            return Step::Failed;
        if (--connectionAttemptsLeft < 0) {
            MainUI::addLog(1, QStringLiteral("ReadSAP: Too many CONNECTION errors: aborting..."));
            owner_->failRun();
            return Step::Failed;
        }
        MainUI::addLog(2, QStringLiteral("Warning: SAP CONNECTION Error. Waiting %1 seconds "
                                         "before attempting again...")
                              .arg(policy.waitSeconds));
        error = {};
        if (openConnection(OnLogonFailure::Quiet, &error) == Step::Ok)
            return Step::Ok;
    }
}

void SapConnection::noticeOfRequest(const QString &key, const ReadRequest &request)
{
    const QString notice =
        requestNotice(key, request.table, request.fieldNames, owner_->logonSettings().login);
    if (!notice.isEmpty())
        MainUI::addLog(4, notice);
}

void SapConnection::waitBeforeRetry(const RetryPolicy &policy)
{
    // A negative setting must not turn into a wait without end.
    const int ms = int(std::clamp<qint64>(qint64(policy.waitSeconds) * 1000, 0, INT_MAX));
    // One permit more than it holds, so that only a release ends the wait early. The permits
    // are counted before the run is looked at: a stop after the look releases more than were
    // counted and so still ends the wait at once.
    const int held = wakeSemaphore.available();
    if (!owner_->runIsGoing())
        return;
    SyncPoints::tryAcquire(wakeSemaphore, held + 1, ms);
}
