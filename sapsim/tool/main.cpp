// sapsim: writes simulated SAP system files for libsapnwrfc.so.
#include "bench_system.h"
#include "demo_system.h"
#include "write_command.h"

#include <system_writer.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// usage() prints this first and puts kWriteUsage from write_command.cpp between it and kAbout, so
// the further lines are indented to stand under the first "sapsim".
const char *kCreateUsage =
    "usage: sapsim create demo FILE [--order stable|shuffled]\n"
    "       sapsim create bench FILE [--rows N] [--wide-rows M] [--order stable|shuffled]\n"
    "       sapsim create empty FILE [--order stable|shuffled]\n"
    "       sapsim index FILE\n"
    "       sapsim --version\n";

const char *kAbout = "\n"
                     "Writes a simulated SAP system. Point the RFC library at it with\n"
                     "SAPSIM_SYSTEM=FILE. The bench system holds ZBENCH40 (N rows, default\n"
                     "1000000) and ZBENCHWIDE (M rows, default the smaller of N and 100000).\n"
                     "The empty system has the schema and nothing else. --order shuffled makes\n"
                     "every table-reading call return its rows in a fresh order.\n"
                     "\n"
                     "index creates the indexes that FILE's sim_indexes name and FILE lacks.\n"
                     "write commits inserts at the top of TABLE's key, deletes and changes every\n"
                     "few milliseconds (default: an insert and a change every 5 ms, at most 1000\n"
                     "commits and 10 seconds) as a second user would, switching FILE to\n"
                     "write-ahead logging unless --journal is given; --log lists what it did.\n"
                     "--stamp FIELDS stamps watermark fields (AEDAT, 'CPUDT CPUTM', TIMESTAMP;\n"
                     "several joined by ';') with the server's clock, --lag-seconds that long\n"
                     "before each commit; --stamp-inserts and --stamp-changes name fields that\n"
                     "only inserts or only changes stamp (ERDAT, AEDAT).\n";

// Goes to stdout with exit code 0 when help was asked for, and to stderr with exit code 2 when the
// arguments are wrong.
void usage(std::FILE *to)
{
    std::fputs(kCreateUsage, to);
    std::fputs(sapsim::kWriteUsage, to);
    std::fputs(kAbout, to);
}

// Sets one sim_system value of a written file.
void setSystemValue(const std::string &path, const char *name, const std::string &value)
{
    // Both start as null because the cleanup below runs whichever step failed, and SQLite accepts
    // null in finalize and close.
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    // The chain stops at the first step that fails. SQLITE_STATIC makes SQLite keep the pointers
    // without copying, which holds here because name and value outlive the statement.
    const bool done =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sim_system VALUES (?, ?)", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_DONE;
    // Copied before the cleanup, since the text belongs to the connection and is gone once it
    // closes.
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!done)
        throw std::runtime_error("cannot set " + std::string(name) + ": " + message);
}

// Accepts only a whole decimal number of zero or more: "250" gives 250, while "", "12x" and "-1"
// are refused. value is overwritten even when the result is false.
bool parseCount(const char *text, long long &value)
{
    char *end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text && value >= 0;
}

} // namespace

// Returns 0 on success, 1 when the work itself failed and 2 for wrong arguments; for "write" the
// code is the one runWrite gives.
int main(int argc, char **argv)
{
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    // It is built on SQLite, not on Qt: that is the version worth knowing.
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("sapsim %s (SQLite %s)\n", ORVANTO_VERSION, sqlite3_libversion());
        return 0;
    }
    // Skips the program name and "write", so that runWrite finds FILE at argv[0] and TABLE at
    // argv[1].
    if (argc >= 2 && !std::strcmp(argv[1], "write"))
        return sapsim::runWrite(argc - 2, argv + 2);
    if (argc == 3 && !std::strcmp(argv[1], "index")) {
        // FILE itself is handed over here, not a partial copy as for create.
        try {
            sapsim::createIndexes(argv[2]);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "sapsim: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc < 4 || std::strcmp(argv[1], "create") != 0) {
        usage(stderr);
        return 2;
    }
    const std::string kind = argv[2];
    const std::string file = argv[3];
    long long rows = 1000000;
    // Stands for "not given". parseCount refuses negative numbers, so no command line can produce
    // it.
    long long wideRows = -1;
    // Stays empty without --order, and then no row_order is set.
    std::string order;
    if (kind != "demo" && kind != "bench" && kind != "empty") {
        usage(stderr);
        return 2;
    }
    // The options come as pairs of name and value, so a name at the very end is refused.
    for (int i = 4; i < argc; ++i) {
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        // From here on i is at the value and argv[i - 1] is the option's name.
        const char *value = argv[++i];
        // An --order with some other value falls through to the number options, matches none of
        // them and ends in the usage text.
        if (!std::strcmp(argv[i - 1], "--order") &&
            (!std::strcmp(value, "stable") || !std::strcmp(value, "shuffled"))) {
            order = value;
            continue;
        }
        // Only a bench system has row counts. For the other kinds the target stays null, so --rows
        // and --wide-rows are refused there.
        long long *target = kind != "bench"                            ? nullptr
                            : !std::strcmp(argv[i - 1], "--rows")      ? &rows
                            : !std::strcmp(argv[i - 1], "--wide-rows") ? &wideRows
                                                                       : nullptr;
        if (!target || !parseCount(value, *target)) {
            usage(stderr);
            return 2;
        }
    }
    // With --rows 500 the wide table gets 500 rows, with the default of 1000000 it gets 100000. An
    // explicit --wide-rows 0 is kept.
    if (wideRows < 0)
        wideRows = std::min(rows, 100000LL);

    // Written beside the target and renamed at the end, so that a failure leaves any
    // previous system in place.
    const std::string partial = file + ".partial";
    try {
        if (kind == "demo")
            sapsim::writeDemoSystem(partial);
        else if (kind == "bench")
            sapsim::writeBenchSystem(partial, rows, wideRows);
        else
            sapsim::SystemWriter(partial).commit();
        // Set before the rename, so that the file appears under its final name with the order
        // already in it.
        if (!order.empty())
            setSystemValue(partial, "row_order", order);
        // Both names lie in the same directory, so this moves no data and replaces an earlier file
        // of that name.
        std::filesystem::rename(partial, file);
    } catch (const std::exception &e) {
        // The overload with an error code does not throw, so a failed removal cannot hide the
        // error reported below.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::fprintf(stderr, "sapsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
