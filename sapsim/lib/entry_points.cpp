// The exported C entry points. Every handle is looked up in the registry before use.
#include "error_info.h"
#include "fields.h"
#include "functions.h"
#include "logon.h"
#include "registry.h"
#include "stats.h"
#include "system_db.h"
#include "utf.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <algorithm>
#include <mutex>

using namespace sapsim;

namespace {

Registry &registry()
{
    return Registry::instance();
}

// A failure that ends the connection, as the library does after a communication failure or
// a runtime error on the server: the handle is gone, later calls answer RFC_INVALID_HANDLE.
// A cancelled call closes its connection too.
bool breaksConnection(RFC_RC code)
{
    return code == RFC_COMMUNICATION_FAILURE || code == RFC_ABAP_RUNTIME_FAILURE ||
           code == RFC_CANCELED;
}

// Held while a connection leaves the registry and while RfcCancel, from another thread,
// finds one and marks it: so RfcCancel never touches a connection being deleted.
std::mutex &connectionLifetime()
{
    static std::mutex mutex;
    return mutex;
}

// Removal needs the lock, deletion does not. An RfcCancel that found the connection earlier has
// finished marking it before the lock is granted here, and a later one no longer finds it.
// Deleting outside the lock keeps cancels of other connections from waiting for it.
void dropConnection(Connection *connection)
{
    {
        std::lock_guard lock(connectionLifetime());
        registry().remove(connection);
    }
    delete connection;
}

// The field at `index`, or an error.
RFC_RC checkIndex(const Container &c, unsigned index, RFC_ERROR_INFO *error)
{
    // Indexes start at 0: with five fields, 4 passes and 5 is refused.
    if (index >= c.desc().fields.size())
        return invalidParameter(error, "Field index " + std::to_string(index) + " out of range");
    return RFC_OK;
}

// A field name that the container or function does not have.
RFC_RC fieldNotFound(RFC_ERROR_INFO *error, const SAP_UC *name)
{
    return setError(error, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE, "RFC_INVALID_PARAMETER",
                    "field '" + toUtf8(zeroTerminated(name)) + "' not found");
}

// On failure index keeps its old value, so a caller must look at the return code before using it.
RFC_RC findField(const Container &c, const SAP_UC *name, unsigned &index, RFC_ERROR_INFO *error)
{
    const int i = c.desc().indexOf(zeroTerminated(name));
    if (i < 0)
        return fieldNotFound(error, name);
    index = unsigned(i);
    return RFC_OK;
}

// The work of one call on the server: RETURN rows, the simulated fault, the module.
RFC_RC runCall(Connection &connection, Function &function, RFC_ERROR_INFO *errorInfo,
               CallWork &work)
{
    const FunctionDesc &desc = function.desc;
    // RETURN is filled before the fault is looked up, so its messages are there even when the call
    // then fails.
    fillReturnTable(connection, function);
    if (const std::optional<Fault> fault =
            countCall(connection.db, connection.systemPath, "invoke", desc.name))
        return setError(errorInfo, RFC_RC(fault->code), RFC_ERROR_GROUP(fault->group), fault->key,
                        fault->message);
    // Cleared before the module runs, so that an error the module reports is not wiped out
    // afterwards.
    clearError(errorInfo);
    switch (desc.module) {
    case Module::TableReader:
        return runTableReader(connection, function, errorInfo, work);
    case Module::CountEntries:
        return runCountEntries(connection, function, errorInfo, work);
    case Module::SystemInfo:
        return runSystemInfo(connection, function, errorInfo);
    // A function without a simulated module succeeds, with its RETURN rows as the whole result.
    case Module::Other:
        break;
    }
    return RFC_OK;
}

// A call waits in the dispatcher's queue for one of the system's work processes, shared by
// every process on the system file; its server time starts when it has one.
RFC_RC takeWorkProcess(Connection &connection, HeldSlot &held, RFC_ERROR_INFO *errorInfo)
{
    const ServerLimits &limits = connection.limits;
    // A limit of zero or less means no limit: the call goes on without a slot, and held stays
    // empty.
    if (limits.workProcesses <= 0)
        return RFC_OK;
    SlotSet &slots = SlotSet::forSystem(connection.systemPath, "wp", limits.workProcesses);
    // The first try does not wait, so a call that finds a free work process adds nothing to the
    // measured queue time.
    int slot = slots.tryTake();
    if (slot == SlotSet::kNone) {
        const auto start = stats::Clock::now();
        // The callback lets RfcCancel end the wait before the queue time is over.
        slot = slots.take(limits.queueTime, [&] { return connection.cancelled(); });
        stats::EntryTimer::addQueueWait(
            std::chrono::duration_cast<std::chrono::nanoseconds>(stats::Clock::now() - start)
                .count());
    }
    // No slot at this point means either a cancel or a queue time that ran out; the cancel is
    // reported if both apply. The division turns microseconds into seconds for the message:
    // 5000000 becomes 5.0.
    if (slot == SlotSet::kNone)
        return connection.cancelled()
                   ? callCancelled(errorInfo)
                   : workProcessQueueTimeOut(errorInfo, double(limits.queueTime.count()) / 1e6);
    // From here the caller holds the slot. RfcInvoke keeps it through the simulated wait and then
    // releases it.
    held = HeldSlot(&slots, slot);
    return RFC_OK;
}

// The simulated server time of the call; a call beyond the time limit is aborted when it
// reaches it.
RFC_RC serverTime(Connection &connection, Function &function, std::chrono::microseconds time,
                  RFC_RC rc, RFC_ERROR_INFO *errorInfo)
{
    // A call already cancelled returns at once, with no simulated time to wait out.
    if (rc == RFC_CANCELED)
        return rc;
    const std::chrono::microseconds limit = connection.limits.maxCallTime;
    // A limit of 0 switches the check off, and a time equal to the limit still passes. With a
    // limit of 10 seconds, a call of 25 seconds waits 10 and is then aborted, while one of 10
    // seconds ends normally.
    const bool tooLong = limit.count() > 0 && time > limit;
    // Failed calls wait too if they have a server time. A cancel during the wait replaces whatever
    // result the call had.
    if (connection.waitUnlessCancelled(tooLong ? limit : time))
        return callCancelled(errorInfo);
    if (!tooLong)
        return rc;
    // The module has already run and may have filled DATA, but an aborted call must not hand out
    // rows. The time-out also replaces an error the module returned.
    if (Table *data = function.table(u"DATA"))
        data->clear();
    stats::countAborted();
    return callTimeOut(errorInfo);
}

} // namespace

