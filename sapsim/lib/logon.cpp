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
    auto it = p.find(name);
    if (it == p.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

std::string setting(sqlite3 *db, const char *name, const char *fallback)
{
    Query q(db, "SELECT value FROM sim_system WHERE name = ?");
    q.bind(1, name);
    return q.next() ? q.text(0) : std::string(fallback);
}

Connection *unreachable(RFC_ERROR_INFO *error, const std::string &host, const std::string &sysnr)
{
    setError(error, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "RFC_COMMUNICATION_FAILURE",
             "partner '" + host + ":33" + sysnr + "' not reached");
    return nullptr;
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
        p[upper(toUtf8(zeroTerminated(params[i].name)))] = toUtf8(zeroTerminated(params[i].value));
    }
    const std::optional<std::string> ashost = get(p, "ASHOST");
    const std::optional<std::string> mshost = get(p, "MSHOST");
    if (!ashost && !mshost) {
        invalidParameter(error, "Parameter ASHOST, GWHOST, MSHOST or SERVER_PORT is missing.");
        return nullptr;
    }
    const std::string host = ashost ? *ashost : *mshost;
    const std::string sysnr = get(p, "SYSNR").value_or("");

    const std::string path = systemPath();
    sqlite3 *db = openSystem(path);
    if (!db)
        return unreachable(error, host, sysnr);
    auto fail = [&](Connection *result) {
        sqlite3_close_v2(db);
        return result;
    };

    const std::optional<Fault> fault = countCall(db, path, "open", "");
    simulateLatency(db, "open", "", 0);
    if (fault) {
        setError(error, RFC_RC(fault->code), RFC_ERROR_GROUP(fault->group), fault->key,
                 fault->message);
        return fail(nullptr);
    }

    if (ashost) {
        if (!equalsIgnoreCase(*ashost, setting(db, "ashost", "127.0.0.1")) ||
            sysnr != setting(db, "sysnr", "50"))
            return fail(unreachable(error, host, sysnr));
    } else {
        // Logon through the message server: its host, and the system id and logon group
        // where the system names them.
        const std::string systemSysnr = setting(db, "sysnr", "50");
        const std::string systemMshost = setting(db, "mshost", "");
        const std::string sysid = setting(db, "sysid", "");
        const std::string group = setting(db, "group", "");
        if (systemMshost.empty() || !equalsIgnoreCase(*mshost, systemMshost) ||
            (!sysid.empty() && !equalsIgnoreCase(get(p, "SYSID").value_or(sysid), sysid)) ||
            (!group.empty() && !equalsIgnoreCase(get(p, "GROUP").value_or(group), group)))
            return fail(unreachable(error, host, systemSysnr));
    }

    const std::string client = get(p, "CLIENT").value_or("");
    const std::string user = get(p, "USER").value_or("");
    const std::string password = get(p, "PASSWD").value_or("");
    Query q(db, "SELECT user FROM sim_users WHERE client = ? AND upper(user) = upper(?) AND "
                "password = ?");
    q.bind(1, client).bind(2, user).bind(3, password);
    if (user.empty() || !q.next()) {
        setError(error, RFC_LOGON_FAILURE, LOGON_FAILURE, "RFC_LOGON_FAILURE",
                 "Name or password is incorrect (repeat logon)");
        return fail(nullptr);
    }
    auto *connection = new Connection(db, path, q.text(0));
    connection->rowOrder = readRowOrder(db);
    Registry::instance().add(connection);
    clearError(error);
    return connection;
}

} // namespace sapsim
