// DD03L, the dictionary's table of table fields, as a table every reader can read: a view
// over sim_fields, one row per field, in the shape a SAP system gives it.
#pragma once

#include "render.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace sapsim {

// True for the name of the virtual dictionary table.
bool isDictionaryTable(std::string_view tabname);

// Its fields, as sim_fields would describe them.
const std::vector<DictionaryField> &dictionaryTableFields();

// Creates the view in the connection's temporary schema (once) and returns what to select
// from and what orders its rows; empty when the system has no sim_fields.
struct DictionarySource
{
    std::string from;
    std::string order;
};
DictionarySource dictionaryTableSource(sqlite3 *db);

} // namespace sapsim
