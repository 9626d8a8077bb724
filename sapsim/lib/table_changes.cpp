#include "table_changes.h"

#include "system_db.h"

namespace sapsim {

HiddenRows countTableRead(sqlite3 *db, const std::string &path, std::string_view function,
                          std::string_view table, const std::vector<ConditionField> &fields)
{
    // Counted apart from the calls of sim_faults, so that a change can aim at the calls of
    // one data table whatever dictionary and count calls come between them.
    const std::string base = path + "\nread table\n" + std::string(table) + '\n';
    const long long anyCount = nextCount(base + '*');
    const long long ownCount = nextCount(base + '=' + std::string(function));

    HiddenRows hidden;
    Query q(db, "SELECT rowid, function, nth, count, hidden FROM sim_changes WHERE tabname = ? "
                "ORDER BY rowid");
    q.bind(1, table);
    while (q.next()) {
        const bool anyFunction = q.isNull(1);
        if (!anyFunction && q.text(1) != function)
            continue;
        const std::string text = q.text(4);
        SqlCondition condition;
        // Checked at every call it could apply to, so that a mistake shows at once.
        if (!translateCondition(text, fields, condition)) {
            hidden.invalid = "sim_changes row " + std::to_string(q.integer(0)) +
                             ": the condition \"" + text + "\" for table " + std::string(table) +
                             " cannot be parsed";
            return hidden;
        }
        const long long n = anyFunction ? anyCount : ownCount;
        const long long nth = q.integer(2);
        if (n < nth || n >= nth + q.integer(3))
            continue;
        SqlCondition &all = hidden.condition;
        if (!all.sql.empty())
            all.sql += " OR ";
        // A blank condition, as in OPTIONS, is met by every row. A NULL result hides nothing.
        all.sql += condition.sql.empty() ? "1" : "coalesce((" + condition.sql + "), 0)";
        all.parameters.insert(all.parameters.end(), condition.parameters.begin(),
                              condition.parameters.end());
    }
    return hidden;
}

} // namespace sapsim
