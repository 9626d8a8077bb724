#pragma once

#include "connectionowner.h"
#include "readrequest.h"
#include "sapfield.h"
#include "step.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// Held around every RfcOpenConnection of every connection in the process.
extern QMutex connectionOpenMutex;

// What a failed logon does to the run.
enum class OnLogonFailure
{
    FailRun, // an error: the run fails
    Warn,    // a warning: the caller tries again
    Quiet    // nothing logged: the caller decides on the error it is handed
};

// The DATA table of the last block a connection read: it belongs to the connection's function
// handle and lives until the next call or close.
struct DataBlock
{
    RFC_TABLE_HANDLE table = nullptr;
    quint32 rows = 0;
};

// One RFC connection: its connection and function handles, the DATA table of its last block
// and the line buffer its rows are read into. It is driven by one thread at a time; any thread
// may wake it out of a retry wait. Several connections, of one owner or of several, may be
// driven at once from as many threads: nothing is shared between them but the RFC library and
// the lock around logons.
class SapConnection
{
public:
    static constexpr int lineBufferLength = 9000;
    // What wake() releases: more than any wait can ask for while it is woken.
    static constexpr int wakePermits = 100;

    explicit SapConnection(ConnectionOwner *owner);
    ~SapConnection();
    SapConnection(const SapConnection &) = delete;
    SapConnection &operator=(const SapConnection &) = delete;

    // Opens a new connection in place of any the record still holds. error, when given,
    // receives the error record of a failed logon.
    [[nodiscard]] Step openConnection(OnLogonFailure onFailure, RFC_ERROR_INFO *error = nullptr);
    // Opens a connection as openConnection(FailRun) does, but while the run goes a time-out or
    // communication failure is tried again as the owner's retry policy says, with the warnings
    // and waits of a reconnection. A refused logon (a wrong password) is never tried again.
    [[nodiscard]] Step logOn();
    // Ends the call in flight at once, when the library can (RfcCancel); the call then fails
    // and the connection is gone. Safe from any thread; does nothing on a closed connection.
    void cancelCall();
    // Drops the function and the connection; closing a closed connection does nothing.
    void closeConnection();
    // Reports the error with format, drops both handles and fails the run.
    Step failConnection(const RFC_ERROR_INFO &error, const QString &format);

    // Opens the connection and describes request.table through request.function into fields,
    // sending request.fieldNames as FIELDS rows. The connection stays open, with the describe
    // call's function handle, for the blocks that follow.
    [[nodiscard]] Step describeTable(const ReadRequest &request, QVector<SAPField> &fields);
    // The table's number of rows; nothing when it cannot be counted, which is logged or, with
    // failure given, handed back there instead. Leaves the run and the connection's handles
    // alone.
    [[nodiscard]] std::optional<qint32> countRows(const QString &table,
                                                  RFC_ERROR_INFO *failure = nullptr);
    // Reads the block the request describes into block, trying a time-out or communication
    // failure again on a fresh connection as the owner's retry policy says. With failure
    // given, a call that fails for another cause is neither logged nor fails the run: its
    // "key:message" goes there, the connection stays open, and the caller reports it.
    [[nodiscard]] Step readBlock(const ReadRequest &request, QString *failure = nullptr);
    // Destroys the function of the last call and the block that belongs to it.
    void releaseBlock() { dropFunction(); }

    // Ends a retry wait at once, now or when it starts; safe from any thread.
    void wake();
    // Forgets earlier wakes.
    void clearWakes();

    RFC_CONNECTION_HANDLE connectionHandle() const { return connection_; }
    RFC_FUNCTION_HANDLE functionHandle() const { return function_; }
    ConnectionOwner *owner() const { return owner_; }

    // The answer of the last successful readBlock.
    DataBlock block;
    // The current DATA line of this connection (see DataLines).
    SAP_UC lineBuffer[lineBufferLength];
    // The retry waits wait on it; wake() releases it.
    QSemaphore wakeSemaphore;

private:
    enum class Attempt
    {
        Done,     // the block is read
        Failed,   // logged, or the run is no longer going
        Retryable // the call failed with a time-out or communication failure
    };

    // One call of the function: a fresh function handle, the request's parameters, the call.
    Attempt invokeOnce(const ReadRequest &request, QString &retryKey, QString *failure);
    // Makes attempts of a call of `function` until one is done or fails, reconnecting after each
    // retryable failure, at most policy.retries times more.
    Step callWithRetries(const QString &function,
                         const std::function<Attempt(QString &retryKey)> &attempt);
    // After a retryable failure: wait, then log on again until it works or the tries run out.
    Step reconnect(const RetryPolicy &policy);
    // Waits policy.waitSeconds unless woken meanwhile.
    void waitBeforeRetry(const RetryPolicy &policy);
    // The attempts after a failed logon whose error is in `error`, as a reconnection makes them.
    Step logOnAgain(const RetryPolicy &policy, RFC_ERROR_INFO error);
    // One describe call; its failure is logged unless it is retryable (then in retryKey).
    Attempt describeOnce(const ReadRequest &request, QVector<SAPField> &fields, QString &retryKey);
    // After a failed call of a table reader: the notice that names what the request asked for,
    // when the error does not.
    void noticeOfRequest(const QString &key, const ReadRequest &request);

    Step ensureLibrary();
    // Logs text at level 1, drops both handles and fails the run.
    Step failWith(const QString &text);
    // Appends one row per text to the one-column table `name` of the function; on failure,
    // fails the connection with failureFormat.
    Step appendTextRows(const char16_t *name, const QStringList &texts,
                        const QString &failureFormat);
    // Destroys the function handle and the tables that belong to it.
    void dropFunction();
    void dropConnection();

    ConnectionOwner *owner_;
    // Held while connection_ changes and while cancelCall uses it from another thread.
    QMutex handleMutex_;
    RFC_CONNECTION_HANDLE connection_ = nullptr;
    RFC_FUNCTION_HANDLE function_ = nullptr;
};