extern "C" {

SAPNWRFC_DECL const SAP_UC *SAP_API RfcGetVersion(unsigned *majorVersion, unsigned *minorVersion,
                                                  unsigned *patchLevel)
{
    // Each entry point begins with such a timer. It lives until the function returns, so lookups
    // and early error returns fall within its lifetime; takeWorkProcess reports time spent in the
    // queue to the same class.
    const stats::EntryTimer timer;
    // Each of the three pointers may be null if the caller does not want that number.
    if (majorVersion)
        *majorVersion = 7500;
    if (minorVersion)
        *minorVersion = 0;
    if (patchLevel)
        *patchLevel = 0;
    return u"7500.0.0 (simulated system)";
}

SAPNWRFC_DECL RFC_CONNECTION_HANDLE SAP_API
RfcOpenConnection(const RFC_CONNECTION_PARAMETER *connectionParams, unsigned paramCount,
                  RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Connection *connection = logon(connectionParams, paramCount, errorInfo);
    // A failed logon gives null and is not counted. Nothing here sets or clears errorInfo; that is
    // left to logon.
    if (connection)
        stats::countConnection(connection->systemPath);
    return toHandle<RFC_CONNECTION_HANDLE>(connection);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle,
                                                RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Connection *connection = registry().find<Connection>(rfcHandle);
    if (!connection)
        return invalidHandle(errorInfo);
    // The connection is deleted here, so the pointer must not be used below.
    dropConnection(connection);
    clearError(errorInfo);
    return RFC_OK;
}

SAPNWRFC_DECL RFC_FUNCTION_DESC_HANDLE SAP_API RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle,
                                                                  const SAP_UC *funcName,
                                                                  RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Connection *connection = registry().find<Connection>(rfcHandle);
    if (!connection) {
        invalidHandle(errorInfo);
        return nullptr;
    }
    const std::string name = toUtf8(zeroTerminated(funcName));
    // describeFunction reads inside this transaction. The lock is checked first because a query
    // that yields no row would otherwise look like a function that does not exist.
    const ReadTransaction snapshot(connection->db);
    if (snapshot.locked()) {
        systemLocked(errorInfo, connection->systemPath);
        return nullptr;
    }
    const FunctionDesc *desc = describeFunction(connection->db, connection->systemPath, name);
    // An unknown function is an error of this request alone: the connection stays open and can be
    // asked for another name.
    if (!desc) {
        setError(errorInfo, RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, "FU_NOT_FOUND",
                 "ID:FL Type:E Number:046 " + name);
        return nullptr;
    }
    clearError(errorInfo);
    // The cast serves the handle conversion; RfcCreateFunction takes the description back as
    // const. The cache in describeFunction owns it, so the caller has nothing to free.
    return toHandle<RFC_FUNCTION_DESC_HANDLE>(const_cast<FunctionDesc *>(desc));
}

