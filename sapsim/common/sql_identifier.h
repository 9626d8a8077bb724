// Shared by the simulated library and the system writer, which must name tables and columns
// the same way.
#pragma once

#include <string>
#include <string_view>

namespace sapsim {

// An SQL identifier in double quotes, inner quotes doubled: any name stays one identifier.
inline std::string quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace sapsim
