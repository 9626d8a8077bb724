// The table reader: the contract of the delivered table-reading module over the system file.
#include "condition.h"
#include "dictionary_table.h"
#include "error_info.h"
#include "fields.h"
#include "functions.h"
#include "render.h"
#include "row_order.h"
#include "sql_identifier.h"
#include "system_db.h"
#include "table_changes.h"
#include "utf.h"

#include <algorithm>
#include <functional>

namespace sapsim {

namespace {

constexpr const char *kParseErrorMessage = "An error has occurred while parsing a dynamic entry.";

RFC_RC parseError(RFC_ERROR_INFO *error)
{
    return setError(error, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "SAPSQL_PARSE_ERROR",
                    kParseErrorMessage);
}

RFC_RC sqlError(RFC_ERROR_INFO *error)
{
    return setError(error, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "DBIF_RSQL_SQL_ERROR",
                    "SQL error in the database when accessing a table.");
}

std::u16string_view trimmed(std::u16string_view text)
{
    text = trimRight(text);
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    return text;
}

struct Placement
{
    const DictionaryField *field;
    unsigned offset;
    unsigned length;
};

std::vector<DictionaryField> loadDictionary(sqlite3 *db, const std::string &table)
{
    std::vector<DictionaryField> fields;
    Query q(db, "SELECT fieldname, inttype, leng, decimals, fieldtext FROM sim_fields "
                "WHERE tabname = ? ORDER BY position, rowid");
    q.bind(1, table);
    while (q.next()) {
        // Real systems mark INT1 and INT2 'b' and 's', in lower case.
        const std::string written = q.text(1);
        const bool smallInteger = !written.empty() && (written[0] == 'b' || written[0] == 's');
        const std::string type = smallInteger ? written : upper(written);
        fields.push_back({q.text(0), type.empty() ? 'C' : type[0],
                          unsigned(std::clamp(q.integer(2), 0LL, 65535LL)),
                          unsigned(std::clamp(q.integer(3), 0LL, 30LL)), q.text(4)});
    }
    return fields;
}

std::string optionsText(const Table &options)
{
    std::u16string joined;
    for (unsigned i = 0; i < options.rowCount(); ++i) {
        if (i > 0)
            joined += u' ';
        joined += trimRight(options.row(i)->cells[0].text);
    }
    return toUtf8(joined);
}

void bindParameters(sqlite3_stmt *stmt, const std::vector<SqlParameter> &parameters)
{
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const SqlParameter &p = parameters[i];
        const int index = int(i + 1);
        switch (p.kind) {
        case SqlParameter::Kind::Integer:
            sqlite3_bind_int64(stmt, index, p.integer);
            break;
        case SqlParameter::Kind::Real:
            sqlite3_bind_double(stmt, index, p.real);
            break;
        case SqlParameter::Kind::Text:
            sqlite3_bind_text(stmt, index, p.text.data(), int(p.text.size()), SQLITE_STATIC);
            break;
        }
    }
}

struct Selection
{
    sqlite3 *db;
    const std::string &from;
    const std::string &order;   // the column that gives the stored order
    const std::string &columns; // ",F1,F2": the requested fields after the order column
    const std::string &where;
    const std::vector<SqlParameter> &parameters;
};

// Renders the current row of a statement whose columns after the first are the requested
// fields into a DATA line.
using Placer = std::function<void(sqlite3_stmt *, char16_t *)>;

// A statement over the selection, or the error that explains why there is none.
sqlite3_stmt *prepareSelection(const Selection &s, const std::string &sql, RFC_RC &rc,
                               RFC_ERROR_INFO *error)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(s.db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        bindParameters(stmt, s.parameters);
        return stmt;
    }
    sqlite3_finalize(stmt);
    // Tell a condition SQLite cannot take (too deep, too many values) from a broken table.
    Query plain(s.db, ("SELECT " + s.order + s.columns + " FROM " + s.from).c_str());
    rc = plain.prepared() && !s.where.empty() ? parseError(error) : sqlError(error);
    return nullptr;
}

// Which rows of the selection a call returns, and how many lines its memory holds.
struct Window
{
    std::size_t skip;
    std::size_t count; // 0: every row after the skipped ones
    bool limited;      // by the memory of a work process, to maxLines
    std::size_t maxLines;
    bool tooLarge(std::size_t lines) const { return limited && lines > maxLines; }
};