SAPNWRFC_DECL RFC_FUNCTION_HANDLE SAP_API RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                                            RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    const FunctionDesc *desc = registry().find<FunctionDesc>(funcDescHandle);
    if (!desc) {
        invalidHandle(errorInfo);
        return nullptr;
    }
    // The caller owns the function until RfcDestroyFunction. It is made from the description alone
    // and is not tied to the connection that supplied it.
    auto *function = new Function(*desc);
    registry().add(function);
    clearError(errorInfo);
    return toHandle<RFC_FUNCTION_HANDLE>(function);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle,
                                                RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Function *function = registry().find<Function>(funcHandle);
    if (!function)
        return invalidHandle(errorInfo);
    // The handle leaves the registry before the memory is freed, so a lookup cannot return a
    // deleted function.
    registry().remove(function);
    delete function;
    clearError(errorInfo);
    return RFC_OK;
}

// Runs a call in stages: take a work process, work under a read snapshot, wait out the server
// time, release the process, count the call and drop the connection if the result demands it. The
// return code passes through the stages, so a call that got no work process skips the work but
// still reaches the counting and the final check.
SAPNWRFC_DECL RFC_RC SAP_API RfcInvoke(RFC_CONNECTION_HANDLE rfcHandle,
                                       RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Connection *connection = registry().find<Connection>(rfcHandle);
    Function *function = registry().find<Function>(funcHandle);
    if (!connection || !function)
        return invalidHandle(errorInfo);
    const FunctionDesc &desc = function->desc;

    CallWork work;
    // Stays zero when the call gets no work process, finds the system locked or is aborted at
    // once; serverTime then has nothing to wait for.
    std::chrono::microseconds time{};
    HeldSlot workProcess;
    // A cancel that came in before the call is answered here, before the call joins the queue.
    RFC_RC rc = connection->cancelled() ? callCancelled(errorInfo)
                                        : takeWorkProcess(*connection, workProcess, errorInfo);
    if (rc == RFC_OK) {
        // The snapshot ends before the simulated wait, which must not hold up a writer.
        const ReadTransaction snapshot(connection->db);
        if (snapshot.locked()) {
            rc = systemLocked(errorInfo, connection->systemPath);
        } else {
            rc = runCall(*connection, *function, errorInfo, work);
            // The time depends on the rows scanned, so it is worked out after the module has run,
            // and inside the snapshot because it takes the database connection. A module that
            // failed has its time worked out as well.
            if (!work.abortedAtOnce)
                time = simulatedTime(connection->db, "invoke", desc.name, work.rowsScanned);
        }
    }
    // Calls that reach the time limit are counted in serverTime. One aborted at once arrives there
    // with time zero, which cannot exceed a limit, so no call is counted twice.
    if (work.abortedAtOnce)
        stats::countAborted();
    // The work process is still held during this wait, so a slow simulated call keeps others in
    // the queue, as it would on a server.
    rc = serverTime(*connection, *function, time, rc, errorInfo);
    workProcess.release();
    if (stats::enabled) {
        // Rows are reported for successful calls alone; a function without a DATA table counts as
        // 0 rows.
        const Table *data = rc == RFC_OK ? function->table(u"DATA") : nullptr;
        // The examined count is raised to at least the scanned one: 500 scanned and 120 examined
        // are reported as 500 and 500.
        stats::countCall(desc.name, work.rowsScanned, std::max(work.rowsScanned, work.rowsExamined),
                         data ? data->rowCount() : 0);
    }
    // This comes last because it deletes the connection the steps above use. The function is not
    // deleted and remains the caller's to destroy.
    if (breaksConnection(rc))
        dropConnection(connection);
    return rc;
}

