// Writes a simulated system file: the schema of the simulator and its content. Used by the
// sapsim tool and by tests that make their own systems.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sapsim {

// The schema of a system file (the sim_* tables).
const char *systemSchema();

struct FieldSpec
{
    FieldSpec() = default;
    FieldSpec(std::string name, char type = 'C', int leng = 10, int decimals = 0,
              std::string text = "", bool key = false)
        : name(std::move(name)), type(type), leng(leng), decimals(decimals), text(std::move(text)),
          key(key)
    {}
    std::string name;
    char type = 'C'; // C N D T P I X
    int leng = 10;   // characters, without a decimal point
    int decimals = 0;
    std::string text;
    bool key = false;
};

// One stored value: NULL (the field's initial value), text, an integer or a real number.
struct Value
{
    enum class Kind
    {
        Null,
        Text,
        Integer,
        Real
    } kind = Kind::Null;
    std::string text;
    long long integer = 0;
    double real = 0;

    Value() = default;
    Value(const char *t) : kind(Kind::Text), text(t) {}
    Value(std::string t) : kind(Kind::Text), text(std::move(t)) {}
    Value(int i) : kind(Kind::Integer), integer(i) {}
    Value(long long i) : kind(Kind::Integer), integer(i) {}
    Value(double r) : kind(Kind::Real), real(r) {}
    static Value null() { return {}; }
};

// Creates the indexes that the sim_indexes of the file at `path` name and that it lacks (rows
// added by SQL); throws std::runtime_error.
void createIndexes(const std::string &path);

// Fills a new system file in one transaction; failures throw std::runtime_error.
class SystemWriter
{
public:
    // Replaces whatever file is at `path`.
    explicit SystemWriter(const std::string &path);
    ~SystemWriter();
    SystemWriter(const SystemWriter &) = delete;
    SystemWriter &operator=(const SystemWriter &) = delete;

    SystemWriter &setSystem(const std::string &name, const std::string &value);
    SystemWriter &addUser(const std::string &client, const std::string &user,
                          const std::string &password);
    SystemWriter &authorize(const std::string &user, const std::string &tabname = "*");
    SystemWriter &addFunction(const std::string &name, std::optional<int> dataWidth,
                              std::optional<int> optionsWidth, bool hasReturn = false);
    SystemWriter &addReader(const std::string &name, int dataWidth, int optionsWidth = 72,
                            bool hasReturn = false)
    {
        return addFunction(name, dataWidth, optionsWidth, hasReturn);
    }
    // The table's dictionary entry and its SQLite table (one column per field), with an index
    // over its key fields in key order.
    SystemWriter &addTable(const std::string &tabname, const std::vector<FieldSpec> &fields,
                           const std::string &tabclass = "TRANSP", const std::string &ddtext = "");
    // One row, values in field order; fewer values leave the rest NULL. A value of an I field
    // (INT4) outside -2147483648 .. 2147483647 throws.
    SystemWriter &addRow(const std::string &tabname, const std::vector<Value> &values);
    SystemWriter &addMessage(const std::string &function, const std::string &type,
                             const std::string &id, const std::string &number,
                             const std::string &message);
    SystemWriter &addFault(const std::string &op, std::optional<std::string> function, int nth,
                           int count, int code, int group, const std::string &key,
                           const std::string &message = "");
    SystemWriter &addLatency(const std::string &op, std::optional<std::string> function, int baseMs,
                             int perRowUs);
    // During calls nth .. nth + count - 1 of `function` (none: any reader) that read `tabname`,
    // the rows that meet the ABAP condition `hidden` are not there; with `newValues`
    // ("F1 = 'text', F2 = 12"), they are there with those values instead.
    SystemWriter &addChange(std::optional<std::string> function, const std::string &tabname,
                            int nth, int count, const std::string &hidden,
                            const std::optional<std::string> &newValues = std::nullopt);
    // A secondary index of the table over `fields` (blank-separated), in sim_indexes and in the
    // file, as a database would have one: conditions on those fields need not scan the table.
    SystemWriter &addIndex(const std::string &tabname, const std::string &fields);
    SystemWriter &exec(const std::string &sql);

    // Ends the transaction; the destructor commits too if this was not called.
    void commit();

private:
    sqlite3_stmt *prepare(const std::string &sql);
    void run(sqlite3_stmt *stmt);

    sqlite3 *db_ = nullptr;
    bool open_ = false;
    std::string rowTable_;
    sqlite3_stmt *rowInsert_ = nullptr;
    struct RowField
    {
        std::string name;
        char type;
    };
    std::vector<RowField> rowFields_;
};

} // namespace sapsim
