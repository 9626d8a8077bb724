#include "table_changes.h"

#include "system_db.h"

#include <memory>

namespace sapsim {

namespace {

// Files made before sim_changes could change values have no new_values column.
std::unique_ptr<Query> changesOf(sqlite3 *db, std::string_view table)
{
    auto q = std::make_unique<Query>(db, "SELECT rowid, function, nth, count, hidden, new_values "
                                         "FROM sim_changes WHERE tabname = ? ORDER BY rowid");
    if (!q->prepared())
        q = std::make_unique<Query>(db, "SELECT rowid, function, nth, count, hidden, NULL "
                                        "FROM sim_changes WHERE tabname = ? ORDER BY rowid");
    q->bind(1, table);
    return q;
}

std::string invalidChange(long long row, const std::string &what, const std::string &text,
                          std::string_view table)
{
    return "sim_changes row " + std::to_string(row) + ": the " + what + " \"" + text +
           "\" for table " + std::string(table) + " cannot be parsed";
}

} // namespace

TableChanges countTableRead(sqlite3 *db, const std::string &path, std::string_view function,
                            std::string_view table, const std::vector<ConditionField> &fields)
{
    // Counted apart from the calls of sim_faults, so that a change can aim at the calls of
    // one data table whatever dictionary and count calls come between them.
    const std::string base = path + "\nread table\n" + std::string(table) + '\n';
    const long long anyCount = nextCount(base + '*');
    const long long ownCount = nextCount(base + '=' + std::string(function));

    TableChanges changes;
    const std::unique_ptr<Query> q = changesOf(db, table);
    while (q->next()) {
        const bool anyFunction = q->isNull(1);
        if (!anyFunction && q->text(1) != function)
            continue;
        const std::string text = q->text(4);
        ChangedRows rows;
        // Checked at every call it could apply to, so that a mistake shows at once.
        if (!translateCondition(text, fields, rows.where)) {
            changes.invalid = invalidChange(q->integer(0), "condition", text, table);
            return changes;
        }
        const bool hides = q->isNull(5);
        if (!hides && !translateAssignments(q->text(5), fields, rows.values)) {
            changes.invalid = invalidChange(q->integer(0), "new values", q->text(5), table);
            return changes;
        }
        const long long n = anyFunction ? anyCount : ownCount;
        const long long nth = q->integer(2);
        if (n < nth || n >= nth + q->integer(3))
            continue;
        // A blank condition, as in OPTIONS, is met by every row. A NULL result meets none.
        rows.where.sql = rows.where.sql.empty() ? "1" : "coalesce((" + rows.where.sql + "), 0)";
        if (!hides) {
            changes.changed.push_back(std::move(rows));
            continue;
        }
        SqlCondition &all = changes.hidden;
        if (!all.sql.empty())
            all.sql += " OR ";
        all.sql += rows.where.sql;
        all.parameters.insert(all.parameters.end(), rows.where.parameters.begin(),
                              rows.where.parameters.end());
    }
    return changes;
}

} // namespace sapsim
