/*
 * Reads one block of table rows through a remote function and repeats the call when it fails in a
 * retryable way. Each attempt builds a fresh function, fills in the request, invokes it and leaves
 * the DATA table in block_. Between attempts the connection is closed, a wait passes and a new
 * logon is made, which has a retry count of its own. The owner's running state is checked around
 * the waits and the invocation, so that a stop ends the work without an error.
 */
#include "sapconnection.h"

#include "requestnotice.h"
#include "saperror.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <algorithm>
#include <climits>

Result SapConnection::readBlock(const ReadRequest &request)
{
    if (Result library = ensureLibrary(); library.ended())
        return library;
    // The copy is what shrinks after time-outs; the caller's request keeps its row count.
    ReadRequest attempt = request;
    // The first time-out repeats the same size and later ones halve it: 1000 rows are asked as
    // 1000, 1000, 500, 250.
    int timeOuts = 0;
    return callWithRetries(request.function, request.giveUpOn, [&] {
        Result result = invokeOnce(attempt);
        // Recorded before any halving, so it holds the row count this attempt really used.
        lastCall_ = {attempt.rowCount, result.error() ? result.error()->key : QString()};
        if (result.goesOn())
            block_.asked = attempt.rowCount;
        else if (request.fewerRowsAfterTimeOuts && result.error() &&
                 result.error()->key.compare(QLatin1String("TIME_OUT"), Qt::CaseInsensitive) == 0 &&
                 ++timeOuts >= 2 && attempt.rowCount > 1)
            attempt.rowCount /= 2;
        return result;
    });
}

Result SapConnection::callWithRetries(const QString &function, const GiveUpOn &giveUpOn,
                                      const std::function<Result()> &attempt)
{
    const RetryPolicy policy = owner_->retryPolicy();
    // With 3 retries the call runs at most four times: the fourth retryable failure takes the
    // count to -1 and ends the loop.
    int callRetriesLeft = policy.retries;
    for (;;) {
        Result result = attempt();
        if (!result.retryable())
            return result;
        const SapError &error = *result.error();
        // Asked before any notice or wait, so a caller with another way on gets the failure back
        // silently and at once.
        if (giveUpOn && giveUpOn(error)) {
            closeConnection();
            return result;
        }
        if (!error.sapWarnings.isEmpty())
            owner_->notice(SapNotice{1, error.sapWarnings});
        if (--callRetriesLeft < 0)
            return Result::fail(plainError(
                QStringLiteral("ReadSAP: Too many %1 errors: aborting...").arg(error.key)));
        // One arg() call with three texts fills all places in a single pass, so a percent sign
        // inside a name is not taken for a place.
        SapNotice retry{2, QStringLiteral("Warning: SAP %3 calling function '%1'. Waiting %2 "
                                          "seconds before attempting again...")
                               .arg(function, QString::number(policy.waitSeconds), error.key)};
        // Counted after the decrement: with 3 retries the first failure reports attempt 1 of 3.
        retry.attempt = policy.retries - callRetriesLeft;
        retry.of = policy.retries;
        retry.seconds = policy.waitSeconds;
        owner_->notice(retry);
        // The connection may be broken: start again from a fresh one.
        closeConnection();
        if (Result reconnected = reconnect(policy, giveUpOn); reconnected.ended())
            return reconnected;
    }
}

Result SapConnection::invokeOnce(const ReadRequest &request)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    const QString &module = request.function;
    // Frees the function of the previous attempt or block and resets block_, so rows of an earlier
    // block must be used up before the next read.
    dropFunction();
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, sapChars(module), &error);
    if (description)
        function_ = rfc.RfcCreateFunction(description, &error);
    // Null when either the description or the creation failed; error then holds the details of the
    // step that did.
    if (!function_) {
        // A stop may have cancelled the connection under the call.
        if (!owner_->runIsGoing()) {
            closeConnection();
            return Result::end();
        }
        // Only %1 is filled here; %2 and %3 stay in the format that is passed on.
        return failConnection(
            error, QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module));
    }

    rfc.RfcSetInt(function_, u"ROWCOUNT", RFC_INT(request.rowCount), &error);
    rfc.RfcSetInt(function_, u"ROWSKIPS", RFC_INT(request.rowSkip), &error);
    rfc.RfcSetChars(function_, u"QUERY_TABLE", sapChars(request.table),
                    unsigned(request.table.size()), &error);
    if (Result rows = appendTextRows(u"OPTIONS", request.options,
                                     QStringLiteral("SAP error getting OPTIONS table (%1:%2)"));
        rows.ended())
        return rows;
    if (Result rows = appendTextRows(u"FIELDS", request.fieldNames,
                                     QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
        rows.ended())
        return rows;
    // Last look before the invocation, which may block for long.
    if (!owner_->runIsGoing())
        return Result::end();

    if (rfc.RfcInvoke(connection_, function_, &error) == RFC_OK) {
        RFC_TABLE_HANDLE data = nullptr;
        if (rfc.RfcGetTable(function_, u"DATA", &data, &error) != RFC_OK || !data)
            return failConnection(error, QStringLiteral("SAP error getting DATA table (%1:%2)"));
        unsigned rows = 0;
        if (rfc.RfcGetRowCount(data, &rows, &error) != RFC_OK)
            return failConnection(
                error, QStringLiteral("SAP error getting the Row Count of DATA table (%1:%2)"));
        // The table handle belongs to function_, which therefore stays alive after a successful
        // call until the next read or a close.
        block_ = DataBlock{data, rows};
        return Result::on();
    }

    // A stop cancels the call in flight: its failure says nothing of the system.
    if (!owner_->runIsGoing()) {
        closeConnection();
        return Result::end();
    }
    SapError callError =
        sapError(error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module));
    // Has to be read while function_ still exists, since failCall closes the connection and
    // destroys it.
    callError.sapWarnings = returnTableWarnings(function_);
    // Returned with the connection still open: callWithRetries decides whether to give up or to
    // start afresh.
    if (callError.retry == Retry::Yes)
        return Result::fail(callError);
    return failCall(callError, request);
}

