// The order in which a table reader meets the rows of its selection. `stable` is rowid
// order. `shuffled` models a database without an implicit order: every call sees the
// selection in a fresh order, so that paging with ROWSKIPS is only as good as the order is
// repeatable.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sapsim {

enum class RowOrder
{
    Stable,
    Shuffled
};

struct RowOrderSetting
{
    RowOrder order = RowOrder::Stable;
    std::uint64_t seed = 1;
};

// sim_system's row_order ('stable' unless 'shuffled') and row_order_seed (default 1).
RowOrderSetting readRowOrder(sqlite3 *db);

// The sequence number of a table-reading call of this process on the system file, from 1.
// Counted per file, so that what a process did on other systems, and how its threads were
// timed there, does not change the order one system shows it.
std::uint64_t nextReaderCall(const std::string &systemPath);

struct WindowRow
{
    sqlite3_int64 rowid;
    unsigned line; // its place among the returned lines
};

// The rows [skip, skip + count) of a pseudo-random order of `rowids` (count 0: to the end),
// fixed by the seed and the call's sequence number, sorted by rowid so that one pass over
// the table in rowid order places every row.
std::vector<WindowRow> shuffledWindow(std::vector<sqlite3_int64> rowids, std::uint64_t seed,
                                      std::uint64_t call, std::size_t skip, std::size_t count);

} // namespace sapsim
