// The objects behind the library's opaque handles: connections, function descriptions,
// functions with their parameters and tables, and rows.
#pragma once

#include "row_order.h"
#include "server_limits.h"
#include "slot_locks.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace sapsim {

enum class Kind : unsigned
{
    Connection = 0x5A51C001,
    FunctionDesc,
    Function,
    Table,
    Row
};

class Object
{
public:
    explicit Object(Kind kind) : kind(kind) {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    const Kind kind;

    // The memory of a deleted object is kept back for a while, so that a new object does not
    // take the address of one just closed or destroyed: its stale handle stays unknown.
    static void *operator new(std::size_t size);
    static void operator delete(void *object, std::size_t size);
};

enum class FieldType
{
    Char,
    Num,
    Int
};

struct FieldDesc
{
    std::u16string name;
    FieldType type;
    unsigned length; // characters; 0 for Int
};

struct StructDesc
{
    std::vector<FieldDesc> fields;
    int indexOf(std::u16string_view name) const;
};

struct Cell
{
    std::u16string text; // fixed width for Char and Num
    RFC_INT number = 0;
};

// One structure: the parameters of a function, or one row of a table.
class Structure : public Object
{
public:
    static constexpr Kind kKind = Kind::Row;
    explicit Structure(const StructDesc &desc);
    const StructDesc &desc;
    std::vector<Cell> cells;
};

struct TableDesc
{
    std::u16string name;
    StructDesc row;
    // A table of fixed-width character lines (DATA): stored contiguously, without an
    // object per row.
    bool lines = false;
};

class Table : public Object
{
public:
    static constexpr Kind kKind = Kind::Table;
    explicit Table(const TableDesc &desc);
    ~Table() override;

    const TableDesc &desc;
    unsigned current = 0;

    unsigned rowCount() const { return desc.lines ? lineCount_ : unsigned(rows_.size()); }
    void clear();

    // Rows of an ordinary table; every row is a registered handle.
    Structure *appendRow();
    Structure *row(unsigned index) const { return rows_[index].get(); }

    // Lines: a new line filled with blanks. The line's address is its row handle.
    char16_t *appendLine();
    char16_t *line(unsigned index) const;
    unsigned width() const { return desc.row.fields[0].length; }

private:
    struct Chunk
    {
        std::unique_ptr<char16_t[]> text;
        unsigned firstRow;
        unsigned capacity;
    };
    std::vector<std::unique_ptr<Structure>> rows_;
    std::vector<Chunk> chunks_;
    unsigned lineCount_ = 0;
};

enum class Module
{
    TableReader,
    CountEntries,
    SystemInfo,
    Other
};

// A structure parameter of a function, such as an export structure.
struct StructParamDesc
{
    std::u16string name;
    StructDesc row;
};

class FunctionDesc : public Object
{
public:
    static constexpr Kind kKind = Kind::FunctionDesc;
    FunctionDesc() : Object(Kind::FunctionDesc) {}
    std::string name;
    Module module = Module::Other;
    unsigned dataWidth = 0;
    unsigned optionsWidth = 0;
    bool hasReturn = false;
    StructDesc params;
    std::vector<StructParamDesc> structures;
    std::vector<TableDesc> tables;
};

class Function : public Object
{
public:
    static constexpr Kind kKind = Kind::Function;
    explicit Function(const FunctionDesc &desc);
    ~Function() override;
    const FunctionDesc &desc;
    Structure params;
    Table *table(std::u16string_view name) const;
    Structure *structure(std::u16string_view name) const;

private:
    std::vector<std::unique_ptr<Table>> tables_;
    std::vector<std::unique_ptr<Structure>> structures_;
};

class Connection : public Object
{
public:
    static constexpr Kind kKind = Kind::Connection;
    Connection(sqlite3 *db, std::string systemPath, std::string user);
    ~Connection() override;
    sqlite3 *const db;
    const std::string systemPath;
    const std::string user;
    RowOrderSetting rowOrder;
    ServerLimits limits;
    // The conversation this connection holds when the system caps them.
    HeldSlot conversation;

    // RfcCancel, from any thread: the call in flight, or the next one, ends as cancelled.
    void cancel();
    bool cancelled();
    // Sleeps for a simulated server time unless the call is cancelled; true when it is.
    bool waitUnlessCancelled(std::chrono::microseconds time);

private:
    std::mutex cancelMutex_;
    std::condition_variable cancelWake_;
    bool cancelled_ = false;
};

} // namespace sapsim
