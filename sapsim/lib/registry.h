// The registry of live handles. A handle is only ever dereferenced after the registry has
// found it, so null, closed, destroyed or made-up handles are answered, never followed.
#pragma once

#include "objects.h"

#include <map>
#include <shared_mutex>
#include <unordered_set>

namespace sapsim {

class Registry
{
public:
    static Registry &instance();

    void add(Object *object);
    void remove(Object *object);
    void addLines(const char16_t *begin, const char16_t *end, Table *table, unsigned firstRow);
    void removeLines(const char16_t *begin);

    template <class T> T *find(const void *handle) const
    {
        Object *object = findObject(handle);
        return object && object->kind == T::kKind ? static_cast<T *>(object) : nullptr;
    }

    struct Line
    {
        Table *table = nullptr;
        unsigned row = 0;
    };
    // A row handle of a lines table (an address inside one of its chunks).
    Line findLine(const void *handle) const;

    // Any live object, whatever its kind.
    Object *findObject(const void *handle) const;

private:
    struct LineRange
    {
        const char16_t *end;
        Table *table;
        unsigned firstRow;
    };
    mutable std::shared_mutex mutex_;
    std::unordered_set<const void *> objects_;
    std::map<const char16_t *, LineRange> lines_;
};

template <class H> H toHandle(Object *object)
{
    return reinterpret_cast<H>(object);
}

} // namespace sapsim
