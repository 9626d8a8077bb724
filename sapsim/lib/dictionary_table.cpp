/*
 * Offers DD03L as a temporary SQLite view that computes the dictionary's columns from sim_fields.
 * The field list describes the columns of that view except sim_order, which is there for sorting,
 * so view and list must be changed together. dictionaryTableSource creates the view on the given
 * connection and hands the caller the names to put into its SELECT.
 */
#include "dictionary_table.h"

#include "system_db.h"

namespace sapsim {

namespace {

// INTLEN is the internal length in bytes: two a character (a Unicode system), half the
// digits and a sign for packed numbers, four for INT4, half the hex digits for raw fields.
constexpr const char *kView = R"sql(
CREATE TEMP VIEW IF NOT EXISTS "DD03L" AS
SELECT f.rowid AS sim_order,
       f.tabname AS TABNAME,
       f.fieldname AS FIELDNAME,
       'A' AS AS4LOCAL,
       '0000' AS AS4VERS,
       f.position AS POSITION,
       CASE WHEN f.keyflag <> 0 THEN 'X' ELSE '' END AS KEYFLAG,
       upper(substr(f.inttype, 1, 1)) AS INTTYPE,
       CASE upper(substr(f.inttype, 1, 1))
           WHEN 'P' THEN f.leng / 2 + 1
           WHEN 'I' THEN 4
           WHEN 'X' THEN (f.leng + 1) / 2
           ELSE 2 * f.leng END AS INTLEN,
       f.leng AS LENG,
       f.decimals AS DECIMALS,
       CASE WHEN f.keyflag <> 0 AND upper(f.fieldname) IN ('MANDT', 'CLIENT') THEN 'CLNT'
            ELSE CASE upper(substr(f.inttype, 1, 1))
                     WHEN 'N' THEN 'NUMC'
                     WHEN 'D' THEN 'DATS'
                     WHEN 'T' THEN 'TIMS'
                     WHEN 'P' THEN 'DEC'
                     WHEN 'I' THEN 'INT4'
                     WHEN 'X' THEN 'RAW'
                     ELSE 'CHAR' END END AS DATATYPE
FROM main.sim_fields AS f
)sql";

} // namespace

// The comparison is exact, so a name in lower case does not match.
bool isDictionaryTable(std::string_view tabname)
{
    return tabname == "DD03L";
}

const std::vector<DictionaryField> &dictionaryTableFields()
{
    static const std::vector<DictionaryField> fields = {
        {"TABNAME", 'C', 30, 0, "Table name"},
        {"FIELDNAME", 'C', 30, 0, "Field name"},
        {"AS4LOCAL", 'C', 1, 0, "Activation state"},
        {"AS4VERS", 'N', 4, 0, "Version"},
        {"POSITION", 'N', 4, 0, "Position of the field in the table"},
        {"KEYFLAG", 'C', 1, 0, "Key field"},
        {"INTTYPE", 'C', 1, 0, "ABAP type"},
        {"INTLEN", 'N', 6, 0, "Internal length in bytes"},
        {"LENG", 'N', 6, 0, "Length in characters"},
        {"DECIMALS", 'N', 6, 0, "Decimal places"},
        {"DATATYPE", 'C', 4, 0, "Dictionary data type"}};
    return fields;
}

DictionarySource dictionaryTableSource(sqlite3 *db)
{
    // SQLite accepts a view over a table that does not exist and fails when the view is read, so
    // the table is checked first.
    if (!hasTable(db, "sim_fields"))
        return {};
    // A temporary view lives in this connection alone and leaves the system file unchanged.
    if (sqlite3_exec(db, kView, nullptr, nullptr, nullptr) != SQLITE_OK)
        return {};
    // The schema prefix selects the view even if the system file has a DD03L of its own.
    return {"temp.\"DD03L\"", "sim_order"};
}

} // namespace sapsim
