// The function modules the simulated system offers: their descriptions and what a call does.
#pragma once

#include "objects.h"

#include <cstdint>

namespace sapsim {

// The description of a function of sim_functions; null when the system has none of that
// name. Descriptions live as long as the process, like the library's repository cache.
const FunctionDesc *describeFunction(sqlite3 *db, const std::string &path, std::string_view name);

// Runs one call of the function on the connection's system. `rowsScanned` receives the
// number of table rows the call went through (for the simulated server time).
RFC_RC runTableReader(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                      std::uint64_t &rowsScanned);
RFC_RC runCountEntries(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                       std::uint64_t &rowsScanned);

// Fills RETURN (when the function has one) from sim_messages.
void fillReturnTable(Connection &connection, Function &function);

} // namespace sapsim
