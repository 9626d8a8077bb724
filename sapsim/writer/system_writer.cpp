/*
 * Builds a SQLite file from the sim_* tables, the data tables they describe and their rows. The
 * constructor opens a transaction on a new file and creates the schema; after that most methods
 * prepare one INSERT, bind their arguments and hand it to run(), which finalizes it. addRow()
 * differs: it keeps its INSERT between calls for as long as the table stays the same. addTable()
 * has to come before addRow() and addIndex() for a table, because both look its fields up in
 * sim_fields. commit() or the destructor ends the transaction, while createIndexes() works on an
 * existing file over a connection of its own.
 */
#include "system_writer.h"

#include "compared_value.h"
#include "sql_identifier.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sapsim {

// The INSERTs below name no columns, so they depend on the column order here: a column added or
// moved needs the matching method changed with it. The primary keys decide what a duplicate does:
// a second user with the same client and name, or a field named twice in one table, makes the
// INSERT fail and the method throw.
const char *systemSchema()
{
    return R"sql(
CREATE TABLE sim_system (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE sim_users (client TEXT NOT NULL, user TEXT NOT NULL, password TEXT NOT NULL,
                        PRIMARY KEY (client, user));
CREATE TABLE sim_authorizations (user TEXT NOT NULL, tabname TEXT NOT NULL);
CREATE TABLE sim_functions (name TEXT PRIMARY KEY, data_width INTEGER, options_width INTEGER,
                            has_return INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sim_tables (tabname TEXT PRIMARY KEY, tabclass TEXT NOT NULL DEFAULT 'TRANSP',
                         ddtext TEXT NOT NULL DEFAULT '');
CREATE TABLE sim_fields (tabname TEXT NOT NULL, position INTEGER NOT NULL, fieldname TEXT NOT NULL,
                         inttype TEXT NOT NULL,
                         leng INTEGER NOT NULL,
                         decimals INTEGER NOT NULL DEFAULT 0,
                         keyflag INTEGER NOT NULL DEFAULT 0,
                         fieldtext TEXT NOT NULL DEFAULT '',
                         PRIMARY KEY (tabname, fieldname));
CREATE TABLE sim_messages (function TEXT NOT NULL, type TEXT, id TEXT, number TEXT, message TEXT);
CREATE TABLE sim_faults (op TEXT NOT NULL, function TEXT, nth INTEGER NOT NULL, count INTEGER NOT NULL DEFAULT 1,
                         code INTEGER NOT NULL, grp INTEGER NOT NULL, key TEXT NOT NULL, message TEXT NOT NULL DEFAULT '');
CREATE TABLE sim_latency (op TEXT NOT NULL, function TEXT, base_ms INTEGER NOT NULL DEFAULT 0,
                          per_row_us INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sim_changes (function TEXT, tabname TEXT NOT NULL, nth INTEGER NOT NULL,
                          count INTEGER NOT NULL DEFAULT 1, hidden TEXT NOT NULL, new_values TEXT);
CREATE TABLE sim_indexes (tabname TEXT NOT NULL, fields TEXT NOT NULL);
)sql";
}

namespace {

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so the value
// may be a temporary that is gone before the statement runs.
void bindValue(sqlite3_stmt *stmt, int index, const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Null:
        sqlite3_bind_null(stmt, index);
        break;
    case Value::Kind::Text:
        sqlite3_bind_text(stmt, index, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
        break;
    case Value::Kind::Integer:
        sqlite3_bind_int64(stmt, index, v.integer);
        break;
    case Value::Kind::Real:
        sqlite3_bind_double(stmt, index, v.real);
        break;
    }
}

// An absent text becomes NULL, which is not the same as an empty string: that one is stored as a
// text of length 0.
void bindOptional(sqlite3_stmt *stmt, int index, const std::optional<std::string> &text)
{
    if (text)
        sqlite3_bind_text(stmt, index, text->data(), int(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(stmt, index);
}

void bindText(sqlite3_stmt *stmt, int index, const std::string &text)
{
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

SystemWriter::SystemWriter(const std::string &path)
{
    // The result is ignored because the file need not exist. Without the removal, an existing
    // system file would be opened with its content and CREATE TABLE would fail.
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        // The message is copied first because it belongs to the connection, which SQLite hands out
        // even when opening fails and which must still be closed.
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot create " + path + ": " + message);
    }
    exec("PRAGMA journal_mode = OFF");
    exec("PRAGMA synchronous = OFF");
    exec("BEGIN");
    // Set before the schema is created, so from here on commit() has a transaction to end.
    open_ = true;
    exec(systemSchema());
}

SystemWriter::~SystemWriter()
{
    // A destructor must not throw, so a failing COMMIT goes unnoticed here; a caller that needs to
    // know calls commit() itself.
    try {
        commit();
    } catch (...) {
    }
    // Still set if addRow() was called after commit(). sqlite3_close refuses to close a connection
    // that has unfinalized statements; finalizing a null pointer does nothing.
    sqlite3_finalize(rowInsert_);
    sqlite3_close(db_);
}

// A second call returns at once. Later add calls still work, but then SQLite commits each
// statement on its own.
void SystemWriter::commit()
{
    if (!open_)
        return;
    sqlite3_finalize(rowInsert_);
    // The null pointer makes a later addRow() prepare its statement again and keeps the destructor
    // from finalizing this one twice.
    rowInsert_ = nullptr;
    rowTable_.clear();
    // Cleared before COMMIT runs, so that the destructor does not try again after a failure.
    open_ = false;
    exec("COMMIT");
}

// Runs one or more statements separated by semicolons, as the schema needs, and drops any result
// rows. The error text is allocated by SQLite, so it is copied and then freed before the throw.
SystemWriter &SystemWriter::exec(const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message);
    }
    return *this;
}

// The caller owns the returned statement and passes it to run() or finalizes it. Only the first
// statement in the text is compiled.
sqlite3_stmt *SystemWriter::prepare(const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db_));
    }
    return stmt;
}

