// The expression a condition compares for a field. The key index of a data table is built
// over the same expressions, so that a condition on leading key fields is answered from the
// index: SQLite uses an index on expressions only where the query repeats them exactly.
#pragma once

#include "sql_identifier.h"

#include <cctype>
#include <string>
#include <string_view>

namespace sapsim {

inline bool isNumericType(char type)
{
    return type == 'N' || type == 'P' || type == 'I';
}

// A value (a column, a bound parameter) as compared: its initial value stands in for NULL,
// characters without trailing blanks, numbers as numbers, dates and times as the table
// reader shows them (separators left out, cut or filled with zeros to their length).
inline std::string comparedExpression(const std::string &column, char type)
{
    if (isNumericType(type))
        return "COALESCE(CAST(" + column + " AS NUMERIC),0)";
    if (type == 'D' || type == 'T') {
        const bool date = type == 'D';
        return "SUBSTR(REPLACE(REPLACE(REPLACE(COALESCE(CAST(" + column +
               " AS TEXT),''),'-',''),':',''),' ','')||" +
               (date ? "'00000000',1,8)" : "'000000',1,6)");
    }
    return "COALESCE(RTRIM(CAST(" + column + " AS TEXT)),'')";
}

// The column of a field as compared.
inline std::string comparedValue(std::string_view name, char type)
{
    return comparedExpression(quoteIdentifier(name), type);
}

// A key field that holds the client, as the dictionary recognises it. The plug-in leaves a
// leading client field out of its key conditions (the logon client selects it on a real
// system), and the simulator does not filter by client, so the key index leaves it out too:
// an index whose leading column no condition names is never used.
inline bool isClientKeyField(std::string_view name)
{
    std::string upper(name);
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "MANDT" || upper == "CLIENT";
}

// The name of a table's key index, after SAP's name of a primary index.
inline std::string keyIndexName(std::string_view table)
{
    return std::string(table) + "~0";
}

} // namespace sapsim
