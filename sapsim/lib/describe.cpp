/*
 * Builds the descriptions of the simulated function modules from sim_functions and fills their
 * RETURN table from sim_messages. describeFunction reads the row of a function; the first request
 * for a given system path, name, pair of widths and RETURN flag builds a FunctionDesc, registers
 * it and keeps it in a cache for the life of the process. The widths stored in the system file
 * thus decide the table layout a caller sees. fillReturnTable works on a Function made from such a
 * description and replaces its RETURN rows with the stored messages.
 */
#include "functions.h"

#include "fields.h"
#include "registry.h"
#include "system_db.h"
#include "utf.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace sapsim {

namespace {

FieldDesc charField(const char16_t *name, unsigned length)
{
    return {name, FieldType::Char, length};
}

FieldDesc numField(const char16_t *name, unsigned length)
{
    return {name, FieldType::Num, length};
}

FieldDesc intField(const char16_t *name)
{
    return {name, FieldType::Int, 0};
}

TableDesc returnTable()
{
    return {u"RETURN",
            {{charField(u"TYPE", 1), charField(u"ID", 20), numField(u"NUMBER", 3),
              charField(u"MESSAGE", 220)}},
            false};
}

// RFCSI, the structure of RFC_SYSTEM_INFO's export RFCSI_EXPORT, with its field lengths.
StructParamDesc systemInfoExport()
{
    static const struct
    {
        const char16_t *name;
        unsigned length;
    } fields[] = {
        {u"RFCPROTO", 3},   {u"RFCCHARTYP", 4}, {u"RFCINTTYP", 3},   {u"RFCFLOTYP", 3},
        {u"RFCDEST", 32},   {u"RFCHOST", 8},    {u"RFCSYSID", 8},    {u"RFCDATABS", 8},
        {u"RFCDBHOST", 32}, {u"RFCDBSYS", 10},  {u"RFCSAPRL", 4},    {u"RFCMACH", 5},
        {u"RFCOPSYS", 10},  {u"RFCTZONE", 6},   {u"RFCDAYST", 1},    {u"RFCIPADDR", 15},
        {u"RFCKERNRL", 4},  {u"RFCHOST2", 32},  {u"RFCSI_RESV", 12}, {u"RFCIPV6ADDR", 45}};
    StructParamDesc structure{u"RFCSI_EXPORT", {}};
    for (const auto &f : fields)
        structure.row.fields.push_back(charField(f.name, f.length));
    return structure;
}

// The two names are matched first, so their stored widths have no effect. Any other function with
// a positive data width becomes a table reader, whatever its name; the rest get at most a RETURN
// table.
std::unique_ptr<FunctionDesc> build(std::string_view name, long long dataWidth,
                                    long long optionsWidth, bool hasReturn)
{
    auto desc = std::make_unique<FunctionDesc>();
    desc->name = std::string(name);
    desc->hasReturn = hasReturn;
    if (name == "RFC_SYSTEM_INFO") {
        desc->module = Module::SystemInfo;
        desc->structures.push_back(systemInfoExport());
    } else if (name == "EM_GET_NUMBER_OF_ENTRIES") {
        desc->module = Module::CountEntries;
        desc->tables.push_back(
            {u"IT_TABLES", {{charField(u"TABNAME", 30), intField(u"TABROWS")}}, false});
    } else if (dataWidth > 0) {
        desc->module = Module::TableReader;
        // The cut comes before the narrowing to unsigned: a stored 70000 becomes 65535, and a
        // value beyond 32 bits cannot wrap to a small width.
        desc->dataWidth = unsigned(std::min(dataWidth, 65535LL));
        // A missing, zero or negative width becomes 72; a larger one than 65535 is cut to that.
        desc->optionsWidth =
            unsigned(std::clamp(optionsWidth > 0 ? optionsWidth : 72, 1LL, 65535LL));
        desc->params.fields = {charField(u"QUERY_TABLE", 30), charField(u"DELIMITER", 1),
                               charField(u"NO_DATA", 1), intField(u"ROWSKIPS"),
                               intField(u"ROWCOUNT")};
        desc->tables.push_back({u"OPTIONS", {{charField(u"TEXT", desc->optionsWidth)}}, false});
        desc->tables.push_back(
            {u"FIELDS",
             {{charField(u"FIELDNAME", 30), numField(u"OFFSET", 6), numField(u"LENGTH", 6),
               charField(u"TYPE", 1), charField(u"FIELDTEXT", 60)}},
             false});
        desc->tables.push_back({u"DATA", {{charField(u"WA", desc->dataWidth)}}, true});
    }
    if (hasReturn)
        desc->tables.push_back(returnTable());
    return desc;
}

} // namespace

const FunctionDesc *describeFunction(sqlite3 *db, const std::string &path, std::string_view name)
{
    Query q(db, "SELECT data_width, options_width, has_return FROM sim_functions WHERE name = ?");
    q.bind(1, name);
    if (!q.next())
        return nullptr;
    // NULL counts as 0, which build takes as no table reader here and as the default width below.
    const long long dataWidth = q.isNull(0) ? 0 : q.integer(0);
    const long long optionsWidth = q.isNull(1) ? 0 : q.integer(1);
    const bool hasReturn = q.integer(2) != 0;

    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<FunctionDesc>> cache;
    // The key holds all that build depends on, so a changed row gets a new description while
    // handles to the old one stay valid. The line breaks keep widths 1 and 23 apart from 12 and 3.
    const std::string key = path + '\n' + std::string(name) + '\n' + std::to_string(dataWidth) +
                            '\n' + std::to_string(optionsWidth) + '\n' + (hasReturn ? "R" : "");
    // Held through build and registration, so two threads asking for the same function share one
    // description.
    std::lock_guard lock(mutex);
    // A new key gets a null pointer here, which marks the description as still to be built.
    auto &entry = cache[key];
    if (!entry) {
        entry = build(name, dataWidth, optionsWidth, hasReturn);
        Registry::instance().add(entry.get());
    }
    return entry.get();
}

void fillReturnTable(Connection &connection, Function &function)
{
    Table *table = function.table(u"RETURN");
    if (!table)
        return;
    // Without this, a second call with the same function would add its messages to those of the
    // first.
    table->clear();
    Query q(connection.db,
            "SELECT type, id, number, message FROM sim_messages WHERE function = ? ORDER BY rowid");
    q.bind(1, function.desc.name);
    while (q.next()) {
        Structure *row = table->appendRow();
        setFieldText(*row, u"TYPE", toUtf16(q.text(0)));
        setFieldText(*row, u"ID", toUtf16(q.text(1)));
        setFieldText(*row, u"NUMBER", toUtf16(q.text(2)));
        setFieldText(*row, u"MESSAGE", toUtf16(q.text(3)));
    }
    // A caller that reads the current row without moving first gets the first message.
    table->current = 0;
}

} // namespace sapsim