// The rows a statement went through in a full scan of a table (SQLite counts the steps from
// one row to the next), those a condition without an index passes over among them.
std::uint64_t scanSteps(sqlite3_stmt *stmt)
{
    const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    return steps > 0 ? std::uint64_t(steps) + 1 : 0;
}

RFC_RC tooLarge(CallWork &work, RFC_ERROR_INFO *error)
{
    work.abortedAtOnce = true;
    return answerTooLarge(error);
}

// Rows in stored order: the module counts them up to ROWSKIPS + ROWCOUNT and keeps the last
// ROWCOUNT; under a memory limit it stops at the first line beyond it.
RFC_RC readStable(const Selection &s, const Window &w, Table &data, const Placer &place,
                  CallWork &work, RFC_ERROR_INFO *error)
{
    const std::size_t lines =
        w.tooLarge(w.count > 0 ? w.count : SIZE_MAX) ? w.maxLines + 1 : w.count;
    const std::string sql = "SELECT " + s.order + s.columns + " FROM " + s.from + s.where +
                            " ORDER BY " + s.order + (lines > 0 ? " LIMIT ?" : "");
    RFC_RC rc = RFC_OK;
    sqlite3_stmt *stmt = prepareSelection(s, sql, rc, error);
    if (!stmt)
        return rc;
    if (lines > 0)
        sqlite3_bind_int64(stmt, int(s.parameters.size() + 1), (long long)(w.skip + lines));
    std::uint64_t &rowsScanned = work.rowsScanned;
    const std::size_t skip = w.skip;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (++rowsScanned > skip)
            place(stmt, data.appendLine());
    }
    work.rowsExamined = std::max<std::uint64_t>(rowsScanned, scanSteps(stmt));
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE)
        return sqlError(error);
    return w.tooLarge(data.rowCount()) ? tooLarge(work, error) : RFC_OK;
}

// Rows in a fresh order: the selection's rowids first, then one pass in stored order over
// the rowid range of the window that puts each of its rows into its line.
RFC_RC readShuffled(const Selection &s, const Window &w, std::uint64_t seed, std::uint64_t call,
                    Table &data, const Placer &place, CallWork &work, RFC_ERROR_INFO *error)
{
    const std::size_t skip = w.skip;
    const std::size_t count = w.count;
    RFC_RC rc = RFC_OK;
    sqlite3_stmt *stmt = prepareSelection(
        s, "SELECT " + s.order + " FROM " + s.from + s.where + " ORDER BY " + s.order, rc, error);
    if (!stmt)
        return rc;
    std::vector<sqlite3_int64> rowids;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
        rowids.push_back(sqlite3_column_int64(stmt, 0));
    // Beyond the rows it walks, the module passes over those the condition leaves out.
    const std::uint64_t scanned = scanSteps(stmt);
    const std::uint64_t passedOver = scanned > rowids.size() ? scanned - rowids.size() : 0;
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE)
        return sqlError(error);
    // The module walks as many rows as in stored order: only the order differs.
    work.rowsScanned =
        count > 0 ? std::min<std::uint64_t>(rowids.size(), skip + count) : rowids.size();
    work.rowsExamined = work.rowsScanned + passedOver;
    const std::vector<WindowRow> window =
        shuffledWindow(std::move(rowids), seed, call, skip, count);
    if (w.tooLarge(window.size()))
        return tooLarge(work, error);
    if (window.empty())
        return RFC_OK;

    std::vector<char16_t *> lines(window.size());
    for (char16_t *&line : lines)
        line = data.appendLine();
    const std::string range =
        (s.where.empty() ? " WHERE " : s.where + " AND ") + s.order + " BETWEEN ? AND ?";
    stmt = prepareSelection(
        s, "SELECT " + s.order + s.columns + " FROM " + s.from + range + " ORDER BY " + s.order, rc,
        error);
    if (!stmt)
        return rc;
    const int first = int(s.parameters.size() + 1);
    sqlite3_bind_int64(stmt, first, window.front().rowid);
    sqlite3_bind_int64(stmt, first + 1, window.back().rowid);
    std::size_t next = 0;
    while (next < window.size() && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(stmt, 0);
        if (rowid == window[next].rowid)
            place(stmt, lines[window[next++].line]);
    }
    sqlite3_finalize(stmt);
    // Every row of the window is met once, unless the selection changed between the passes.
    return next == window.size() ? RFC_OK : sqlError(error);
}