// Takes ownership of the statement and finalizes it on both paths, so callers must not touch it
// afterwards. It accepts only SQLITE_DONE, so a statement that returns a row counts as failed.
void SystemWriter::run(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        throw std::runtime_error("SQL failed: " + message);
    }
    sqlite3_finalize(stmt);
}

// Replaces an existing value, so a default can be overridden later: "sysnr" set to "50" and then
// to "00" leaves one row with "00".
SystemWriter &SystemWriter::setSystem(const std::string &name, const std::string &value)
{
    sqlite3_stmt *s = prepare("INSERT OR REPLACE INTO sim_system VALUES (?, ?)");
    bindText(s, 1, name);
    bindText(s, 2, value);
    run(s);
    return *this;
}

SystemWriter &SystemWriter::addUser(const std::string &client, const std::string &user,
                                    const std::string &password)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_users VALUES (?, ?, ?)");
    bindText(s, 1, client);
    bindText(s, 2, user);
    bindText(s, 3, password);
    run(s);
    return *this;
}

SystemWriter &SystemWriter::authorize(const std::string &user, const std::string &tabname)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_authorizations VALUES (?, ?)");
    bindText(s, 1, user);
    bindText(s, 2, tabname);
    run(s);
    return *this;
}

// A width that is not given is stored as NULL rather than 0, which keeps "no width" apart from a
// number.
SystemWriter &SystemWriter::addFunction(const std::string &name, std::optional<int> dataWidth,
                                        std::optional<int> optionsWidth, bool hasReturn)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_functions VALUES (?, ?, ?, ?)");
    bindText(s, 1, name);
    bindValue(s, 2, dataWidth ? Value(*dataWidth) : Value::null());
    bindValue(s, 3, optionsWidth ? Value(*optionsWidth) : Value::null());
    sqlite3_bind_int(s, 4, hasReturn ? 1 : 0);
    run(s);
    return *this;
}