// Sets a mark and returns without waiting for the call to end. RfcInvoke notices the mark at its
// start, in the queue or during the simulated wait. If no call is running, the next one on this
// connection is cancelled.
SAPNWRFC_DECL RFC_RC SAP_API RfcCancel(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    // The lock must be taken before the lookup and held until the mark is set; otherwise RfcInvoke
    // or RfcCloseConnection on another thread could delete the connection in between.
    std::lock_guard lock(connectionLifetime());
    Connection *connection = registry().find<Connection>(rfcHandle);
    if (!connection)
        return invalidHandle(errorInfo);
    connection->cancel();
    clearError(errorInfo);
    return RFC_OK;
}

// The variants by name and by index differ in how they find the field and then share setCharsAt,
// so a change to the conversion belongs there and reaches both.
SAPNWRFC_DECL RFC_RC SAP_API RfcSetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         const RFC_CHAR *value, unsigned valueLength,
                                         RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    unsigned index = 0;
    // RFC_OK is zero, so the branch is taken for errors alone. The accessors below use the same
    // form.
    if (const RFC_RC rc = findField(c, name, index, errorInfo))
        return rc;
    return setCharsAt(c, index, value, valueLength, errorInfo);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcSetCharsByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                const RFC_CHAR *value, unsigned valueLength,
                                                RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    // The index comes straight from the caller and is checked here before it goes on to
    // setCharsAt.
    if (const RFC_RC rc = checkIndex(c, index, errorInfo))
        return rc;
    return setCharsAt(c, index, value, valueLength, errorInfo);
}

// The handle is resolved before the name is looked up, so a bad handle is reported as such even
// when the name is wrong too.
SAPNWRFC_DECL RFC_RC SAP_API RfcGetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         RFC_CHAR *charBuffer, unsigned bufferLength,
                                         RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    unsigned index = 0;
    if (const RFC_RC rc = findField(c, name, index, errorInfo))
        return rc;
    return getCharsAt(c, index, charBuffer, bufferLength, errorInfo);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcGetCharsByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                RFC_CHAR *charBuffer, unsigned bufferLength,
                                                RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    if (const RFC_RC rc = checkIndex(c, index, errorInfo))
        return rc;
    return getCharsAt(c, index, charBuffer, bufferLength, errorInfo);
}

// Finds the field as the character setters do; whether the field can take an integer is left to
// setIntAt.
SAPNWRFC_DECL RFC_RC SAP_API RfcSetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                       const RFC_INT value, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    unsigned index = 0;
    if (const RFC_RC rc = findField(c, name, index, errorInfo))
        return rc;
    return setIntAt(c, index, value, errorInfo);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcGetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                       RFC_INT *value, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    unsigned index = 0;
    if (const RFC_RC rc = findField(c, name, index, errorInfo))
        return rc;
    return getIntAt(c, index, value, errorInfo);
}

// Tables belong to functions, so the handle of a row is refused as invalid. The table handle
// refers to the function's own table and not to a copy: rows appended through it are those the
// next RfcInvoke works with.
SAPNWRFC_DECL RFC_RC SAP_API RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         RFC_TABLE_HANDLE *tableHandle, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Function *function = registry().find<Function>(dataHandle);
    if (!function)
        return invalidHandle(errorInfo);
    if (!tableHandle)
        return invalidParameter(errorInfo, "No table handle pointer given");
    Table *table = function->table(zeroTerminated(name));
    // An unknown name sets the caller's handle to null, so an old handle is not used by mistake.
    // The earlier error returns leave it unchanged.
    if (!table) {
        *tableHandle = nullptr;
        return fieldNotFound(errorInfo, name);
    }
    *tableHandle = toHandle<RFC_TABLE_HANDLE>(table);
    clearError(errorInfo);
    return RFC_OK;
}

SAPNWRFC_DECL RFC_RC SAP_API RfcGetStructure(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                             RFC_STRUCTURE_HANDLE *structHandle,
                                             RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    // Looked up without a type because two kinds are accepted; the kind is tested before the
    // object is cast to Function below.
    Object *object = registry().findObject(dataHandle);
    if (!object || (object->kind != Kind::Function && object->kind != Kind::Row))
        return invalidHandle(errorInfo);
    if (!structHandle)
        return invalidParameter(errorInfo, "No structure handle pointer given");
    // The simulated structures have no fields of structure type: only a function has them.
    Structure *structure = object->kind == Kind::Function
                               ? static_cast<Function *>(object)->structure(zeroTerminated(name))
                               : nullptr;
    *structHandle = toHandle<RFC_STRUCTURE_HANDLE>(structure);
    // A row handle ends here for any name: the handle itself is valid, so the answer is an unknown
    // field and not an invalid handle.
    if (!structure)
        return fieldNotFound(errorInfo, name);
    clearError(errorInfo);
    return RFC_OK;
}

