/*
 * Loads the limits from sim_system and checks each value. A Reader fetches settings one by one,
 * writes a good value to its target and leaves the target alone when the setting is missing or
 * bad. The first complaint goes into a string shared with the caller, and that string being empty
 * is what counts as success.
 */
#include "server_limits.h"

#include "system_db.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace sapsim {

namespace {

std::optional<std::string> setting(sqlite3 *db, const char *name)
{
    Query q(db, "SELECT value FROM sim_system WHERE name = ?");
    q.bind(1, name);
    if (!q.next())
        return std::nullopt;
    return q.text(0);
}

bool parseNumber(const std::string &text, double &value)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    value = std::strtod(begin, &end);
    while (end && *end == ' ')
        ++end;
    // Trailing spaces pass, so "10 " is a number, while "10s" and an empty text are not.
    return end != begin && end && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

class Reader
{
public:
    Reader(sqlite3 *db, std::string &invalid) : db_(db), invalid_(invalid) {}

    // A whole number of at least 1.
    void count(const char *name, long long &target, long long largest)
    {
        const std::optional<std::string> text = setting(db_, name);
        double value = 0;
        if (!text)
            return;
        // The floor test refuses fractions such as 2.5.
        if (!parseNumber(*text, value) || value < 1 || value > double(largest) ||
            value != std::floor(value))
            fail(name, *text, "a whole number from 1 to " + std::to_string(largest));
        else
            target = (long long)value;
    }

    // Seconds: at least 0, or above 0 when zero would mean nothing.
    void seconds(const char *name, std::chrono::microseconds &target, bool zeroAllowed)
    {
        const std::optional<std::string> text = setting(db_, name);
        double value = 0;
        if (!text)
            return;
        // The upper bound of 1e9 seconds keeps the microseconds at 1e15, well inside a long long;
        // 0.25 becomes 250000.
        if (!parseNumber(*text, value) || value < 0 || (value == 0 && !zeroAllowed) || value > 1e9)
            fail(name, *text, zeroAllowed ? "seconds, 0 or more" : "seconds, more than 0");
        else
            target = std::chrono::microseconds((long long)std::llround(value * 1e6));
    }

    bool ok() const { return invalid_.empty(); }

private:
    void fail(const char *name, const std::string &text, const std::string &expected)
    {
        // Later failures do not replace the first one.
        if (invalid_.empty())
            invalid_ = "sim_system '" + std::string(name) + "' is '" + text + "': " + expected +
                       " is expected";
    }

    sqlite3 *db_;
    std::string &invalid_;
};

} // namespace

// `invalid` must be empty on entry, or the result is false even with good settings. After a
// failure, limits still holds the values that were accepted.
bool readServerLimits(sqlite3 *db, ServerLimits &limits, std::string &invalid)
{
    Reader read(db, invalid);
    long long workProcesses = 0;
    long long maxConnections = 0;
    read.count("work_processes", workProcesses, 10000);
    read.seconds("queue_seconds", limits.queueTime, true);
    read.seconds("max_call_seconds", limits.maxCallTime, false);
    read.count("max_answer_bytes", limits.maxAnswerBytes, 1000000000000000LL);
    read.count("max_connections", maxConnections, 10000);
    // The cap of 10000 makes the narrowing to int lossless; a missing setting arrives here as 0.
    limits.workProcesses = int(workProcesses);
    limits.maxConnections = int(maxConnections);
    return read.ok();
}

} // namespace sapsim