// Ends a call that is not worth repeating: closes the connection, marks the error as one of the
// call and adds a notice naming the table, fields or user concerned. The error is a copy of its
// own, so closing first does not touch it.
Result SapConnection::failCall(SapError error, const ReadRequest &request)
{
    closeConnection();
    error.ofTheCall = true;
    error.notice =
        requestNotice(error.key, request.table, request.fieldNames, owner_->logonSettings().login);
    return Result::fail(error);
}

// Waits once, then opens a connection. If that fails although the library is bound, logOnAgain
// takes over with the failure; without a bound library the failure goes back directly, as further
// logons could not help.
Result SapConnection::reconnect(const RetryPolicy &policy, const GiveUpOn &giveUpOn)
{
    if (!owner_->runIsGoing())
        return Result::end();
    waitBeforeRetry(policy);
    if (!owner_->runIsGoing())
        return Result::end();
    Result opened = openConnection();
    if (opened.goesOn() || !sapRfcLibrary().isBound())
        return opened;
    return logOnAgain(policy, std::move(opened), giveUpOn);
}

// Judges the failure it is handed before it waits, so one that is not retryable goes back without
// another logon. Each new failure replaces the old one and is judged the same way.
Result SapConnection::logOnAgain(const RetryPolicy &policy, Result failure,
                                 const GiveUpOn &giveUpOn)
{
    // Starts afresh for every reconnection and is separate from the count of call retries: 3
    // allows three more logons here.
    int connectionAttemptsLeft = policy.retries;
    for (;;) {
        if (!owner_->runIsGoing())
            return Result::end();
        // A refused logon stays refused, and each try may count towards locking the user.
        if (!failure.retryable() || (giveUpOn && giveUpOn(*failure.error())))
            return failure;
        SapNotice warning = logonWarning(*failure.error());
        warning.attempt = policy.retries - connectionAttemptsLeft + 1;
        warning.of = policy.retries;
        warning.seconds = policy.waitSeconds;
        owner_->notice(warning);
        waitBeforeRetry(policy);
        // A stop during the wait must not lead to another logon.
        if (!owner_->runIsGoing())
            return Result::end();
        if (--connectionAttemptsLeft < 0)
            return Result::fail(
                plainError(QStringLiteral("ReadSAP: Too many CONNECTION errors: aborting...")));
        owner_->notice(SapNotice{2, QStringLiteral("Warning: SAP CONNECTION Error. Waiting %1 "
                                                   "seconds before attempting again...")
                                        .arg(policy.waitSeconds)});
        failure = openConnection();
        if (failure.goesOn() || !sapRfcLibrary().isBound())
            return failure;
    }
}

// Carries only the text and the warning mark; logOnAgain adds the attempt, the total and the
// seconds.
SapNotice logonWarning(const SapError &failure)
{
    SapNotice warning{2, QStringLiteral("WARNING: ") + failure.text};
    warning.warning = true;
    return warning;
}

// The product is formed in 64 bits, so 3,000,000 seconds, or 3,000,000,000 ms, is capped at
// INT_MAX instead of overflowing.
void SapConnection::waitBeforeRetry(const RetryPolicy &policy)
{
    // A negative setting must not turn into a wait without end.
    const int ms = int(std::clamp<qint64>(qint64(policy.waitSeconds) * 1000, 0, INT_MAX));
    if (!owner_->runIsGoing())
        return;
    retryWait_.sleep(ms);
}
