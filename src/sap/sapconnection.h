#pragma once

#include "connectionowner.h"
#include "readrequest.h"
#include "result.h"
#include "sapfield.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>

// Held around every RfcOpenConnection of every connection in the process.
extern QMutex connectionOpenMutex;

// The warning that a retryable logon failure makes while its logon is tried again.
SapNotice logonWarning(const SapError &failure);

// The DATA table of the last block a connection read: it belongs to the connection's function
// handle and lives until the next call or close.
struct DataBlock
{
    RFC_TABLE_HANDLE table = nullptr;
    quint32 rows = 0;
    // The ROWCOUNT of the call that answered.
    quint32 asked = 0;
};

// One RFC connection: its connection and function handles, the DATA table of its last block
// and the line buffer its rows are read into. It is driven by one thread at a time; any thread
// may stop it out of a retry wait, through the owner's stop. Several connections, of one owner or
// of several, may be driven at once from as many threads: nothing is shared between them but the
// RFC library and the lock around logons.
class SapConnection
{
public:
    static constexpr int lineBufferLength = 9000;

    explicit SapConnection(ConnectionOwner *owner);
    ~SapConnection();
    SapConnection(const SapConnection &) = delete;
    SapConnection &operator=(const SapConnection &) = delete;

    // Opens a new connection in place of any the record still holds. A failed logon hands back
    // "SAP connection error (key:message)".
    Result openConnection();
    // Opens a connection as openConnection does, but while the run goes a time-out or
    // communication failure is tried again as the owner's retry policy says, with the notices
    // and waits of a reconnection, unless giveUpOn takes it. A refused logon (a wrong password)
    // is never tried again.
    Result logOn(const GiveUpOn &giveUpOn = {});
    // Ends the call in flight at once, when the library can (RfcCancel); the call then fails
    // and the connection is gone. Safe from any thread; does nothing on a closed connection.
    void cancelCall();
    // Drops the function and the connection; closing a closed connection does nothing.
    void closeConnection();
    // Drops both handles and hands back the error worded with format.
    Result failConnection(const RFC_ERROR_INFO &error, const QString &format);

    // Opens the connection and describes request.table through request.function into fields,
    // sending request.fieldNames as FIELDS rows. The connection stays open, with the describe
    // call's function handle, for the blocks that follow.
    Result describeTable(const ReadRequest &request, QVector<SAPField> &fields);
    // The table's number of rows into rows. Leaves the connection's handles alone; an error
    // keeps its record's key and message for a caller that words it otherwise.
    Result countRows(const QString &table, qint32 &rows);
    // Reads the block the request describes into block, trying a time-out or communication
    // failure again on a fresh connection as the owner's retry policy says, unless the
    // request's giveUpOn takes it. An error of another cause closes the connection.
    Result readBlock(const ReadRequest &request);
    // Destroys the function of the last call and the block that belongs to it.
    void releaseBlock() { dropFunction(); }

    // Ends a retry wait that has begun (the owner's stop ends every one, also those to come);
    // safe from any thread.
    void wake() { retryWait_.wake(); }

    RFC_CONNECTION_HANDLE connectionHandle() const { return connection_; }
    RFC_FUNCTION_HANDLE functionHandle() const { return function_; }
    ConnectionOwner *owner() const { return owner_; }

    // The answer of the last successful readBlock.
    const DataBlock &block() const { return block_; }
    // The last call readBlock made, answered or not: its ROWCOUNT and the key of its failure
    // (empty when it answered).
    struct LastCall
    {
        quint32 rows = 0;
        QString abortKey;
    };
    const LastCall &lastCall() const { return lastCall_; }
    // The current DATA line of this connection (see DataLines); whoever reads the block's
    // lines, while no call runs on the connection.
    SAP_UC *lineBuffer() { return lineBuffer_; }

private:
    // One call of the function: a fresh function handle, the request's parameters, the call. A
    // retryable error asks for another attempt.
    Result invokeOnce(const ReadRequest &request);
    // Makes attempts of a call of `function` until one goes on or fails, reconnecting after
    // each retryable failure that giveUpOn does not take, at most policy.retries times more.
    Result callWithRetries(const QString &function, const GiveUpOn &giveUpOn,
                           const std::function<Result()> &attempt);
    // After a retryable failure: wait, then log on again until it works or the tries run out.
    Result reconnect(const RetryPolicy &policy, const GiveUpOn &giveUpOn);
    // Waits policy.waitSeconds unless woken meanwhile.
    void waitBeforeRetry(const RetryPolicy &policy);
    // The attempts after a failed logon whose error is `failure`, as a reconnection makes them.
    Result logOnAgain(const RetryPolicy &policy, Result failure, const GiveUpOn &giveUpOn);
    // One describe call.
    Result describeOnce(const ReadRequest &request, QVector<SAPField> &fields);
    // After a failed call of a table reader: the error, closing the connection, with the notice
    // that names what the request asked for when the error does not.
    Result failCall(SapError error, const ReadRequest &request);

    Result ensureLibrary();
    // Appends one row per text to the one-column table `name` of the function; on failure,
    // fails the connection with failureFormat.
    Result appendTextRows(const char16_t *name, const QStringList &texts,
                          const QString &failureFormat);
    // Destroys the function handle and the tables that belong to it.
    void dropFunction();
    void dropConnection();

    DataBlock block_;
    LastCall lastCall_;
    SAP_UC lineBuffer_[lineBufferLength];
    ConnectionOwner *owner_;
    // Where it waits before a retry.
    StopSignal::Wait retryWait_;
    // Held while connection_ changes and while cancelCall uses it from another thread.
    QMutex handleMutex_;
    RFC_CONNECTION_HANDLE connection_ = nullptr;
    RFC_FUNCTION_HANDLE function_ = nullptr;
};