void append(std::vector<SqlParameter> &to, const std::vector<SqlParameter> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The table as a call sees it while sim_changes changes values: the hidden rows left out, the
// changed ones with their new values, in the stored order. The user's condition applies to
// what the call sees.
std::string changedTable(const std::string &from, const std::string &order,
                         const std::vector<ConditionField> &fields, const TableChanges &changes,
                         std::vector<SqlParameter> &parameters)
{
    std::string sql = "(SELECT " + order + " AS sim_order";
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string column = quoteIdentifier(fields[f].name);
        std::string cases;
        for (const ChangedRows &rows : changes.changed) {
            for (const SqlAssignment &a : rows.values) {
                if (a.field != f)
                    continue;
                cases += " WHEN " + rows.where.sql + " THEN ?";
                append(parameters, rows.where.parameters);
                parameters.push_back(a.value);
            }
        }
        sql += ", " + (cases.empty() ? column : "CASE" + cases + " ELSE " + column + " END") +
               " AS " + column;
    }
    sql += " FROM " + from;
    if (!changes.hidden.sql.empty()) {
        sql += " WHERE NOT (" + changes.hidden.sql + ")";
        append(parameters, changes.hidden.parameters);
    }
    return sql + ")";
}

} // namespace

RFC_RC runTableReader(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                      CallWork &work)
{
    work = {};
    sqlite3 *db = connection.db;
    const Structure &params = function.params;
    const std::string tableName = toUtf8(trimmed(fieldText(params, u"QUERY_TABLE")));
    const char16_t delimiter = fieldText(params, u"DELIMITER")[0];
    const bool noData = fieldText(params, u"NO_DATA")[0] != u' ';
    const long long rowSkips = fieldInt(params, u"ROWSKIPS");
    const long long rowCount = fieldInt(params, u"ROWCOUNT");

    Query authority(db, "SELECT 1 FROM sim_authorizations WHERE upper(user) = upper(?) "
                        "AND (tabname = ? OR tabname = '*')");
    authority.bind(1, connection.user).bind(2, tableName);
    if (!authority.next())
        return abapException(error, "NOT_AUTHORIZED");

    // Where the rows come from: the table's own SQLite table, or the dictionary's view.
    std::vector<DictionaryField> dictionary;
    std::string from;
    std::string order;
    Query table(db, "SELECT tabname, tabclass FROM sim_tables WHERE tabname = ?");
    table.bind(1, tableName);
    if (table.next()) {
        if (equalsIgnoreCase(table.text(1), "INTTAB"))
            return abapException(error, "TABLE_WITHOUT_DATA");
        dictionary = loadDictionary(db, tableName);
        if (hasTable(db, table.text(0))) {
            from = quoteIdentifier(table.text(0));
            order = "rowid";
        }
    } else if (isDictionaryTable(tableName)) {
        dictionary = dictionaryTableFields();
        const DictionarySource source = dictionaryTableSource(db);
        from = source.from;
        order = source.order;
    }
    if (dictionary.empty())
        return abapException(error, "TABLE_NOT_AVAILABLE");

    const unsigned lineLength = function.desc.dataWidth;
    Table &fields = *function.table(u"FIELDS");
    Table &data = *function.table(u"DATA");
    Table &options = *function.table(u"OPTIONS");

    std::vector<const DictionaryField *> requested;
    if (fields.rowCount() == 0) {
        for (const DictionaryField &f : dictionary)
            requested.push_back(&f);
    } else {
        for (unsigned i = 0; i < fields.rowCount(); ++i) {
            const std::string name = toUtf8(trimmed(fieldText(*fields.row(i), u"FIELDNAME")));
            auto it = std::find_if(dictionary.begin(), dictionary.end(),
                                   [&](const DictionaryField &f) { return f.name == name; });
            if (it == dictionary.end())
                return abapException(error, "FIELD_NOT_VALID");
            requested.push_back(&*it);
        }
    }

    std::vector<Placement> placements;
    std::vector<unsigned> delimiterAt;
    unsigned long long cursor = 0;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        if (i > 0 && delimiter != u' ') {
            delimiterAt.push_back(unsigned(cursor));
            cursor += 1;
        }
        const unsigned length = requested[i]->outputLength();
        placements.push_back({requested[i], unsigned(cursor), length});
        cursor += length;
        if (cursor > lineLength && !noData)
            return abapException(error, "DATA_BUFFER_EXCEEDED");
    }

    fields.clear();
    for (const Placement &p : placements) {
        Structure *row = fields.appendRow();
        setFieldText(*row, u"FIELDNAME", toUtf16(p.field->name));
        setFieldInt(*row, u"OFFSET", RFC_INT(p.offset));
        setFieldInt(*row, u"LENGTH", RFC_INT(p.length));
        setFieldText(*row, u"TYPE", std::u16string(1, char16_t(p.field->type)));
        setFieldText(*row, u"FIELDTEXT", toUtf16(p.field->text));
    }
    fields.current = 0;
    data.clear();
    if (noData)
        return RFC_OK;

    SqlCondition condition;
    std::vector<ConditionField> names;
    for (const DictionaryField &f : dictionary)
        names.push_back({f.name, f.type});
    if (!translateCondition(optionsText(options), names, condition))
        return parseError(error);
    TableChanges changes =
        countTableRead(db, connection.systemPath, function.desc.name, tableName, names);
    if (!changes.invalid.empty())
        return setError(error, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE,
                        "SAPSIM_INVALID_CHANGE", changes.invalid);
    if (from.empty())
        return RFC_OK; // a table without any rows stored

    std::string columns;
    for (const Placement &p : placements)
        columns += ',' + quoteIdentifier(p.field->name);
    std::string where = condition.sql.empty() ? "" : " WHERE (" + condition.sql + ")";
    std::vector<SqlParameter> parameters;
    if (!changes.changed.empty()) {
        // The statement's parameters in the order of its text: the changed table's first.
        from = changedTable(from, order, names, changes, parameters);
        order = "sim_order";
    } else if (!changes.hidden.sql.empty()) {
        where += (where.empty() ? " WHERE NOT (" : " AND NOT (") + changes.hidden.sql + ")";
    }
    parameters.insert(parameters.end(), std::make_move_iterator(condition.parameters.begin()),
                      std::make_move_iterator(condition.parameters.end()));
    if (changes.changed.empty())
        parameters.insert(parameters.end(),
                          std::make_move_iterator(changes.hidden.parameters.begin()),
                          std::make_move_iterator(changes.hidden.parameters.end()));
    const Selection selection{db, from, order, columns, where, parameters};
    // Two bytes a character, as a Unicode system keeps its internal tables.
    const long long maxAnswerBytes = connection.limits.maxAnswerBytes;
    const Window window{std::size_t(std::max(0LL, rowSkips)), std::size_t(std::max(0LL, rowCount)),
                        maxAnswerBytes > 0, std::size_t(maxAnswerBytes / (2LL * lineLength))};
    const std::uint64_t call = nextReaderCall(connection.systemPath);
    const Placer place = [&](sqlite3_stmt *stmt, char16_t *line) {
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const Placement &p = placements[i];
            renderValue(stmt, int(i + 1), *p.field, line + p.offset, p.length);
        }
        for (unsigned at : delimiterAt)
            line[at] = delimiter;
    };
    const RFC_RC rc = connection.rowOrder.order == RowOrder::Shuffled
                          ? readShuffled(selection, window, connection.rowOrder.seed, call, data,
                                         place, work, error)
                          : readStable(selection, window, data, place, work, error);
    data.current = 0;
    if (rc != RFC_OK)
        data.clear();
    return rc;
}

RFC_RC runCountEntries(Connection &connection, Function &function, RFC_ERROR_INFO *, CallWork &work)
{
    work = {};
    Table &tables = *function.table(u"IT_TABLES");
    for (unsigned i = 0; i < tables.rowCount(); ++i) {
        Structure &row = *tables.row(i);
        const std::string name = toUtf8(trimmed(fieldText(row, u"TABNAME")));
        long long count = 0;
        Query known(connection.db, "SELECT tabname FROM sim_tables WHERE tabname = ?");
        known.bind(1, name);
        std::string from;
        if (known.next()) {
            if (hasTable(connection.db, known.text(0)))
                from = quoteIdentifier(known.text(0));
        } else if (isDictionaryTable(name)) {
            from = dictionaryTableSource(connection.db).from;
        }
        if (!from.empty()) {
            Query q(connection.db, ("SELECT count(*) FROM " + from).c_str());
            if (q.next())
                count = q.integer(0);
        }
        work.rowsScanned += std::uint64_t(count);
        work.rowsExamined += std::uint64_t(count);
        setFieldInt(row, u"TABROWS", RFC_INT(std::min<long long>(count, 0x7FFFFFFF)));
    }
    return RFC_OK;
}

} // namespace sapsim
