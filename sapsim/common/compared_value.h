// The expression a condition compares for a field. The key index of a data table is built
// over the same expressions, so that a condition on leading key fields is answered from the
// index: SQLite uses an index on expressions only where the query repeats them exactly.
#pragma once

#include "sql_identifier.h"

#include <string>
#include <string_view>

namespace sapsim {

inline bool isNumericType(char type)
{
    return type == 'N' || type == 'P' || type == 'I';
}

// The column as compared: its initial value stands in for NULL, characters without trailing
// blanks, numbers as numbers.
inline std::string comparedValue(std::string_view name, char type)
{
    const std::string column = quoteIdentifier(name);
    if (isNumericType(type))
        return "COALESCE(CAST(" + column + " AS NUMERIC),0)";
    const char *initial = type == 'D' ? "'00000000'" : type == 'T' ? "'000000'" : "''";
    return "COALESCE(RTRIM(CAST(" + column + " AS TEXT))," + initial + ")";
}

// The name of a table's key index, after SAP's name of a primary index.
inline std::string keyIndexName(std::string_view table)
{
    return std::string(table) + "~0";
}

} // namespace sapsim