SAPNWRFC_DECL RFC_RC SAP_API RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                          SAP_UC *stringBuffer, unsigned bufferLength,
                                          unsigned *stringLength, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    unsigned index = 0;
    if (const RFC_RC rc = findField(c, name, index, errorInfo))
        return rc;
    return getStringAt(c, index, stringBuffer, bufferLength, stringLength, errorInfo);
}

// Meant for callers that walk the fields by position; both string getters end in getStringAt and
// so return the same text for the same field.
SAPNWRFC_DECL RFC_RC SAP_API RfcGetStringByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                 SAP_UC *stringBuffer, unsigned bufferLength,
                                                 unsigned *stringLength, RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Container c;
    if (!resolveContainer(dataHandle, c))
        return invalidHandle(errorInfo);
    if (const RFC_RC rc = checkIndex(c, index, errorInfo))
        return rc;
    return getStringAt(c, index, stringBuffer, bufferLength, stringLength, errorInfo);
}

SAPNWRFC_DECL RFC_RC SAP_API RfcGetRowCount(RFC_TABLE_HANDLE tableHandle, unsigned *rowCount,
                                            RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Table *table = registry().find<Table>(tableHandle);
    if (!table)
        return invalidHandle(errorInfo);
    if (!rowCount)
        return invalidParameter(errorInfo, "No row count pointer given");
    *rowCount = table->rowCount();
    clearError(errorInfo);
    return RFC_OK;
}

SAPNWRFC_DECL RFC_STRUCTURE_HANDLE SAP_API RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle,
                                                           RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Table *table = registry().find<Table>(tableHandle);
    if (!table) {
        invalidHandle(errorInfo);
        return nullptr;
    }
    clearError(errorInfo);
    // Tables of this sort keep their rows as lines and not as Structure objects, so the handle is
    // made by a plain cast instead of toHandle. RfcGetCurrentRow makes the same distinction, and
    // the two must stay in step.
    if (table->desc.lines)
        return reinterpret_cast<RFC_STRUCTURE_HANDLE>(table->appendLine());
    return toHandle<RFC_STRUCTURE_HANDLE>(table->appendRow());
}

SAPNWRFC_DECL RFC_RC SAP_API RfcMoveTo(RFC_TABLE_HANDLE tableHandle, unsigned index,
                                       RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Table *table = registry().find<Table>(tableHandle);
    if (!table)
        return invalidHandle(errorInfo);
    // Rows count from 0: in a table of three rows, 2 is the last valid index and 3 gives
    // RFC_TABLE_MOVE_EOF. A refused move leaves the current row as it was, and an empty table
    // refuses every index.
    if (index >= table->rowCount())
        return setError(errorInfo, RFC_TABLE_MOVE_EOF, EXTERNAL_RUNTIME_FAILURE,
                        "RFC_TABLE_MOVE_EOF", "Index " + std::to_string(index) + " out of bounds");
    table->current = index;
    clearError(errorInfo);
    return RFC_OK;
}

SAPNWRFC_DECL RFC_STRUCTURE_HANDLE SAP_API RfcGetCurrentRow(RFC_TABLE_HANDLE tableHandle,
                                                            RFC_ERROR_INFO *errorInfo)
{
    const stats::EntryTimer timer;
    Table *table = registry().find<Table>(tableHandle);
    if (!table) {
        invalidHandle(errorInfo);
        return nullptr;
    }
    // Catches the empty table, where the current index 0 is not below the row count 0, and an
    // index left beyond the end.
    if (table->current >= table->rowCount()) {
        setError(errorInfo, RFC_TABLE_MOVE_EOF, EXTERNAL_RUNTIME_FAILURE, "RFC_TABLE_MOVE_EOF",
                 "The table has no current row");
        return nullptr;
    }
    clearError(errorInfo);
    if (table->desc.lines)
        return reinterpret_cast<RFC_STRUCTURE_HANDLE>(table->line(table->current));
    return toHandle<RFC_STRUCTURE_HANDLE>(table->row(table->current));
}

} // extern "C"
