// A small deterministic generator, so that every build writes the same systems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sapsim {

// A linear congruential generator modulo 2^64. next() returns the upper 31 bits, because the low
// bits of such a state repeat after short periods.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1) {}
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(state_ >> 33);
    }
    // Both ends are included: between(1, 6) adds 0 to 5 to 1. low must not exceed high.
    int between(int low, int high) { return low + int(next() % std::uint32_t(high - low + 1)); }
    // items must not be empty, as its size is the divisor.
    template <class T> const T &pick(const std::vector<T> &items)
    {
        return items[next() % items.size()];
    }

private:
    std::uint64_t state_;
};

// zeroPadded(42, 5) gives "00042"; a longer number keeps all its digits.
inline std::string zeroPadded(long long value, int width)
{
    std::string digits = std::to_string(value);
    return std::string(std::size_t(std::max(0, width - int(digits.size()))), '0') + digits;
}

inline std::string date(int year, int month, int day)
{
    return zeroPadded(year, 4) + zeroPadded(month, 2) + zeroPadded(day, 2);
}

} // namespace sapsim
