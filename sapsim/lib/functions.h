// The function modules the simulated system offers: their descriptions and what a call does.
#pragma once

#include "objects.h"

#include <cstdint>

namespace sapsim {

// The description of a function of sim_functions; null when the system has none of that
// name. Descriptions live as long as the process, like the library's repository cache.
const FunctionDesc *describeFunction(sqlite3 *db, const std::string &path, std::string_view name);

// What a call did on the server, for its simulated time and the figures.
struct CallWork
{
    std::uint64_t rowsScanned = 0; // rows of the selection walked, skipped ones too: charged
    // The rows the database went through: those walked, and those a scan passed over.
    std::uint64_t rowsExamined = 0;
    bool abortedAtOnce = false; // ended by a limit before any server time passed
};

// Runs one call of the function on the connection's system.
RFC_RC runTableReader(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                      CallWork &work);
RFC_RC runCountEntries(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                       CallWork &work);
// RFC_SYSTEM_INFO: the system's id, host and database, and its clock's offset from UTC.
RFC_RC runSystemInfo(Connection &connection, Function &function, RFC_ERROR_INFO *error);

// Fills RETURN (when the function has one) from sim_messages.
void fillReturnTable(Connection &connection, Function &function);

} // namespace sapsim
