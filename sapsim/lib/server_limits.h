// The limits of a server, from sim_system: how many calls run at once, how long a call may
// wait for a work process and run, how much a call may answer, how many conversations the
// system takes. A missing setting is no limit.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <string>

namespace sapsim {

struct ServerLimits
{
    int workProcesses = 0; // 0: every call runs at once
    std::chrono::microseconds queueTime = std::chrono::seconds(60);
    std::chrono::microseconds maxCallTime{0}; // 0: no limit
    long long maxAnswerBytes = 0;             // 0: no limit
    int maxConnections = 0;                   // 0: no limit
};

// False when a setting holds what it cannot take; `invalid` then says which and why.
bool readServerLimits(sqlite3 *db, ServerLimits &limits, std::string &invalid);

} // namespace sapsim
