/*
 * Keeps track of which handles are live. Objects are known by address in a set, and chunks of line
 * tables by their start in an ordered map, so that an address inside a chunk leads back to its
 * table and row. Lookups share the mutex, while adding and removing take it alone.
 */
#include "registry.h"

#include <cstdint>
#include <mutex>

namespace sapsim {

Registry &Registry::instance()
{
    static Registry registry;
    return registry;
}

void Registry::add(Object *object)
{
    std::unique_lock lock(mutex_);
    objects_.insert(object);
}

void Registry::remove(Object *object)
{
    std::unique_lock lock(mutex_);
    objects_.erase(object);
}

void Registry::addLines(const char16_t *begin, const char16_t *end, Table *table, unsigned firstRow)
{
    std::unique_lock lock(mutex_);
    lines_[begin] = LineRange{end, table, firstRow};
}

void Registry::removeLines(const char16_t *begin)
{
    std::unique_lock lock(mutex_);
    lines_.erase(begin);
}

Object *Registry::findObject(const void *handle) const
{
    if (!handle)
        return nullptr;
    std::shared_lock lock(mutex_);
    if (!objects_.count(handle))
        return nullptr;
    return static_cast<Object *>(const_cast<void *>(handle));
}

Registry::Line Registry::findLine(const void *handle) const
{
    if (!handle)
        return {};
    const auto *p = static_cast<const char16_t *>(handle);
    std::shared_lock lock(mutex_);
    // The chunk that may hold p is the last one starting at or before it, one step back from
    // upper_bound.
    auto it = lines_.upper_bound(p);
    if (it == lines_.begin())
        return {};
    --it;
    const LineRange &range = it->second;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    if (address >= reinterpret_cast<std::uintptr_t>(range.end))
        return {};
    // With width 10 and firstRow 100, a handle 40 bytes into the chunk is 20 units in, so row 102;
    // one 42 bytes in starts no row and finds nothing.
    const unsigned width = range.table->width();
    const std::uintptr_t units = (address - reinterpret_cast<std::uintptr_t>(it->first)) / 2;
    if ((address - reinterpret_cast<std::uintptr_t>(it->first)) % (2 * width) != 0)
        return {};
    const unsigned row = range.firstRow + unsigned(units / width);
    if (row >= range.table->rowCount())
        return {};
    return {range.table, row};
}

} // namespace sapsim
