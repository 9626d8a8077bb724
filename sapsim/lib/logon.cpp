/*
 * Opens a connection to the simulated system. logon gathers the caller's parameters, opens the
 * system's database, and within one read transaction lets checkLogon compare host and user and
 * reads the settings the connection will keep. Only after that transaction has ended does it wait
 * out the simulated time, take a conversation slot and register the new Connection. Until the
 * Connection is created, logon itself has to close the database handle on failure.
 */
#include "logon.h"

#include "error_info.h"
#include "registry.h"
#include "system_db.h"
#include "utf.h"

#include <map>
#include <optional>

namespace sapsim {

namespace {

using Parameters = std::map<std::string, std::string>; // upper-case name -> value

// A parameter with an empty value counts as not given, as with the library.
std::optional<std::string> get(const Parameters &p, const char *name)
{
    // The map's keys are upper-case, so `name` must be given in upper case.
    auto it = p.find(name);
    if (it == p.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// The fallback applies only when the setting has no row; a row with an empty value yields the
// empty string.
std::string setting(sqlite3 *db, const char *name, const char *fallback)
{
    Query q(db, "SELECT value FROM sim_system WHERE name = ?");
    q.bind(1, name);
    return q.next() ? q.text(0) : std::string(fallback);
}

RFC_RC unreachable(RFC_ERROR_INFO *error, const std::string &host, const std::string &sysnr)
{
    return setError(error, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                    "RFC_COMMUNICATION_FAILURE",
                    "partner '" + host + ":33" + sysnr + "' not reached");
}

// Checks a logon against the system; on success `user` is the user as the system spells it.
RFC_RC checkLogon(sqlite3 *db, const std::string &path, const Parameters &p, RFC_ERROR_INFO *error,
                  std::string &user)
{
    const std::optional<std::string> ashost = get(p, "ASHOST");
    const std::optional<std::string> mshost = get(p, "MSHOST");
    // Needs ASHOST or MSHOST to be present, which logon has checked before calling.
    const std::string host = ashost ? *ashost : *mshost;
    const std::string sysnr = get(p, "SYSNR").value_or("");
    // A fault returned here ends the logon before host, user or password are looked at, and
    // supplies its own code, group, key and message.
    if (const std::optional<Fault> fault = countCall(db, path, "open", ""))
        return setError(error, RFC_RC(fault->code), RFC_ERROR_GROUP(fault->group), fault->key,
                        fault->message);
    // ASHOST decides when both hosts are given. SYSNR has no default on the caller's side, so
    // leaving it out ends as unreachable unless the system's own number is empty.
    if (ashost) {
        if (!equalsIgnoreCase(*ashost, setting(db, "ashost", "127.0.0.1")) ||
            sysnr != setting(db, "sysnr", "50"))
            return unreachable(error, host, sysnr);
    } else {
        // Logon through the message server: its host, and the system id and logon group
        // where the system names them.
        const std::string systemSysnr = setting(db, "sysnr", "50");
        const std::string systemMshost = setting(db, "mshost", "");
        const std::string sysid = setting(db, "sysid", "");
        const std::string group = setting(db, "group", "");
        // Without an mshost setting the system cannot be reached this way. SYSID and GROUP are
        // compared only if the system names them, and one the caller omits counts as matching:
        // with group PUBLIC, no GROUP passes but SPACE is refused.
        if (systemMshost.empty() || !equalsIgnoreCase(*mshost, systemMshost) ||
            (!sysid.empty() && !equalsIgnoreCase(get(p, "SYSID").value_or(sysid), sysid)) ||
            (!group.empty() && !equalsIgnoreCase(get(p, "GROUP").value_or(group), group)))
            return unreachable(error, host, systemSysnr);
    }

    const std::string client = get(p, "CLIENT").value_or("");
    const std::string given = get(p, "USER").value_or("");
    const std::string password = get(p, "PASSWD").value_or("");
    // The user name matches in any case, client and password only exactly. The stored spelling is
    // selected because that is what the connection will carry.
    Query q(db, "SELECT user FROM sim_users WHERE client = ? AND upper(user) = upper(?) AND "
                "password = ?");
    q.bind(1, client).bind(2, given).bind(3, password);
    if (given.empty() || !q.next())
        return setError(error, RFC_LOGON_FAILURE, LOGON_FAILURE, "RFC_LOGON_FAILURE",
                        "Name or password is incorrect (repeat logon)");
    user = q.text(0);
    return RFC_OK;
}

} // namespace

Connection *logon(const RFC_CONNECTION_PARAMETER *params, unsigned count, RFC_ERROR_INFO *error)
{
    if (!params && count > 0) {
        invalidParameter(error, "No connection parameters given");
        return nullptr;
    }
    Parameters p;
    for (unsigned i = 0; i < count; ++i) {
        if (!params[i].name)
            continue;
        // A name given twice, in whatever case, keeps its last value; if that is empty, the
        // parameter counts as not given.
        p[upper(toUtf8(zeroTerminated(params[i].name)))] = toUtf8(zeroTerminated(params[i].value));
    }
    const std::optional<std::string> ashost = get(p, "ASHOST");
    const std::optional<std::string> mshost = get(p, "MSHOST");
    if (!ashost && !mshost) {
        invalidParameter(error, "Parameter ASHOST, GWHOST, MSHOST or SERVER_PORT is missing.");
        return nullptr;
    }
    const std::string path = systemPath();
    bool locked = false;
    sqlite3 *db = openSystem(path, locked);
    if (!db) {
        if (locked)
            systemLocked(error, path);
        else
            unreachable(error, ashost ? *ashost : *mshost, get(p, "SYSNR").value_or(""));
        return nullptr;
    }
    RFC_RC rc;
    std::string user;
    RowOrderSetting rowOrder;
    ServerLimits limits;
    std::chrono::microseconds serverTime{};
    {
        // One snapshot makes the logon check, the row order and the limits come from the same
        // state of the database. The block ends it before the wait, so no read transaction stays
        // open while time passes.
        const ReadTransaction snapshot(db);
        rc = snapshot.locked() ? systemLocked(error, path) : checkLogon(db, path, p, error, user);
        if (!snapshot.locked()) {
            // Read whatever checkLogon returned, so a refused logon takes its time as well.
            serverTime = simulatedTime(db, "open", "", 0);
            rowOrder = readRowOrder(db);
            std::string invalid;
            // Limits are read only for an accepted logon, so an earlier error is not overwritten.
            if (rc == RFC_OK && !readServerLimits(db, limits, invalid))
                rc = invalidSetting(error, invalid);
        }
    }
    simulatedWait(serverTime);
    HeldSlot conversation;
    // A limit of 0 or less means no limit. The slot is taken after the wait and only for a logon
    // that has succeeded so far.
    if (rc == RFC_OK && limits.maxConnections > 0) {
        SlotSet &slots = SlotSet::forSystem(path, "conversation", limits.maxConnections);
        const int slot = slots.tryTake();
        if (slot == SlotSet::kNone)
            rc = conversationsExceeded(error, limits.maxConnections);
        else
            conversation = HeldSlot(&slots, slot);
    }
    // Common exit for failures after the database was opened; the step that set rc has already
    // filled the error record.
    if (rc != RFC_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    auto *connection = new Connection(db, path, user);
    connection->rowOrder = rowOrder;
    connection->limits = limits;
    // Moved so that the connection, not this function's local, holds the slot from here on.
    connection->conversation = std::move(conversation);
    // Registered last, once the limits, row order and slot are in place, so a look-up by handle
    // never meets a half-filled connection.
    Registry::instance().add(connection);
    clearError(error);
    return connection;
}

} // namespace sapsim
