// Translation of an ABAP Open SQL condition (the OPTIONS of a table reader) into an SQLite
// condition. Field names are checked against the table's fields and written as the
// dictionary spells them; every literal becomes a bound parameter, so no character of the
// condition ever becomes SQL text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sapsim {

struct ConditionField
{
    std::string name; // the dictionary's spelling, also the SQLite column name
    char type;        // C N D T P I X
};

struct SqlParameter
{
    enum class Kind
    {
        Text,
        Integer,
        Real
    } kind = Kind::Text;
    std::string text;
    long long integer = 0;
    double real = 0;
};

struct SqlCondition
{
    std::string sql;
    std::vector<SqlParameter> parameters;
};

// False on a syntax error or an unknown field. An empty (blank) condition gives an empty sql.
bool translateCondition(std::string_view condition, const std::vector<ConditionField> &fields,
                        SqlCondition &out);

// One value a change gives a field: the field's index in `fields` and the value, bound.
struct SqlAssignment
{
    std::size_t field;
    SqlParameter value;
};

// `F1 = literal, F2 = literal`, as in ABAP's UPDATE ... SET: false on a syntax error, an
// unknown field, a field named twice or an empty list.
bool translateAssignments(std::string_view text, const std::vector<ConditionField> &fields,
                          std::vector<SqlAssignment> &out);

} // namespace sapsim