// Writes the dictionary rows first and collects the quoted column names on the way, so that the
// columns of the SQLite table have the same order as the positions in sim_fields.
SystemWriter &SystemWriter::addTable(const std::string &tabname,
                                     const std::vector<FieldSpec> &fields,
                                     const std::string &tabclass, const std::string &ddtext)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_tables VALUES (?, ?, ?)");
    bindText(s, 1, tabname);
    bindText(s, 2, tabclass);
    bindText(s, 3, ddtext);
    run(s);
    std::string columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldSpec &f = fields[i];
        sqlite3_stmt *field = prepare("INSERT INTO sim_fields VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bindText(field, 1, tabname);
        // Positions count from 1, and addRow() sorts by them to match values to columns.
        sqlite3_bind_int(field, 2, int(i + 1));
        bindText(field, 3, f.name);
        bindText(field, 4, std::string(1, f.type));
        sqlite3_bind_int(field, 5, f.leng);
        sqlite3_bind_int(field, 6, f.decimals);
        sqlite3_bind_int(field, 7, f.key ? 1 : 0);
        bindText(field, 8, f.text);
        run(field);
        columns += (i ? ", " : "") + quoteIdentifier(f.name);
    }
    // An INTTAB entry, or one without fields, exists in the dictionary only and gets no SQLite
    // table.
    if (tabclass == "INTTAB" || fields.empty())
        return *this;
    // The columns are declared without a type, so SQLite applies no conversion: text "0012" stays
    // text and does not become the number 12.
    exec("CREATE TABLE " + quoteIdentifier(tabname) + " (" + columns + ")");
    std::string key;
    bool leading = true;
    for (const FieldSpec &f : fields) {
        if (!f.key)
            continue;
        // Only the first key field can be left out, and only if it is the client field; a client
        // field further back stays in the index. Key fields client, A, B give an index over A, B.
        // SQLite uses an index on an expression only where a query contains the same expression,
        // so the columns go through comparedValue().
        if (!(leading && isClientKeyField(f.name)))
            key += (key.empty() ? "" : ", ") + comparedValue(f.name, f.type);
        leading = false;
    }
    // Empty when the table has no key field or only the client, and then no index is made.
    if (!key.empty())
        exec("CREATE INDEX " + quoteIdentifier(keyIndexName(tabname)) + " ON " +
             quoteIdentifier(tabname) + " (" + key + ")");
    return *this;
}

namespace {

// True when a value of an INT4 field lies outside its range; text that is no number is
// rendered as it is and not checked.
bool outsideInt4(const Value &v)
{
    // A double holds both limits exactly, so the comparison is exact at the edges: 2147483647
    // passes and 2147483648 does not.
    constexpr double low = -2147483648.0;
    constexpr double high = 2147483647.0;
    switch (v.kind) {
    case Value::Kind::Integer:
        return double(v.integer) < low || double(v.integer) > high;
    case Value::Kind::Real:
        return v.real < low || v.real > high;
    case Value::Kind::Text: {
        char *end = nullptr;
        const double number = std::strtod(v.text.c_str(), &end);
        // Trailing blanks do not make a text any less a number, so "3000000000  " is still found
        // to be out of range.
        while (end && *end == ' ')
            ++end;
        // Only a text that is a number to its very end is checked: "3000000000" is outside, while
        // "3000000000A" stops at the A and passes.
        return end != v.text.c_str() && end && *end == '\0' && (number < low || number > high);
    }
    case Value::Kind::Null:
        break;
    }
    return false;
}

std::string shown(const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Integer:
        return std::to_string(v.integer);
    case Value::Kind::Real:
        return std::to_string(v.real);
    default:
        return v.text;
    }
}

} // namespace

