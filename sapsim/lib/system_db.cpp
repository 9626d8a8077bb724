/*
 * Locates the SQLite system file, opens it read-only and answers the simulator's questions about
 * faults and server time from its tables. openSystem installs waitForWriter on the connection, so
 * the first read of a ReadTransaction waits by the same rule as the opening check. Query carries a
 * null statement when preparation fails, and its next() then returns false, which is how countCall
 * and simulatedTime treat a missing table as "no fault" and "no delay". The call counters belong
 * to the process, not to a connection, and are shared under one mutex.
 */
#include "system_db.h"

#include "stats.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace sapsim {

namespace {

// The folder of this library: the one platform-specific piece of the simulator.
std::string libraryFolder()
{
#ifdef _WIN32
    // The address of this function identifies the module that contains it. The unchanged reference
    // count means that the handle needs no release.
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&libraryFolder), &module)) {
        const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
        // A truncated path is reported as a length of MAX_PATH, so only a shorter result is used;
        // otherwise the folder falls back to ".".
        if (n > 0 && n < MAX_PATH) {
            const std::u8string utf8 = std::filesystem::path(std::wstring(path, n)).u8string();
            const std::string library(utf8.begin(), utf8.end());
            const std::size_t slash = library.find_last_of("/\\");
            return slash == std::string::npos ? "." : library.substr(0, slash);
        }
    }
    return ".";
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryFolder), &info) && info.dli_fname) {
        const std::string library = info.dli_fname;
        const std::size_t slash = library.rfind('/');
        return slash == std::string::npos ? "." : library.substr(0, slash);
    }
    return ".";
#endif
}

} // namespace

std::string systemPath()
{
    const char *configured = std::getenv("SAPSIM_SYSTEM");
    // A variable set to the empty string counts as unset.
    if (configured && *configured)
        return configured;
    return libraryFolder() + "/sapsim/demo.sqlite";
}

namespace {

bool isLock(int rc)
{
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // gives 517 & 0xFF = 5, SQLITE_BUSY.
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

// How long a call waits for a writer that holds the file before it says so.
constexpr auto kBusyTimeout = std::chrono::milliseconds(2000);

// Waits for a writer in steps of a millisecond: SQLite's own handler sleeps up to 100 ms a
// step, and a writer that commits every few milliseconds may hold the file again whenever
// such a reader wakes. Called with the number of earlier calls for the same lock.
int waitForWriter(void *, int attempts)
{
    // Kept per thread because SQLite calls the handler on the thread that runs the statement.
    // Attempt 0 restarts the clock, so each lock gets the full timeout.
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0)
        since = now;
    if (now - since >= kBusyTimeout)
        return 0;
    // Fifty short sleeps cover roughly the first 10 ms, then the steps grow to a millisecond.
    // Returning 0 above makes SQLite give up with a busy error.
    std::this_thread::sleep_for(std::chrono::microseconds(attempts < 50 ? 200 : 1000));
    return 1;
}

} // namespace

sqlite3 *openSystem(const std::string &path, bool &locked)
{
    locked = false;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still leaves a handle that must be closed; closing null does
        // nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_handler(db, waitForWriter, nullptr);
    // A file that is no database fails here rather than on the first real query.
    const int rc =
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Only a lock found by this check sets `locked`; a file that is no database returns null
        // with it false.
        locked = isLock(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

ReadTransaction::ReadTransaction(sqlite3 *db) : db_(db)
{
    began_ = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // BEGIN takes no lock; the first read does, and waits for a writer up to the timeout.
    locked_ =
        isLock(sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr));
}

ReadTransaction::~ReadTransaction()
{
    // When BEGIN failed, perhaps because a transaction was already open, a COMMIT here could end
    // one that this object did not start.
    if (began_)
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

Query::Query(sqlite3 *db, const char *sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Query::~Query()
{
    sqlite3_finalize(stmt_);
}

Query &Query::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the query runs.
    // Parameters count from 1, columns from 0.
    if (stmt_)
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Query &Query::bind(int index, long long value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

bool Query::next()
{
    // An error ends the rows just as their end does, so a lock has to be detected beforehand,
    // through ReadTransaction.
    return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW;
}

std::string Query::text(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    // NULL becomes an empty string; isNull tells the two apart. The length is asked after the
    // text, so that it is the UTF-8 length.
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

long long Query::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool hasTable(sqlite3 *db, std::string_view name)
{
    Query q(db, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?");
    q.bind(1, name);
    return q.next();
}

namespace {

std::mutex counterMutex;
std::map<std::string, long long> counters;

} // namespace

long long nextCount(const std::string &key)
{
    std::lock_guard lock(counterMutex);
    return ++counters[key];
}

std::optional<Fault> countCall(sqlite3 *db, const std::string &path, std::string_view op,
                               std::string_view function)
{
    const std::string base = path + '\n' + std::string(op) + '\n';
    // Both counters advance before sim_faults is read, so calls without a fault count too. The '='
    // keeps a function named "*" apart from the total.
    const long long anyCount = nextCount(base + '*');
    const long long ownCount = op == "invoke" ? nextCount(base + '=' + std::string(function)) : 0;
    Query q(db, "SELECT function, nth, count, code, grp, key, message FROM sim_faults "
                "WHERE op = ? ORDER BY rowid");
    q.bind(1, op);
    while (q.next()) {
        const bool anyFunction = op != "invoke" || q.isNull(0);
        if (!anyFunction && q.text(0) != function)
            continue;
        const long long n = anyFunction ? anyCount : ownCount;
        const long long nth = q.integer(1);
        // With nth 3 and count 2, calls 3 and 4 fail. The first matching row in rowid order wins.
        if (n >= nth && n < nth + q.integer(2))
            return Fault{int(q.integer(3)), int(q.integer(4)), q.text(5), q.text(6)};
    }
    return std::nullopt;
}

std::chrono::microseconds simulatedTime(sqlite3 *db, std::string_view op, std::string_view function,
                                        std::uint64_t rowsScanned)
{
    // The row for the function itself wins over a row for any function.
    Query q(db, "SELECT base_ms, per_row_us FROM sim_latency WHERE op = ? AND "
                "(function IS NULL OR function = ?) ORDER BY function IS NULL, rowid LIMIT 1");
    q.bind(1, op).bind(2, function);
    if (!q.next())
        return {};
    // Negative settings count as zero. A base of 5 ms and 20 us a row give 25 ms for 1000 rows.
    const long long baseMs = std::max(0LL, q.integer(0));
    const long long perRowUs = std::max(0LL, q.integer(1));
    return std::chrono::milliseconds(baseMs) +
           std::chrono::microseconds(perRowUs * (long long)rowsScanned);
}

void simulatedWait(std::chrono::microseconds time)
{
    if (time.count() <= 0)
        return;
    // The sleep is measured because it may overrun the requested time, and the excess would
    // otherwise count as busy time.
    const auto start = stats::Clock::now();
    std::this_thread::sleep_for(time);
    stats::EntryTimer::addWait(
        std::chrono::duration_cast<std::chrono::nanoseconds>(stats::Clock::now() - start).count());
}

} // namespace sapsim
