#pragma once

#include <string>

namespace sapsim {

// The benchmark system: the standard logon and readers, ZBENCH40 (40 fields of every type,
// 410 characters a row, `rows` rows) and ZBENCHWIDE (an ID and 24 text fields of 100
// characters, 2410 characters a row, `wideRows` rows).
void writeBenchSystem(const std::string &path, long long rows, long long wideRows);

} // namespace sapsim