SystemWriter &SystemWriter::addRow(const std::string &tabname, const std::vector<Value> &values)
{
    // Prepares the INSERT again only when the table changes, so adding rows table by table is
    // cheaper than alternating. The fields are cached with it, so changes made to sim_fields in
    // between are not seen while the table stays the same.
    if (!rowInsert_ || rowTable_ != tabname) {
        sqlite3_finalize(rowInsert_);
        rowInsert_ = nullptr;
        rowFields_.clear();
        sqlite3_stmt *fields = prepare(
            "SELECT fieldname, upper(inttype) FROM sim_fields WHERE tabname = ? ORDER BY position");
        bindText(fields, 1, tabname);
        while (sqlite3_step(fields) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(fields, 0));
            const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(fields, 1));
            // An empty type counts as C, which is not range-checked.
            rowFields_.push_back({name ? name : "", type && *type ? *type : 'C'});
        }
        sqlite3_finalize(fields);
        if (rowFields_.empty())
            throw std::runtime_error("no fields for table " + tabname);
        std::string marks;
        for (std::size_t i = 0; i < rowFields_.size(); ++i)
            marks += i ? ",?" : "?";
        rowInsert_ = prepare("INSERT INTO " + quoteIdentifier(tabname) + " VALUES (" + marks + ")");
        // Set last: if anything above throws, rowInsert_ is still null and the next call starts
        // afresh.
        rowTable_ = tabname;
    }
    if (values.size() > rowFields_.size())
        throw std::runtime_error("too many values for table " + tabname);
    // A statement that has run must be reset before it takes new values. A reset keeps the old
    // bindings, so they are cleared as well; otherwise a row with two values for three fields
    // would repeat the third value of the row before instead of storing NULL.
    sqlite3_reset(rowInsert_);
    sqlite3_clear_bindings(rowInsert_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (rowFields_[i].type == 'I' && outsideInt4(values[i]))
            throw std::runtime_error("the value " + shown(values[i]) + " of field " +
                                     rowFields_[i].name + " of table " + tabname +
                                     " lies outside INT4 (-2147483648 to 2147483647)");
        bindValue(rowInsert_, int(i + 1), values[i]);
    }
    if (sqlite3_step(rowInsert_) != SQLITE_DONE)
        throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db_));
    return *this;
}

SystemWriter &SystemWriter::addMessage(const std::string &function, const std::string &type,
                                       const std::string &id, const std::string &number,
                                       const std::string &message)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_messages VALUES (?, ?, ?, ?, ?)");
    bindText(s, 1, function);
    bindText(s, 2, type);
    bindText(s, 3, id);
    bindText(s, 4, number);
    bindText(s, 5, message);
    run(s);
    return *this;
}

// The function is optional and stored as NULL when absent; the other arguments are stored as
// given, without a range check.
SystemWriter &SystemWriter::addFault(const std::string &op, std::optional<std::string> function,
                                     int nth, int count, int code, int group,
                                     const std::string &key, const std::string &message)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_faults VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    bindText(s, 1, op);
    bindOptional(s, 2, function);
    sqlite3_bind_int(s, 3, nth);
    sqlite3_bind_int(s, 4, count);
    sqlite3_bind_int(s, 5, code);
    sqlite3_bind_int(s, 6, group);
    bindText(s, 7, key);
    bindText(s, 8, message);
    run(s);
    return *this;
}

SystemWriter &SystemWriter::addLatency(const std::string &op, std::optional<std::string> function,
                                       int baseMs, int perRowUs)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_latency VALUES (?, ?, ?, ?)");
    bindText(s, 1, op);
    bindOptional(s, 2, function);
    sqlite3_bind_int(s, 3, baseMs);
    sqlite3_bind_int(s, 4, perRowUs);
    run(s);
    return *this;
}

