#pragma once

#include <cstdint>

// Counts the heap allocations of the whole process while it is armed.
namespace MallocProbe {
void arm();
// The allocations since arm(); -1 when the probe is not built in.
std::int64_t disarm();
} // namespace MallocProbe
