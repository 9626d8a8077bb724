// The system file: where it is, opening it read-only, queries that treat a missing table as
// empty, and the simulated faults and server time.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sapsim {

// SAPSIM_SYSTEM, or sapsim/demo.sqlite in the folder of this library.
std::string systemPath();

// Null when the file cannot be opened as a database; `locked` when a writer holds it beyond
// the busy timeout.
sqlite3 *openSystem(const std::string &path, bool &locked);

// One read transaction for the queries of a call: they see one state of the file, and a
// writer that holds it beyond the busy timeout is told apart from missing content.
class ReadTransaction
{
public:
    explicit ReadTransaction(sqlite3 *db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    bool locked() const { return locked_; }

private:
    sqlite3 *db_;
    bool began_ = false;
    bool locked_ = false;
};

// A prepared statement. A statement that cannot be prepared (a missing table) yields no rows.
class Query
{
public:
    Query(sqlite3 *db, const char *sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    bool prepared() const { return stmt_ != nullptr; }
    Query &bind(int index, std::string_view text);
    Query &bind(int index, long long value);
    bool next();
    std::string text(int column) const;
    long long integer(int column) const;
    bool isNull(int column) const;
    sqlite3_stmt *statement() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

// True when the database has a table or view of that exact name.
bool hasTable(sqlite3 *db, std::string_view name);

// Counts one more event of that key in this process; the first is 1.
long long nextCount(const std::string &key);

struct Fault
{
    int code;
    int group;
    std::string key;
    std::string message;
};

// Counts one call of `op` ('open' or 'invoke' of `function`) and returns the fault that
// sim_faults sets for it. Calls are counted per process and system file from 1.
std::optional<Fault> countCall(sqlite3 *db, const std::string &path, std::string_view op,
                               std::string_view function);

// The simulated server time of one call.
std::chrono::microseconds simulatedTime(sqlite3 *db, std::string_view op, std::string_view function,
                                        std::uint64_t rowsScanned);

// Sleeps for a simulated server time that nothing can cut short (a logon).
void simulatedWait(std::chrono::microseconds time);

} // namespace sapsim
