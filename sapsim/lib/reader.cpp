// The table reader: the contract of the delivered table-reading module over the system file.
#include "condition.h"
#include "error_info.h"
#include "fields.h"
#include "functions.h"
#include "render.h"
#include "sql_identifier.h"
#include "system_db.h"
#include "utf.h"

#include <algorithm>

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
        const std::string type = upper(q.text(1));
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

} // namespace

RFC_RC runTableReader(Connection &connection, Function &function, RFC_ERROR_INFO *error,
                      std::uint64_t &rowsScanned)
{
    rowsScanned = 0;
    sqlite3 *db = connection.db;
    const Structure &params = function.params;
    const std::string tableName = toUtf8(trimmed(fieldText(params, u"QUERY_TABLE")));
    const char16_t delimiter = fieldText(params, u"DELIMITER")[0];
    const bool noData = fieldText(params, u"NO_DATA")[0] != u' ';
    const long long rowSkips = fieldInt(params, u"ROWSKIPS");
    long long rowCount = fieldInt(params, u"ROWCOUNT");

    Query authority(db, "SELECT 1 FROM sim_authorizations WHERE upper(user) = upper(?) "
                        "AND (tabname = ? OR tabname = '*')");
    authority.bind(1, connection.user).bind(2, tableName);
    if (!authority.next())
        return abapException(error, "NOT_AUTHORIZED");

    Query table(db, "SELECT tabname, tabclass FROM sim_tables WHERE tabname = ?");
    table.bind(1, tableName);
    if (!table.next())
        return abapException(error, "TABLE_NOT_AVAILABLE");
    if (equalsIgnoreCase(table.text(1), "INTTAB"))
        return abapException(error, "TABLE_WITHOUT_DATA");
    const std::vector<DictionaryField> dictionary = loadDictionary(db, tableName);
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
    {
        std::vector<ConditionField> names;
        for (const DictionaryField &f : dictionary)
            names.push_back({f.name, f.type});
        if (!translateCondition(optionsText(options), names, condition))
            return parseError(error);
    }
    if (!hasTable(db, table.text(0)))
        return RFC_OK; // a table without any rows stored

    std::string columns;
    for (const Placement &p : placements) {
        if (!columns.empty())
            columns += ',';
        columns += quoteIdentifier(p.field->name);
    }
    const std::string from = " FROM " + quoteIdentifier(table.text(0));
    const std::string where = condition.sql.empty() ? "" : " WHERE " + condition.sql;
    if (rowCount > 0)
        rowCount += std::max(0LL, rowSkips);
    const std::string sql =
        "SELECT " + columns + from + where + " ORDER BY rowid" + (rowCount > 0 ? " LIMIT ?" : "");
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        // Tell a condition SQLite cannot take (too deep, too many values) from a broken table.
        Query plain(db, ("SELECT " + columns + from).c_str());
        return plain.prepared() && !where.empty() ? parseError(error) : sqlError(error);
    }
    bindParameters(stmt, condition.parameters);
    if (rowCount > 0)
        sqlite3_bind_int64(stmt, int(condition.parameters.size() + 1), rowCount);

    long long n = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++n;
        ++rowsScanned;
        if (n <= rowSkips)
            continue;
        char16_t *line = data.appendLine();
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const Placement &p = placements[i];
            renderValue(stmt, int(i), *p.field, line + p.offset, p.length);
        }
        for (unsigned at : delimiterAt)
            line[at] = delimiter;
        if (rowCount > 0 && n >= rowCount)
            break;
    }
    sqlite3_finalize(stmt);
    data.current = 0;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        data.clear();
        return sqlError(error);
    }
    return RFC_OK;
}

RFC_RC runCountEntries(Connection &connection, Function &function, RFC_ERROR_INFO *,
                       std::uint64_t &rowsScanned)
{
    rowsScanned = 0;
    Table &tables = *function.table(u"IT_TABLES");
    for (unsigned i = 0; i < tables.rowCount(); ++i) {
        Structure &row = *tables.row(i);
        const std::string name = toUtf8(trimmed(fieldText(row, u"TABNAME")));
        long long count = 0;
        Query known(connection.db, "SELECT tabname FROM sim_tables WHERE tabname = ?");
        known.bind(1, name);
        if (known.next() && hasTable(connection.db, known.text(0))) {
            Query q(connection.db,
                    ("SELECT count(*) FROM " + quoteIdentifier(known.text(0))).c_str());
            if (q.next())
                count = q.integer(0);
        }
        rowsScanned += std::uint64_t(count);
        setFieldInt(row, u"TABROWS", RFC_INT(std::min<long long>(count, 0x7FFFFFFF)));
    }
    return RFC_OK;
}

} // namespace sapsim
