// Changes that other users make to a table while a client reads it, as sim_changes models
// them: during some calls of a table reader the rows that meet a condition are not there, or
// show other values.
#pragma once

#include "condition.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace sapsim {

// Rows that meet `where` show `values` instead of what is stored.
struct ChangedRows
{
    SqlCondition where;
    std::vector<SqlAssignment> values;
};

struct TableChanges
{
    // An SQLite condition met by the rows hidden from the call; empty when none are.
    SqlCondition hidden;
    // In the order of sim_changes: for a field that several name, the first wins.
    std::vector<ChangedRows> changed;
    // Set when a sim_changes row that applies to the table cannot be parsed: what is wrong,
    // for the caller's error.
    std::string invalid;
};

// Counts one row-selecting call of `function` on `table` (per process and system file, from
// 1, both per function and over every reader) and returns the changes sim_changes makes to it.
TableChanges countTableRead(sqlite3 *db, const std::string &path, std::string_view function,
                            std::string_view table, const std::vector<ConditionField> &fields);

} // namespace sapsim
