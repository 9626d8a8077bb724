#pragma once

#include <string>

namespace sapsim {

// The demo system: the standard logon and readers, and the tables T005T (countries, small),
// KNA1 (customers, some thousand rows), BKPF (document headers), BSEG (document lines, wider
// than 2048 characters) and the structure BAPIRET2.
void writeDemoSystem(const std::string &path);

} // namespace sapsim
