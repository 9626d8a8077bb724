/*
 * Keeps code units in anonymous private pages and tracks two sizes: the units in use and the bytes
 * mapped. The mapped length can exceed the used one after a smaller resize, and unmapping needs
 * the full length.
 */
#include "pagebuffer.h"

#include <sys/mman.h>

#include <utility>

PageBuffer::PageBuffer(PageBuffer &&other) noexcept
    : units_(std::exchange(other.units_, nullptr)), size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0))
{}

PageBuffer &PageBuffer::operator=(PageBuffer &&other) noexcept
{
    if (this != &other) {
        clear();
        units_ = std::exchange(other.units_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer()
{
    clear();
}

void PageBuffer::clear()
{
    if (units_)
        munmap(units_, mappedBytes_);
    units_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
}

bool PageBuffer::resize(std::size_t units)
{
    // A larger count would wrap in the multiplication below and map too few bytes.
    if (units > std::size_t(-1) / sizeof(char16_t)) {
        clear();
        return false;
    }
    const std::size_t bytes = units * sizeof(char16_t);
    // A mapping that is big enough is reused: after 1000 units (2000 bytes), asking for 400 only
    // lowers size_.
    if (bytes <= mappedBytes_) {
        size_ = units;
        return true;
    }
    clear();
    if (units == 0)
        return true;
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return false;
    units_ = static_cast<char16_t *>(pages);
    size_ = units;
    mappedBytes_ = bytes;
    return true;
}
