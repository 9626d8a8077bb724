/*
 * Builds and tears down the objects behind the handles and keeps the registry in step with them.
 * Tables and functions own their rows, lines and parameters, add each to the registry once it
 * exists, and take it out before its memory goes. Connections own the SQLite handle and a cancel
 * flag that one thread sets while another may be sleeping on it.
 */
#include "objects.h"

#include "registry.h"
#include "stats.h"
#include "utf.h"

#include <sqlite3.h>

#include <algorithm>

namespace sapsim {

int StructDesc::indexOf(std::u16string_view name) const
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return int(i);
    }
    return -1;
}

// Keeps a reference to the description, which must outlive the structure. Char cells start as
// blanks and Num cells as zeros at full width; Int cells keep their number of 0.
Structure::Structure(const StructDesc &desc) : Object(Kind::Row), desc(desc)
{
    cells.resize(desc.fields.size());
    for (std::size_t i = 0; i < desc.fields.size(); ++i) {
        const FieldDesc &field = desc.fields[i];
        if (field.type == FieldType::Char)
            cells[i].text.assign(field.length, u' ');
        else if (field.type == FieldType::Num)
            cells[i].text.assign(field.length, u'0');
    }
}

Table::Table(const TableDesc &desc) : Object(Kind::Table), desc(desc) {}

Table::~Table()
{
    clear();
}

// Ends every row and line pointer handed out before; entries leave the registry while their
// addresses are still valid.
void Table::clear()
{
    Registry &registry = Registry::instance();
    for (auto &row : rows_)
        registry.remove(row.get());
    rows_.clear();
    for (auto &chunk : chunks_)
        registry.removeLines(chunk.text.get());
    chunks_.clear();
    lineCount_ = 0;
    current = 0;
}

Structure *Table::appendRow()
{
    // Rows are held by pointer, so their addresses stay put when the vector grows.
    rows_.push_back(std::make_unique<Structure>(desc.row));
    Structure *row = rows_.back().get();
    Registry::instance().add(row);
    current = unsigned(rows_.size() - 1);
    return row;
}

char16_t *Table::appendLine()
{
    const unsigned w = width();
    if (chunks_.empty() || lineCount_ == chunks_.back().firstRow + chunks_.back().capacity) {
        // Chunks grow up to about a megabyte, so that small results stay small and big
        // ones cost one allocation per chunk, never one per row.
        const unsigned largest = std::max(1u, (1u << 19) / w);
        // With a width of 512 the largest chunk is 1024 lines, so capacities run 16, 32, 64 and so
        // on up to 1024. The width must not be 0, as it divides above.
        const unsigned wanted = chunks_.empty() ? 16u : chunks_.back().capacity * 2;
        const unsigned capacity = std::min(largest, std::max(wanted, 1u));
        Chunk chunk{std::make_unique<char16_t[]>(std::size_t(capacity) * w), lineCount_, capacity};
        const char16_t *begin = chunk.text.get();
        chunks_.push_back(std::move(chunk));
        Registry::instance().addLines(begin, begin + std::size_t(capacity) * w, this,
                                      chunks_.back().firstRow);
    }
    char16_t *text = line(lineCount_);
    fillBlanks(text, w);
    current = lineCount_++;
    return text;
}

char16_t *Table::line(unsigned index) const
{
    // Chunks double until they reach their largest size, so a short search finds the row.
    std::size_t lo = 0;
    std::size_t hi = chunks_.size();
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (chunks_[mid].firstRow <= index)
            lo = mid;
        else
            hi = mid;
    }
    const Chunk &chunk = chunks_[lo];
    return chunk.text.get() + std::size_t(index - chunk.firstRow) * width();
}

Function::Function(const FunctionDesc &desc)
    : Object(Kind::Function), desc(desc), params(desc.params)
{
    for (const TableDesc &table : desc.tables) {
        tables_.push_back(std::make_unique<Table>(table));
        Registry::instance().add(tables_.back().get());
    }
    for (const StructParamDesc &structure : desc.structures) {
        structures_.push_back(std::make_unique<Structure>(structure.row));
        Registry::instance().add(structures_.back().get());
    }
}

Function::~Function()
{
    for (auto &table : tables_)
        Registry::instance().remove(table.get());
    for (auto &structure : structures_)
        Registry::instance().remove(structure.get());
}

Structure *Function::structure(std::u16string_view name) const
{
    // Relies on the constructor having built the structures in the order of their descriptions.
    for (std::size_t i = 0; i < structures_.size(); ++i) {
        if (desc.structures[i].name == name)
            return structures_[i].get();
    }
    return nullptr;
}

Table *Function::table(std::u16string_view name) const
{
    for (const auto &table : tables_) {
        if (table->desc.name == name)
            return table.get();
    }
    return nullptr;
}

Connection::Connection(sqlite3 *db, std::string systemPath, std::string user)
    : Object(Kind::Connection), db(db), systemPath(std::move(systemPath)), user(std::move(user))
{}

Connection::~Connection()
{
    // If statements are still open, SQLite puts off the actual close until the last one is
    // finalized.
    sqlite3_close_v2(db);
}

void Connection::cancel()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
        // check and its sleep. Nothing resets the flag.
        std::lock_guard lock(cancelMutex_);
        cancelled_ = true;
    }
    cancelWake_.notify_all();
}

bool Connection::cancelled()
{
    std::lock_guard lock(cancelMutex_);
    return cancelled_;
}

bool Connection::waitUnlessCancelled(std::chrono::microseconds time)
{
    std::unique_lock lock(cancelMutex_);
    if (time.count() <= 0 || cancelled_)
        return cancelled_;
    // Measures the time really slept, so a wait cut short by a cancel counts only in part.
    const auto start = stats::Clock::now();
    cancelWake_.wait_for(lock, time, [this] { return cancelled_; });
    stats::EntryTimer::addWait(
        std::chrono::duration_cast<std::chrono::nanoseconds>(stats::Clock::now() - start).count());
    return cancelled_;
}

} // namespace sapsim
