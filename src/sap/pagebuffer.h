#pragma once

#include <cstddef>

// A buffer of code units in pages of its own, mapped for it alone and unmapped when it is let go.
// The answers of a large table are made on reading threads and let go on the host's thread; from
// the heap, their memory would stay with the reading thread's arena, and over a long run the
// process would grow with the table. Pages of its own go back to the system at once.
class PageBuffer
{
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    PageBuffer(PageBuffer &&other) noexcept;
    PageBuffer &operator=(PageBuffer &&other) noexcept;
    ~PageBuffer();

    // Room for `units` code units; what was held before is not kept. False when the system has
    // no memory for it (the buffer is then empty).
    [[nodiscard]] bool resize(std::size_t units);
    void clear();

    char16_t *data() { return units_; }
    const char16_t *constData() const { return units_; }
    std::size_t size() const { return size_; }

private:
    char16_t *units_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0;
};
