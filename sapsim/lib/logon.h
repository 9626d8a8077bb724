// Opening a connection: the logon checks of the simulated system.
#pragma once

#include "objects.h"

namespace sapsim {

// A new registered connection, or null with the error filled.
Connection *logon(const RFC_CONNECTION_PARAMETER *params, unsigned count, RFC_ERROR_INFO *error);

} // namespace sapsim