namespace {

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> list;
    std::string word;
    // The added blank ends the last word, which would otherwise never reach the list. Empty pieces
    // are dropped, so "erdat, cputm" gives ERDAT and CPUTM.
    for (char c : text + ' ') {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty())
                list.push_back(word);
            word.clear();
        } else {
            word += char(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return list;
}

// The index of one sim_indexes row, over the fields as conditions compare them.
void createIndex(sqlite3 *db, const std::string &tabname, const std::string &fields)
{
    // words() returns upper case, which is why the lookup below compares with upper(fieldname).
    const std::vector<std::string> names = words(fields);
    if (names.empty())
        throw std::runtime_error("sim_indexes names no field for table " + tabname);
    std::string columns;
    std::string name = tabname + "~";
    for (const std::string &field : names) {
        sqlite3_stmt *type = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT fieldname, upper(inttype) FROM sim_fields WHERE tabname = ? AND "
                           "upper(fieldname) = ?",
                           -1, &type, nullptr);
        sqlite3_bind_text(type, 1, tabname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(type, 2, field.c_str(), -1, SQLITE_TRANSIENT);
        const bool found = type && sqlite3_step(type) == SQLITE_ROW;
        // Takes the spelling from the dictionary and copies it, because the column text is no
        // longer valid once the statement is finalized.
        const std::string spelled =
            found ? reinterpret_cast<const char *>(sqlite3_column_text(type, 0)) : "";
        const char inttype = found ? char(sqlite3_column_text(type, 1)[0]) : 'C';
        sqlite3_finalize(type);
        if (!found)
            throw std::runtime_error("sim_indexes names field " + field + ", which table " +
                                     tabname + " does not have");
        columns += (columns.empty() ? "" : ", ") + comparedValue(spelled, inttype);
        // The name lists the fields in order: table T with "a b", stored as A and B, gives
        // "T~A+B".
        name += (name.back() == '~' ? "" : "+") + spelled;
    }
    // An index of the same name is left alone, so running createIndexes() again on a file does no
    // harm.
    const std::string sql = "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(name) + " ON " +
                            quoteIdentifier(tabname) + " (" + columns + ")";
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("cannot create index " + name + ": " + message);
    }
}

} // namespace

// The table and its fields must already have been added, or createIndex() throws.
SystemWriter &SystemWriter::addIndex(const std::string &tabname, const std::string &fields)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_indexes VALUES (?, ?)");
    bindText(s, 1, tabname);
    bindText(s, 2, fields);
    run(s);
    createIndex(db_, tabname, fields);
    return *this;
}

void createIndexes(const std::string &path)
{
    sqlite3 *db = nullptr;
    // Without the create flag a wrong path is an error and does not leave a new empty file behind.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
    // Waits up to 30 seconds for a lock held by another connection before giving up.
    sqlite3_busy_timeout(db, 30000);
    // The rows are read in full and the query finalized before the first CREATE INDEX, so no read
    // is open while the schema changes.
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT tabname, fields FROM sim_indexes ORDER BY rowid", -1, &q,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)),
                              reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
    }
    sqlite3_finalize(q);
    try {
        // There is no surrounding transaction, so indexes made before a failing row remain in the
        // file.
        for (const auto &[tabname, fields] : rows)
            createIndex(db, tabname, fields);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// Only stores the rule: neither the condition nor the new values are parsed here, so a mistake in
// them does not show up in this call. Without new values the column is NULL, which stands for
// hiding the rows rather than changing them.
SystemWriter &SystemWriter::addChange(std::optional<std::string> function,
                                      const std::string &tabname, int nth, int count,
                                      const std::string &hidden,
                                      const std::optional<std::string> &newValues)
{
    sqlite3_stmt *s = prepare("INSERT INTO sim_changes VALUES (?, ?, ?, ?, ?, ?)");
    bindOptional(s, 1, function);
    bindText(s, 2, tabname);
    sqlite3_bind_int(s, 3, nth);
    sqlite3_bind_int(s, 4, count);
    bindText(s, 5, hidden);
    bindOptional(s, 6, newValues);
    run(s);
    return *this;
}

} // namespace sapsim
