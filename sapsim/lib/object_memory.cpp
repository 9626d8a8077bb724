// The memory of the objects behind handles, in a file of its own: the compiler does not see
// these next to the objects' constructors and take the pair for a mismatched one.
#include "objects.h"

#include <deque>
#include <mutex>
#include <new>

namespace sapsim {

namespace {

constexpr std::size_t kQuarantined = 4096;

struct Quarantine
{
    std::mutex mutex;
    std::deque<void *> blocks;
};

// Never freed: objects may be deleted while the process ends.
Quarantine &quarantine()
{
    static Quarantine *q = new Quarantine;
    return *q;
}

} // namespace

void *Object::operator new(std::size_t size)
{
    return ::operator new(size);
}

void Object::operator delete(void *object, std::size_t)
{
    void *oldest = nullptr;
    {
        Quarantine &q = quarantine();
        std::lock_guard lock(q.mutex);
        q.blocks.push_back(object);
        if (q.blocks.size() > kQuarantined) {
            oldest = q.blocks.front();
            q.blocks.pop_front();
        }
    }
    ::operator delete(oldest);
}

} // namespace sapsim
