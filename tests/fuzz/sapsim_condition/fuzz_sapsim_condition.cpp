// Any text as a row filter: the translation never crashes, never lets a character of the
// filter into the SQL text (only fixed words, placeholders and the table's own field names),
// and what it accepts SQLite runs on the table without changing anything.
#include <condition.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::vector<sapsim::ConditionField> kFields = {{"ID", 'N'},  {"NAME", 'C'}, {"AMOUNT", 'P'},
                                                     {"DAY", 'D'}, {"TIME", 'T'}, {"RAW", 'X'},
                                                     {"QTY", 'I'}};

sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d,
                     "CREATE TABLE ZT (ID, NAME, AMOUNT, DAY, TIME, RAW, QTY);"
                     "INSERT INTO ZT VALUES (1, 'O''Brien', 1.5, '20240101', '120000', 'FF', 3);"
                     "INSERT INTO ZT VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// The SQL with the quoted field names taken out holds only the translator's own vocabulary.
bool onlyOwnText(std::string sql)
{
    for (const auto &f : kFields) {
        const std::string quoted = "\"" + f.name + "\"";
        for (std::size_t at; (at = sql.find(quoted)) != std::string::npos;)
            sql.erase(at, quoted.size());
    }
    static const char *words[] = {"COALESCE", "CAST", "RTRIM",  "NUMERIC", "TEXT",       "AS",
                                  "NOT",      "AND",  "OR",     "IN",      "BETWEEN",    "GLOB",
                                  "IS",       "NULL", "SUBSTR", "REPLACE", "'-'",        "':'",
                                  "' '",      "||",   ",1,8",   ",1,6",    "'00000000'", "'000000'",
                                  "''",       "min",  "max"};
    for (const char *w : words) {
        for (std::size_t at; (at = sql.find(w)) != std::string::npos;)
            sql.erase(at, std::strlen(w));
    }
    for (char c : sql) {
        if (!std::strchr(" (),?=<>0", c))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    sapsim::SqlCondition condition;
    if (!sapsim::translateCondition(text, kFields, condition))
        return 0;
    if (!onlyOwnText(condition.sql))
        std::abort();
    std::size_t placeholders = 0;
    for (char c : condition.sql)
        placeholders += c == '?';
    if (placeholders != condition.parameters.size())
        std::abort();
    if (condition.sql.empty())
        return 0;

    sqlite3 *db = database();
    const std::string sql = "SELECT count(*) FROM ZT WHERE " + condition.sql;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        for (std::size_t i = 0; i < condition.parameters.size(); ++i) {
            const auto &p = condition.parameters[i];
            const int index = int(i + 1);
            if (p.kind == sapsim::SqlParameter::Kind::Integer)
                sqlite3_bind_int64(stmt, index, p.integer);
            else if (p.kind == sapsim::SqlParameter::Kind::Real)
                sqlite3_bind_double(stmt, index, p.real);
            else
                sqlite3_bind_text(stmt, index, p.text.data(), int(p.text.size()), SQLITE_STATIC);
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
    }
    sqlite3_finalize(stmt);
    if (sqlite3_total_changes(db) != 2) // the two rows of the set-up, nothing since
        std::abort();
    return 0;
}
